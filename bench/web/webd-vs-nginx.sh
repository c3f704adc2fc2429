#!/usr/bin/env bash
# gw-webd against Debian's nginx (one worker process) on the same tree, in the same run, with
# wrk and one request per connection (Connection: close): the 15-entry listing page and a
# 64 KiB file in requests per second, a 10 MiB file in MB/s, each as a ratio to nginx. Then
# gw-webd's memory and thread count while 200 clients keep it busy.
#   bench/web/webd-vs-nginx.sh [BUILD_DIR] [THREADS]   (default: build, 2 worker threads;
#                                                       needs gw-webd built, wrk and nginx)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
threads=${2:-2}
duration=${DURATION:-10s}
webd=$build/tools/webd/gw-webd
[ -x "$webd" ] || { echo "build $webd first: cmake --build $build --target gw-webd" >&2; exit 1; }
for tool in wrk nginx; do
    command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
    command -v "$tool" >/dev/null || { echo "$tool missing: sudo ./dev.sh test installs it" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # nginx's worker runs as another user

# The tree: 15 entries on the root page, each file with its description.
tree=$work/tree
mkdir -p "$tree/DSC" "$tree/album"
head -c 64K /dev/urandom > "$tree/file64k.bin"
head -c 10M /dev/urandom > "$tree/file10m.bin"
for i in $(seq 10 22); do head -c $((i * 1000)) /dev/urandom > "$tree/picture$i.jpg"; done
for f in "$tree"/*.bin "$tree"/*.jpg; do
    printf 'Holiday pictures %s (1/1)\0' "$(basename "$f")" > "$tree/DSC/$(basename "$f").DSC"
done

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# gw-webd: its first line names the port.
"$webd" --root "$tree" --threads "$threads" > "$work/webd.out" 2>&1 &
webd_pid=$!
pids+=("$webd_pid")
for _ in $(seq 50); do grep -q 'http://' "$work/webd.out" && break; sleep 0.1; done
webd_port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/webd.out" | head -1)
[ -n "$webd_port" ] || { cat "$work/webd.out" >&2; exit 1; }

nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log $work/nginx-access.log;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 0;
    client_body_temp_path $work/nginx-body;
    types { application/octet-stream bin; image/jpeg jpg; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $tree;
        location / { autoindex on; }
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done

# Both must answer every case with the whole file before their speed means anything.
for path in / /file64k.bin /file10m.bin; do
    for port in "$webd_port" "$nginx_port"; do
        code=$(curl -s -o "$work/check" -w '%{http_code}' "http://127.0.0.1:$port$path")
        [ "$code" = 200 ] || { echo "port $port $path: status $code" >&2; exit 1; }
        [ "$path" = / ] || cmp -s "$work/check" "$tree$path" || {
            echo "port $port $path: wrong bytes" >&2
            exit 1
        }
    done
done

# Requests per second of wrk against one URL.
rate() {
    wrk -t2 -c"$2" -d"$duration" -H 'Connection: close' "$1" |
        awk '/^Requests\/sec:/ { print $2 }'
}

printf '%-22s %14s %14s %7s\n' "case" "gw-webd" "nginx" "ratio"
report() {  # name unit gw nginx
    printf '%-22s %10.1f %-3s %10.1f %-3s %7.2f\n' "$1" "$3" "$2" "$4" "$2" \
        "$(echo "$3 $4" | awk '{ print $1 / $2 }')"
}
mb() { echo "$1" | awk -v size=$((10 << 20)) '{ print $1 * size / 1e6 }'; }

report "listing page (15)" "r/s" "$(rate "http://127.0.0.1:$webd_port/" 50)" \
    "$(rate "http://127.0.0.1:$nginx_port/" 50)"
report "64 KiB file" "r/s" "$(rate "http://127.0.0.1:$webd_port/file64k.bin" 50)" \
    "$(rate "http://127.0.0.1:$nginx_port/file64k.bin" 50)"
report "10 MiB file" "MB/s" "$(mb "$(rate "http://127.0.0.1:$webd_port/file10m.bin" 50)")" \
    "$(mb "$(rate "http://127.0.0.1:$nginx_port/file10m.bin" 50)")"

# Memory and threads of gw-webd under 200 concurrent clients, sampled while wrk runs.
wrk -t2 -c200 -d"$duration" -H 'Connection: close' "http://127.0.0.1:$webd_port/" > /dev/null &
load=$!
peak_threads=0
while kill -0 "$load" 2>/dev/null; do
    t=$(awk '/^Threads:/ { print $2 }' "/proc/$webd_pid/status")
    [ "$t" -gt "$peak_threads" ] && peak_threads=$t
    sleep 0.5
done
wait "$load" || true
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$webd_pid/status")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$webd_pid/status")
echo "gw-webd with 200 concurrent clients: peak RSS ${hwm} kB (now ${rss} kB), ${peak_threads} threads" \
    "(${threads} workers, 1 listener, 1 sender, 1 main)"
