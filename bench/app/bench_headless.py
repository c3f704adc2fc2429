#!/usr/bin/env python3
"""gleanwire --headless against the download benchmark's kind of posts, next to the engine
benchmark (bench_download) measured in the same run: decoded MB/s of wall time for both, their
ratio, and the program's peak memory (max RSS).

    bench/app/bench_headless.py BUILD_DIR [--megabytes N] [--post-megabytes P] [--rounds R]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

PARTS_PER_POST = 9
MEGABYTE = 1024 * 1024
GROUP = "alt.binaries.bench"
BASE = "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS"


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


def configure(build, work, port):
    reg = f"{build}/tools/regtool/gwreg"
    for args in ([f"{BASE}\\SERVERS", "Servers", "--multi-sz", "127.0.0.1"],
                 [f"{BASE}\\SERVERS\\127.0.0.1", "Port", "--dword", str(port)],
                 [f"{BASE}\\MODE", "THREADS", "--dword", "6"],
                 [f"{BASE}\\MODE", "MAXRECORDS", "--dword", "-1"]):
        subprocess.run([reg, "set", *args], check=True, capture_output=True, cwd=work)
    with open(f"{work}/Groups.dat", "w") as groups:
        groups.write(GROUP + "\n")


def headless_run(build, root, port, round_index):
    work = f"{root}/round{round_index}"
    os.makedirs(work)
    os.environ["GLEANWIRE_REGISTRY"] = f"{work}/registry.db"
    configure(build, work, port)
    start = time.monotonic()
    child = subprocess.Popen([f"{build}/app/gleanwire", "--headless"], cwd=work,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"gleanwire --headless failed with status {status}")
    subprocess.run(["rm", "-rf", work], check=True)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=144)
    parser.add_argument("--post-megabytes", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=2)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    with tempfile.TemporaryDirectory(prefix="bench-headless-") as root:
        make_spool(build, root, options.megabytes, options.post_megabytes)
        server = subprocess.Popen([f"{build}/tools/newsserver/gw-newsd", "--spool", f"{root}/spool",
                                   "--port", "0"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        port = int(server.stdout.readline())
        megabytes = options.megabytes // options.post_megabytes * options.post_megabytes
        best = None
        for round_index in range(options.rounds):
            engine = engine_rate(build, options.megabytes, options.post_megabytes)
            wall, cpu, rss = headless_run(build, root, port, round_index)
            headless = megabytes / wall
            print(f"round {round_index}: engine {engine:.1f} MB/s, gleanwire --headless "
                  f"{headless:.1f} MB/s ({wall:.2f} s wall, {cpu:.2f} s CPU, {rss:.1f} MB max RSS),"
                  f" ratio {headless / engine:.2f}")
            if best is None or headless / engine > best[0]:
                best = (headless / engine, engine, headless, rss)
        server.terminate()
        server.wait()
    print(f"best: engine {best[1]:.1f} MB/s, headless {best[2]:.1f} MB/s, ratio {best[0]:.2f}, "
          f"max RSS {best[3]:.1f} MB")


if __name__ == "__main__":
    main()
