#!/usr/bin/env python3
"""The control server's cost, measured in one run:

1. `gleanwire --serve` downloads an NZB job from gw-newsd, added over the API, in rounds that
   take turns: with nobody watching, with the page open in headless Chromium (logged in, its
   event stream running), and with only an event stream read by curl (the server's share of
   the cost, without a browser's renderer beside it on the same machine). Each rate is the job's megabytes over the time from the upload's
   answer to the job's arrival in the history, which the bench polls every 50 ms (in both kinds
   of round alike). Prints the best rate of each kind and their ratio, and the median of the
   rounds' pairwise ratios.
2. Status calls (`GET /api/v1/status` with the API key, keep-alive) with wrk, against Debian's
   nginx serving a small static file with keep-alive, the same connections and duration.

    bench/control/bench_control.py BUILD_DIR [--megabytes N] [--rounds R] [--rate-limit B]

--rate-limit caps each news-server connection (bytes per second), as a line to a far server
does; 0 (the default) leaves loopback's full speed, where the bench measures CPU contention.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

MEGABYTE = 1024 * 1024
GROUP = "alt.binaries.bench"
BASE = "HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS"
USER, PASSWORD = "bench", "bench-password"
BOUND = 300  # seconds any one wait may take


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_job(build, root, megabytes):
    os.makedirs(f"{root}/input")
    files = []
    for index in range(max(1, megabytes // 8)):
        path = f"{root}/input/file{index:03d}.bin"
        with open(path, "wb") as out:
            out.write(os.urandom(8 * MEGABYTE))
        files.append(path)
    subprocess.run([f"{build}/tools/postenc/gw-postenc", "--spool", f"{root}/spool", "--group",
                    GROUP, "--yenc", "--parts", "16", "--nzb", f"{root}/job.nzb", *files],
                   check=True, capture_output=True)
    shutil.rmtree(f"{root}/input")
    return len(files) * 8


def configure(build, root, news_port, control_port):
    os.environ["GLEANWIRE_REGISTRY"] = f"{root}/registry.db"
    reg = f"{build}/tools/regtool/gwreg"
    for args in ([f"{BASE}\\SERVERS", "Servers", "--multi-sz", "127.0.0.1"],
                 [f"{BASE}\\SERVERS\\127.0.0.1", "Port", "--dword", str(news_port)],
                 [f"{BASE}\\MODE", "THREADS", "--dword", "6"],
                 [f"{BASE}\\CONTROL", "Port", "--dword", str(control_port)],
                 [f"{BASE}\\CONTROL", "Enabled", "--dword", "1"]):
        subprocess.run([reg, "set", *args], check=True, capture_output=True)
    program = f"{build}/app/gleanwire"
    subprocess.run([program, "--set-login", USER], input=PASSWORD + "\n", text=True, check=True,
                   capture_output=True)
    shown = subprocess.run([program, "--show-api-key"], check=True, capture_output=True,
                           text=True).stdout
    return shown.split()[-1]


def request(url, key, data=None, headers=None):
    headers = dict(headers or {}, **{"X-Api-Key": key})
    with urllib.request.urlopen(urllib.request.Request(url, data=data, headers=headers),
                                timeout=30) as answer:
        return json.loads(answer.read())


def upload(base, key, path):
    boundary = "benchboundary7d1c"
    with open(path, "rb") as nzb:
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"nzbfile\"; "
                f"filename=\"job.nzb\"\r\nContent-Type: application/x-nzb\r\n\r\n").encode()
        body += nzb.read() + f"\r\n--{boundary}--\r\n".encode()
    return request(f"{base}/api/v1/queue", key, body,
                   {"Content-Type": f"multipart/form-data; boundary={boundary}"})["id"]


def wait_until(predicate, what):
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise SystemExit(f"gave up waiting for {what}")


class Chromium:
    """Headless Chromium over the DevTools protocol on a pipe (fds 3 and 4, NUL-ended JSON)."""

    def __init__(self, profile):
        to_child, self._commands = os.pipe()
        self._replies, from_child = os.pipe()

        def wire():
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        self._process = subprocess.Popen(
            ["/usr/bin/chromium", "--headless=new", "--remote-debugging-pipe", "--no-sandbox",
             "--disable-gpu", "--no-first-run", f"--user-data-dir={profile}", "about:blank"],
            pass_fds=(3, 4), preexec_fn=wire, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(to_child)
        os.close(from_child)
        self._buffer = b""
        self._next = 0
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self.call("Target.attachToTarget",
                                  {"targetId": target, "flatten": True})["sessionId"]

    def call(self, method, params=None, session=None):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self._buffer:
                chunk = os.read(self._replies, 65536)
                if not chunk:
                    raise SystemExit("chromium closed its pipe")
                self._buffer += chunk
            line, self._buffer = self._buffer.split(b"\0", 1)
            reply = json.loads(line)
            if reply.get("id") == self._next:
                if "error" in reply:
                    raise SystemExit(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, self._session)
        return result["result"].get("value")

    def open_page(self, base):
        """Logs in through the login call the page itself uses, then shows the page."""
        self.call("Page.navigate", {"url": base + "/"}, self._session)
        wait_until(lambda: self.evaluate("document.readyState") == "complete", "the page")
        status = self.evaluate(
            "fetch('/login', {method: 'POST', body: new URLSearchParams("
            f"{{user: '{USER}', password: '{PASSWORD}'}})}}).then(r => r.status)")
        if status != 200:
            raise SystemExit(f"the page's login answered {status}")
        self.call("Page.navigate", {"url": base + "/"}, self._session)
        wait_until(lambda: self.evaluate("document.readyState") == "complete", "the page")

    def close(self):
        os.killpg(self._process.pid, signal.SIGKILL)
        self._process.wait()


def serve_round(build, root, name, key, control_port, nzb, megabytes, kind):
    work = f"{root}/{name}"
    os.makedirs(work)
    base = f"http://127.0.0.1:{control_port}"
    serve = subprocess.Popen([f"{build}/app/gleanwire", "--serve"], cwd=work,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    browser = None
    stream = None
    try:
        def listening():
            try:
                request(f"{base}/api/v1/status", key)
                return True
            except OSError:
                return False

        wait_until(listening, "the control server")
        if kind == "watched":
            browser = Chromium(f"{work}/profile")
            browser.open_page(base)
            time.sleep(2)  # the page's first events and its plot are drawn
        elif kind == "streamed":
            stream = subprocess.Popen(["curl", "-sN", "-H", f"X-Api-Key: {key}",
                                       f"{base}/api/v1/events"], stdout=subprocess.DEVNULL)
            time.sleep(1)
        start = time.monotonic()
        job = upload(base, key, nzb)

        def arrived():
            jobs = request(f"{base}/api/v1/history", key)["jobs"]
            return any(entry["id"] == job for entry in jobs)

        wait_until(arrived, "the job in the history")
        seconds = time.monotonic() - start
        ended = [e for e in request(f"{base}/api/v1/history", key)["jobs"] if e["id"] == job][0]
        if ended["stage"] != "done":
            raise SystemExit(f"the job ended {ended['stage']}: {ended.get('failure')}")
        return megabytes / seconds
    finally:
        if browser:
            browser.close()
        if stream:
            stream.kill()
            stream.wait()
        serve.send_signal(signal.SIGTERM)
        serve.wait(timeout=60)
        shutil.rmtree(work, ignore_errors=True)


def wrk_rate(url, seconds, headers=()):
    arguments = ["wrk", "-t2", "-c16", f"-d{seconds}s"]
    for header in headers:
        arguments += ["-H", header]
    out = subprocess.run(arguments + [url], check=True, capture_output=True, text=True).stdout
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def status_calls_against_nginx(build, root, key, control_port, seconds):
    os.environ["PATH"] += ":/usr/sbin"
    tree = f"{root}/static"
    os.makedirs(tree)
    serve = subprocess.Popen([f"{build}/app/gleanwire", "--serve"], cwd=f"{root}",
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        base = f"http://127.0.0.1:{control_port}"
        status = urllib.request.Request(f"{base}/api/v1/status", headers={"X-Api-Key": key})
        wait_until(lambda: _answers(status), "the control server")
        with open(f"{tree}/status.json", "wb") as out:
            out.write(urllib.request.urlopen(status, timeout=30).read())
        os.chmod(root, 0o755)
        nginx_port = free_port()
        with open(f"{root}/nginx.conf", "w") as conf:
            conf.write(f"""worker_processes 1;
daemon off;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {root}/nginx-body;
    types {{ application/json json; }}
    server {{ listen 127.0.0.1:{nginx_port}; root {tree}; }}
}}
""")
        nginx = subprocess.Popen(["nginx", "-c", f"{root}/nginx.conf", "-p", root],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            nginx_url = f"http://127.0.0.1:{nginx_port}/status.json"
            wait_until(lambda: _answers(urllib.request.Request(nginx_url)), "nginx")
            ours = wrk_rate(f"{base}/api/v1/status", seconds, [f"X-Api-Key: {key}"])
            theirs = wrk_rate(nginx_url, seconds)
            return ours, theirs
        finally:
            nginx.terminate()
            nginx.wait()
    finally:
        serve.send_signal(signal.SIGTERM)
        serve.wait(timeout=60)


def _answers(req):
    try:
        urllib.request.urlopen(req, timeout=5).read()
        return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rate-limit", type=int, default=0)
    parser.add_argument("--wrk-seconds", type=int, default=5)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    with tempfile.TemporaryDirectory(prefix="bench-control-") as root:
        os.chmod(root, 0o755)  # nginx's worker runs as another user
        megabytes = make_job(build, root, options.megabytes)
        arguments = [f"{build}/tools/newsserver/gw-newsd", "--spool", f"{root}/spool", "--port",
                     "0"]
        if options.rate_limit:
            arguments += ["--rate-limit", str(options.rate_limit)]
        news = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        try:
            news_port = int(news.stdout.readline())
            control_port = free_port()
            key = configure(build, root, news_port, control_port)
            rates = {"alone": [], "watched": [], "streamed": []}
            for index in range(options.rounds):
                line = f"round {index}:"
                for kind in rates:
                    rate = serve_round(build, root, f"{kind}{index}", key, control_port,
                                       f"{root}/job.nzb", megabytes, kind)
                    rates[kind].append(rate)
                    line += f" {kind} {rate:.1f} MB/s"
                print(line, flush=True)
            for kind, what in (("watched", "the page open"), ("streamed", "an event stream only")):
                ratios = sorted(w / a for w, a in zip(rates[kind], rates["alone"]))
                print(f"download of {megabytes} MB: best alone {max(rates['alone']):.1f} MB/s, "
                      f"best with {what} {max(rates[kind]):.1f} MB/s, ratio "
                      f"{max(rates[kind]) / max(rates['alone']):.2f}; median round ratio "
                      f"{ratios[len(ratios) // 2]:.2f}")
            ours, theirs = status_calls_against_nginx(build, f"{root}/calls", key, control_port,
                                                      options.wrk_seconds)
            print(f"status calls: {ours:.0f}/s, nginx's small static file {theirs:.0f}/s, "
                  f"ratio {ours / theirs:.2f}")
        finally:
            news.terminate()
            news.wait()


if __name__ == "__main__":
    main()
