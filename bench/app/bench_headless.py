#!/usr/bin/env python3
"""The front ends against the engine: `gleanwire --headless` and the Qt window (offscreen, with
Auto Startup and Auto Shutdown) download the download benchmark's kind of posts from gw-newsd,
next to the engine benchmark (bench_download) measured in the same round. Prints decoded MB/s of
wall time for each, the front ends' ratios to the engine, and the whole program's peak memory
(max RSS). On a shared machine single rounds scatter widely; the summary sets each one's best
round against the engine's best round, and gives the median of the rounds' own ratios.

Each program run is a whole process, start-up and way out included: at least a few hundred
megabytes keep that fixed cost a fair share of the run. The registry is written once before the
timed runs (a first start writes every default back, one synced transaction each), so the runs
measure a start with settings in place, as every cron run after the first.

    bench/app/bench_headless.py BUILD_DIR [--megabytes N] [--post-megabytes P] [--rounds R]
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import time

PARTS_PER_POST = 9
MEGABYTE = 1024 * 1024
GROUP = "alt.binaries.bench"
BASE = "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS"
FRONT_ENDS = {"headless": ["--headless"], "window": []}


def engine_rate(build, megabytes, post_megabytes):
    out = subprocess.run([f"{build}/bench/download/bench_download", "--megabytes", str(megabytes),
                          "--post-megabytes", str(post_megabytes), "--rounds", "1"],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"engine\s+[\d.]+ s wall\s+[\d.]+ s CPU\s+([\d.]+) MB/s", out).group(1))


def make_spool(build, root, megabytes, post_megabytes):
    os.makedirs(f"{root}/input")
    for index in range(megabytes // post_megabytes):
        path = f"{root}/input/file{index:04d}.bin"
        with open(path, "wb") as out:
            out.write(os.urandom(post_megabytes * MEGABYTE))
        subprocess.run([f"{build}/tools/postenc/gw-postenc", "--spool", f"{root}/spool", "--group",
                        GROUP, "--parts", str(PARTS_PER_POST), path],
                       check=True, capture_output=True)
        os.remove(path)


def configure(build, root, port):
    os.environ["GLEANWIRE_REGISTRY"] = f"{root}/registry.db"
    os.environ["QT_QPA_PLATFORM"] = "offscreen"
    reg = f"{build}/tools/regtool/gwreg"
    for args in ([f"{BASE}\\SERVERS", "Servers", "--multi-sz", "127.0.0.1"],
                 [f"{BASE}\\SERVERS\\127.0.0.1", "Port", "--dword", str(port)],
                 [f"{BASE}\\MODE", "THREADS", "--dword", "6"],
                 [f"{BASE}\\MODE", "AUTOSTART", "--dword", "1"],
                 [f"{BASE}\\MODE", "AUTOSTOP", "--dword", "1"],
                 [f"{BASE}\\MODE", "MAXRECORDS", "--dword", "-1"]):
        subprocess.run([reg, "set", *args], check=True, capture_output=True)


def program_run(build, work, arguments):
    """One whole run in a fresh working directory: wall seconds, CPU seconds, max RSS in MB."""
    os.makedirs(work)
    with open(f"{work}/Groups.dat", "w") as groups:
        groups.write(GROUP + "\n")
    start = time.monotonic()
    child = subprocess.Popen([f"{build}/app/gleanwire", *arguments], cwd=work,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        raise SystemExit(f"gleanwire {' '.join(arguments)} failed with status {status}")
    shutil.rmtree(work)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=864)
    parser.add_argument("--post-megabytes", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    megabytes = options.megabytes // options.post_megabytes * options.post_megabytes
    with tempfile.TemporaryDirectory(prefix="bench-headless-") as root:
        make_spool(build, root, megabytes, options.post_megabytes)
        server = subprocess.Popen([f"{build}/tools/newsserver/gw-newsd", "--spool", f"{root}/spool",
                                   "--port", "0"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        port = int(server.stdout.readline())
        configure(build, root, port)
        program_run(build, f"{root}/warm-up", FRONT_ENDS["headless"])
        engine_rates = []
        runs = {name: [] for name in FRONT_ENDS}  # (rate, ratio to the round's engine, max RSS)
        for round_index in range(options.rounds):
            engine = engine_rate(build, megabytes, options.post_megabytes)
            engine_rates.append(engine)
            line = f"round {round_index}: engine {engine:.1f} MB/s"
            for name, arguments in FRONT_ENDS.items():
                wall, cpu, rss = program_run(build, f"{root}/{name}{round_index}", arguments)
                rate = megabytes / wall
                runs[name].append((rate, rate / engine, rss))
                line += (f"; {name} {rate:.1f} MB/s ({wall:.2f} s wall, {cpu:.2f} s CPU, "
                         f"{rss:.1f} MB max RSS), ratio {rate / engine:.2f}")
            print(line, flush=True)
        server.terminate()
        server.wait()
    best_engine = max(engine_rates)
    for name, results in runs.items():
        best = max(rate for rate, _, _ in results)
        ratios = sorted(ratio for _, ratio, _ in results)
        peak = max(rss for _, _, rss in results)
        print(f"{name}: best {best:.1f} MB/s against the engine's best {best_engine:.1f} MB/s, "
              f"ratio {best / best_engine:.2f}; median round ratio {ratios[len(ratios) // 2]:.2f}; "
              f"max RSS {peak:.1f} MB")


if __name__ == "__main__":
    main()
