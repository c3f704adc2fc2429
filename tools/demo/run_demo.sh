#!/usr/bin/env bash
# The demo: a test news server with a few posts made by the post encoder, a fresh registry in a
# temporary directory pointed at it, and gleanwire: the window when a display is available,
# --headless otherwise. Ends by saying where the files are; on a terminal, the web server then
# keeps listing them (gw-webd, the same server as gleanwire's) until Enter or Ctrl-C.
# Usage: tools/demo/run_demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
group=alt.binaries.gleanwire.demo

work=$(mktemp -d "${TMPDIR:-/tmp}/gleanwire-demo.XXXXXX")
export GLEANWIRE_REGISTRY="$work/registry.db"
cd "$work"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

make_posts() {
    local postenc="$build/tools/postenc/gw-postenc"
    mkdir -p originals spool
    head -c 400000 /dev/urandom > originals/harbour.jpg
    head -c 150000 /dev/urandom > originals/lighthouse.png
    cp "$source_dir/README.md" originals/readme.txt
    "$postenc" --spool spool --group "$group" --parts 4 --style paren originals/harbour.jpg
    "$postenc" --spool spool --group "$group" --mime originals/lighthouse.png
    "$postenc" --spool spool --group "$group" --parts 2 --style of originals/readme.txt
    # The same picture posted again under another name: its content is recognised, after a
    # short while, so the first copy is complete by then.
    cp originals/harbour.jpg originals/harbour-copy.jpg
    "$postenc" --spool spool --group "$group" --parts 3 --style bracket originals/harbour-copy.jpg
}

start_news_server() {
    "$build/tools/newsserver/gw-newsd" --spool spool --port 0 > newsd.out 2> newsd.log &
    newsd=$!
    trap 'kill $newsd ${webd:-} 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        news_port=$(grep -o '[0-9]\+' newsd.out | head -1 || true)
        [ -n "$news_port" ] && return 0
        sleep 0.1
    done
    echo "demo: the test news server did not start" >&2
    exit 1
}

configure() {
    local reg="$build/tools/regtool/gwreg" base='HKLM\SOFTWARE\GLEANWIRE\PARAMETERS'
    "$reg" set "$base\\SERVERS" Servers --multi-sz 127.0.0.1
    "$reg" set "$base\\SERVERS\\127.0.0.1" Port --dword "$news_port"
    "$reg" set "$base\\MODE" THREADS --dword 6
    "$reg" set "$base\\PEEKHALL" WEBENABLED --dword 1
    "$reg" set "$base\\PEEKHALL" WEBPORT --dword "$web_port"
    "$reg" set "$base\\PEEKHALL" WEBACCESSENABLED --dword 1
    "$reg" set "$base\\PEEKHALL" WEBACCESSLIST --multi-sz 127.0.0.1
    printf '%s\n' "$group" > Groups.dat
    cp "$source_dir/docs/gleanwire.txt" .
}

make_posts > /dev/null
start_news_server
web_port=$(free_port)
configure
echo "Demo directory: $work (registry: $GLEANWIRE_REGISTRY)"
echo "Test news server on 127.0.0.1:$news_port, group $group"
echo "While gleanwire runs, its web server lists the files at http://127.0.0.1:$web_port/"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$build/app/gleanwire"
else
    "$build/app/gleanwire" --headless
fi
# gleanwire's web server ended with it: the same server goes on listing the files, for as long
# as someone is there to stop it.
serve_files_until_enter() {
    [ -t 0 ] || return 0
    "$build/tools/webd/gw-webd" --root DOWNLOAD --port "$web_port" --allow 127.0.0.1 \
        > webd.out 2> webd.log &
    webd=$!
    for _ in $(seq 50); do
        grep -q 'serving' webd.out && break
        sleep 0.1
    done
    if ! grep -q 'serving' webd.out; then
        echo "demo: the web server did not start: $(cat webd.log)" >&2
        return 0
    fi
    echo "Web address: http://127.0.0.1:$web_port/$group/"
    echo "The web server runs until you press Enter or Ctrl-C."
    read -r _ || true
}

echo
echo "Files: $work/DOWNLOAD/$group"
ls -l "$work/DOWNLOAD/$group"
serve_files_until_enter
