#!/usr/bin/env bash
# Takes docs/listing.png: gw-webd serving a small download tree, rendered by headless Chromium.
#   docs/make-listing-screenshot.sh [BUILD_DIR]   (default: build; needs gw-webd and chromium)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
webd=$build/tools/webd/gw-webd
[ -x "$webd" ] || { echo "build $webd first: cmake --build $build --target gw-webd" >&2; exit 1; }

work=$(mktemp -d)
webd_pid=
cleanup() {
    [ -n "$webd_pid" ] && kill "$webd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A download directory as the program leaves it: files, one group directory, descriptions.
tree=$work/DOWNLOAD
mkdir -p "$tree/DSC" "$tree/alt.binaries.pictures.misc"
describe() {  # name size subject
    head -c "$2" /dev/zero > "$tree/$1"
    printf '%s\0' "$3" > "$tree/DSC/$1.DSC"
}
describe harbour-at-dawn.jpg 284113 'Harbour at dawn - harbour-at-dawn.jpg (1/3)'
describe mountain-pass.jpg 512044 'Mountain pass, early snow [1 of 4]'
describe old-town-map.gif 73920 '"Old town" map <scan> - old-town-map.gif (1/1)'
describe lecture-notes.txt 15840 'Lecture notes week 3 (1/1)'
describe station-clock.jpg 198334 'Station clock 1/2'
describe river-trip.mpg 10485760 'River trip video - river-trip.mpg (01/14)'
describe 1000.ukn 4410 'Untitled attachment (1/1)'

"$webd" --root "$tree" > "$work/webd.out" 2>&1 &
webd_pid=$!
for _ in $(seq 50); do grep -q 'http://' "$work/webd.out" && break; sleep 0.1; done
url=$(grep -o 'http://[0-9.:]*/' "$work/webd.out" | head -1)
[ -n "$url" ] || { cat "$work/webd.out" >&2; exit 1; }

chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --hide-scrollbars --window-size=960,380 \
    --screenshot="$PWD/docs/listing.png" "$url" 2>/dev/null
echo "wrote docs/listing.png"
