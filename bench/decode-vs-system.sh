#!/usr/bin/env bash
# Times gw_decode_file against sharutils' uudecode and coreutils' base64 -d on the same 256 MB
# of random data (uuencode and base64 -w 76), output to /dev/null, as wall time and as CPU time
# (user + system), and prints the ratio (system time / our time) of every run. Each run times
# the four commands one after another, so a burst of load elsewhere hits both sides of a ratio.
#   bench/decode-vs-system.sh [--runs N] [--write-block BYTES] [BUILD_DIR]
# N defaults to 5, BYTES (gw_decode_file's write block) to 262144, the body transfer's block;
# BUILD_DIR to build (gw_decode_file must be built there).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
write_block=262144
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --write-block) write_block=$2; shift 2 ;;
        *) break ;;
    esac
done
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
    "$ours" --write-block "$write_block" "${format%%:*}" "$work/${format#*:}" "$work/check.bin"
    cmp -s "$work/data.bin" "$work/check.bin" || { echo "${format%%:*}: wrong output" >&2; exit 1; }
done
rm -f "$work/check.bin"

# Prints the wall time and the CPU time (user + system) of one run of the command.
seconds() {
    local times
    times=$( { TIMEFORMAT="%R %U %S"; time "$@" > /dev/null; } 2>&1 )
    echo "$times" | awk '{ print $1, $2 + $3 }'
}

# report RUN LABEL SYSTEM_LABEL "OUR_WALL OUR_CPU" "SYSTEM_WALL SYSTEM_CPU"
report() {
    local ours_wall ours_cpu system_wall system_cpu
    read -r ours_wall ours_cpu <<< "$4"
    read -r system_wall system_cpu <<< "$5"
    awk -v r="$1" -v l="$2" -v sl="$3" -v ow="$ours_wall" -v oc="$ours_cpu" \
        -v sw="$system_wall" -v sc="$system_cpu" 'BEGIN {
        printf "run %s %-7s wall: ours %6.3f s, %-9s %6.3f s, ratio %5.2fx   cpu: ours %6.3f s, %6.3f s, ratio %5.2fx\n",
            r, l, ow, sl, sw, sw / ow, oc, sc, sc / oc }'
}

echo "256 MB decoded, output to /dev/null, write block $write_block bytes, $runs runs"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
    uu_ours=$(seconds "$ours" --write-block "$write_block" uu "$work/data.uu")
    uu_system=$(seconds uudecode -o /dev/null "$work/data.uu")
    b64_ours=$(seconds "$ours" --write-block "$write_block" base64 "$work/data.b64")
    b64_system=$(seconds base64 -d "$work/data.b64")
    report "$run" uu uudecode "$uu_ours" "$uu_system"
    report "$run" base64 "base64 -d" "$b64_ours" "$b64_system"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
