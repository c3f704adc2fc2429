#!/usr/bin/env bash
# Times gw_decode_file against sharutils' uudecode and coreutils' base64 -d on the same 256 MB
# of random data (uuencode and base64 -w 76), output to /dev/null, best of three runs each,
# as wall time and as CPU time.
#   bench/decode-vs-system.sh [BUILD_DIR]      (default: build; needs gw_decode_file built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ours=$build/bench/gw_decode_file
[ -x "$ours" ] || { echo "build $ours first: cmake --build $build --target gw_decode_file" >&2; exit 1; }
if ! command -v uudecode >/dev/null; then
    [ "$(id -u)" -eq 0 ] || { echo "uudecode missing: apt-get install sharutils" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends sharutils >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 256M /dev/urandom > "$work/data.bin"
uuencode "$work/data.bin" data.bin > "$work/data.uu"
base64 -w 76 "$work/data.bin" > "$work/data.b64"

# Our output must be the original bytes before its speed means anything.
for format in uu:data.uu base64:data.b64; do
    "$ours" "${format%%:*}" "$work/${format#*:}" "$work/check.bin"
    cmp -s "$work/data.bin" "$work/check.bin" || { echo "${format%%:*}: wrong output" >&2; exit 1; }
done
rm -f "$work/check.bin"

source bench/best-seconds.sh

report() {
    local label=$1 system_label=$2
    read -r ours_wall ours_cpu <<< "$3"
    read -r system_wall system_cpu <<< "$4"
    awk -v l="$label" -v sl="$system_label" -v ow="$ours_wall" -v oc="$ours_cpu" \
        -v sw="$system_wall" -v sc="$system_cpu" 'BEGIN {
        printf "%-7s wall: ours %6.3f s, %-9s %6.3f s, ratio %5.2fx   cpu: ours %6.3f s, %6.3f s, ratio %5.2fx\n",
            l, ow, sl, sw, sw / ow, oc, sc, sc / oc }'
}

uu_ours=$(best_seconds "$ours" uu "$work/data.uu")
uu_system=$(best_seconds uudecode -o /dev/null "$work/data.uu")
b64_ours=$(best_seconds "$ours" base64 "$work/data.b64")
b64_system=$(best_seconds base64 -d "$work/data.b64")
echo "256 MB decoded, output to /dev/null, best of 3 runs (ratio: system time / our time):"
report uu uudecode "$uu_ours" "$uu_system"
report base64 "base64 -d" "$b64_ours" "$b64_system"
