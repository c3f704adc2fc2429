"""Decodes yEnc article bodies with Debian's python3-yenc, an implementation this project did
not write, and checks every "=yend" line against what it decoded.

Usage: yenc_reader.py OUTPUT BODY_FILE...
Each BODY_FILE holds one article body ("=ybegin", optional "=ypart", data lines, "=yend").
The decoded bytes are written to OUTPUT at each part's "=ypart" offset. Exits 0 when every
size, pcrc32 and the file's crc32 match, 1 with a message otherwise.
"""
import sys
import zlib

import yenc


def fields(line):
    words = line.decode("latin-1").split(" ")[1:]
    return dict(word.split("=", 1) for word in words if "=" in word)


def main(output, bodies):
    file_bytes = None
    file_crc = None
    for path in bodies:
        lines = open(path, "rb").read().split(b"\n")
        begin = fields(lines[0])
        if file_bytes is None:
            file_bytes = bytearray(int(begin["size"]))
        offset = 0
        data_start = 1
        if lines[1].startswith(b"=ypart "):
            offset = int(fields(lines[1])["begin"]) - 1
            data_start = 2
        end_index = next(i for i, line in enumerate(lines) if line.startswith(b"=yend "))
        end = fields(lines[end_index])
        decoder = yenc.Decoder()
        decoder.feed(b"\r\n".join(lines[data_start:end_index]))
        decoded = decoder.getDecoded()
        if len(decoded) != int(end["size"]):
            sys.exit(f"{path}: decoded {len(decoded)} bytes, =yend says {end['size']}")
        if "pcrc32" in end and decoder.getCrc32() != end["pcrc32"]:
            sys.exit(f"{path}: pcrc32 {end['pcrc32']}, decoded {decoder.getCrc32()}")
        file_bytes[offset:offset + len(decoded)] = decoded
        file_crc = end.get("crc32", file_crc)
    if file_crc is not None and "%08x" % zlib.crc32(file_bytes) != file_crc:
        sys.exit(f"crc32 {file_crc}, file gives {zlib.crc32(file_bytes):08x}")
    open(output, "wb").write(file_bytes)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
