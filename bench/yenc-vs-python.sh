#!/usr/bin/env bash
# Times gw_decode_file's yEnc decoder against python3-yenc's C decoder on the same 256 MB of
# random data, encoded by python3-yenc in 128-character lines. Both decode and take the CRC-32
# of the result. Ours is timed as a whole process (reading the file, writing to /dev/null);
# python3-yenc only inside its decode call, with the encoded text already in memory. Best of
# three runs each, CPU time (the steadier figure on a shared machine) and wall time.
#   bench/yenc-vs-python.sh [BUILD_DIR]     (default: build; needs gw_decode_file built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ours=$build/bench/gw_decode_file
python=/usr/bin/python3
[ -x "$ours" ] || { echo "build $ours first: cmake --build $build --target gw_decode_file" >&2; exit 1; }
"$python" -c 'import _yenc' 2>/dev/null || { echo "python3-yenc missing: apt-get install python3-yenc" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 256M /dev/urandom > "$work/data.bin"

# Encodes data.bin into data.yenc, prints python3-yenc's best decode times ("wall cpu") and
# writes its CRC-32 to standard error.
"$python" - "$work" <<'PY' > "$work/python-times" 2> "$work/python-crc"
import resource, sys, time, yenc, _yenc
work = sys.argv[1]
data = open(f"{work}/data.bin", "rb").read()
encoder = yenc.Encoder()
encoder.feed(data)
encoder.terminate()
encoded = encoder.getEncoded()
with open(f"{work}/data.yenc", "wb") as out:
    out.write(f"=ybegin line=128 size={len(data)} name=data.bin\r\n".encode())
    out.write(encoded)
    out.write(f"=yend size={len(data)} crc32={encoder.getCrc32()}\r\n".encode())
print(f"crc32={encoder.getCrc32()}", file=sys.stderr)

def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime

best_wall = best_cpu = None
for _ in range(3):
    wall, used = time.perf_counter(), cpu()
    decoded, crc, _ = _yenc.decode_string(encoded, 0xFFFFFFFF, 0)
    wall, used = time.perf_counter() - wall, cpu() - used
    assert decoded == data and "%08x" % (crc ^ 0xFFFFFFFF) == encoder.getCrc32()
    del decoded
    best_wall = wall if best_wall is None else min(best_wall, wall)
    best_cpu = used if best_cpu is None else min(best_cpu, used)
print(best_wall, best_cpu)
PY

# Our output must be the original bytes, with python3-yenc's CRC, before its speed means anything.
"$ours" yenc "$work/data.yenc" "$work/check.bin" > "$work/our-crc"
cmp -s "$work/data.bin" "$work/check.bin" || { echo "yenc: wrong output" >&2; exit 1; }
cmp -s "$work/python-crc" "$work/our-crc" || { echo "yenc: CRC differs from python3-yenc's" >&2; exit 1; }
rm -f "$work/check.bin"

source bench/best-seconds.sh
read -r best_wall best_cpu <<< "$(best_seconds "$ours" yenc "$work/data.yenc")"
read -r python_wall python_cpu < "$work/python-times"
echo "256 MB yEnc decoded with CRC-32, best of 3 runs (ratio: python3-yenc time / our time):"
awk -v ow="$best_wall" -v oc="$best_cpu" -v pw="$python_wall" -v pc="$python_cpu" 'BEGIN {
    printf "wall: ours %6.3f s, python3-yenc %6.3f s, ratio %5.2fx   cpu: ours %6.3f s, python3-yenc %6.3f s, ratio %5.2fx\n",
        ow, pw, pw / ow, oc, pc, pc / oc }'
