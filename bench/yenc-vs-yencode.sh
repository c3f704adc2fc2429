#!/usr/bin/env bash
# Times our yEnc line decoder and CRC-32 against the SIMD decoder and CRC-32 of the npm package
# yencode, in memory, in the same run, on the same 256 MB of random data encoded by yencode in
# 128-character lines with CR LF and dot-stuffing as on the wire. yencode decodes the whole text
# (undoing the dot-stuffing) and takes the CRC-32 of the result; gw_yenc_memory cuts it into
# lines, decodes each and gathers its bytes into the CRC-32 as the body transfer does. Neither
# times reading the file. Both CRCs must be the encoder's. Best of nine runs each, in three
# rounds that take turns; prints both rates and the ratio ours / yencode. yencode is installed
# into a temporary directory for this run only.
#   bench/yenc-vs-yencode.sh [BUILD_DIR]     (default: build; needs gw_yenc_memory built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ours=$build/bench/gw_yenc_memory
[ -x "$ours" ] || { echo "build $ours first: cmake --build $build --target gw_yenc_memory" >&2; exit 1; }
command -v npm > /dev/null || { echo "npm missing: apt-get install npm" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-audit --no-fund yencode > /dev/null)

# "make": writes data.yenc, checks that yencode decodes it to the original bytes, prints
# "crc32 decoded-bytes". "time RUNS CRC32": times yencode on data.yenc, prints the best seconds.
cat > "$work/yencode.js" <<'JS'
const yencode = require('yencode');
const crypto = require('crypto');
const fs = require('fs');
const [work, mode, runs, crc] = process.argv.slice(2);
const size = 256 * 1024 * 1024;
if (mode === 'make') {
  const data = Buffer.alloc(size);
  for (let at = 0; at < size; at += 1 << 26) crypto.randomFillSync(data, at, Math.min(1 << 26, size - at));
  const lines = yencode.encode(data, 128).toString('latin1').split('\r\n');
  const wire = Buffer.from(lines.map(l => (l.startsWith('.') ? '.' + l : l)).join('\r\n') + '\r\n', 'latin1');
  fs.writeFileSync(`${work}/data.yenc`, wire);
  const out = Buffer.alloc(wire.length);
  const count = yencode.decodeTo(wire, out, true);
  if (count !== size || !out.subarray(0, size).equals(data)) throw new Error('yencode: wrong bytes');
  console.log(yencode.crc32(data).toString('hex'), size);
} else {
  const wire = fs.readFileSync(`${work}/data.yenc`);
  const out = Buffer.alloc(wire.length);
  let best = Infinity;
  for (let run = 0; run < Number(runs); ++run) {
    const start = process.hrtime.bigint();
    const count = yencode.decodeTo(wire, out, true);
    const got = yencode.crc32(out.subarray(0, count)).toString('hex');
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (count !== size || got !== crc) throw new Error('yencode: wrong decode');
    best = Math.min(best, seconds);
  }
  console.log(best);
}
JS
yencode() { NODE_PATH="$work/node_modules" node "$work/yencode.js" "$work" "$@"; }
read -r crc size < <(yencode make)

# Rounds of three runs each, the two taking turns, so that a spell of load on the shared machine
# does not fall on one of them alone.
rounds=3
yencode_seconds=1e9
seconds=1e9
for _ in $(seq "$rounds"); do
    yencode_seconds=$(yencode time 3 "$crc" | awk -v b="$yencode_seconds" '{ print ($1 < b) ? $1 : b }')
    # Ours must give the encoder's size and CRC before its speed means anything.
    read -r round bytes our_crc < <("$ours" "$work/data.yenc" 3 | tr '=' ' ' | awk '{ print $2, $4, $6 }')
    [ "$our_crc" = "$crc" ] && [ "$bytes" = "$size" ] || {
        echo "yenc: ours gives $bytes bytes, CRC $our_crc; the encoder's CRC is $crc" >&2; exit 1; }
    seconds=$(awk -v r="$round" -v b="$seconds" 'BEGIN { print (r < b) ? r : b }')
done

echo "256 MB yEnc decoded with CRC-32 in memory, best of $((3 * rounds)) runs (MB/s of decoded data):"
awk -v o="$seconds" -v y="$yencode_seconds" -v n="$size" 'BEGIN {
    printf "ours %7.0f MB/s, yencode %7.0f MB/s, ratio ours/yencode %5.2f\n",
        n / o / 1e6, n / y / 1e6, y / o }'
