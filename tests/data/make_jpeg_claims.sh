#!/usr/bin/env bash
# Makes the JPEG files of tests/data/fuzz that claim a size their data cannot hold: a small
# real picture encoded by cjpeg (Debian's libjpeg-turbo-progs), its frame header then made to
# claim a large size, and a comment segment making the file as long as an honest file of the
# old bounds would need. Run from anywhere; it writes next to itself. The files are committed:
# rerun only to change one.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 64x64 plasma:fractal "$tmp/picture.ppm"
cjpeg -progressive -outfile "$tmp/progressive.jpg" "$tmp/picture.ppm"
cjpeg -arithmetic -outfile "$tmp/arithmetic.jpg" "$tmp/picture.ppm"
cjpeg -outfile "$tmp/baseline.jpg" "$tmp/picture.ppm"

# claim SOURCE WIDTH HEIGHT LENGTH OUTPUT: SOURCE with its frame claiming WIDTH x HEIGHT,
# padded to LENGTH bytes by a comment segment after the start marker.
claim() {
    python3 - "$@" <<'PY'
import struct, sys
source, width, height, length, output = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
data = bytearray(open(source, 'rb').read())
pos = 2
while True:
    assert data[pos] == 0xFF
    marker, size = data[pos + 1], struct.unpack('>H', data[pos + 2:pos + 4])[0]
    if marker in (0xC0, 0xC1, 0xC2, 0xC9, 0xCA):  # a frame header, Huffman or arithmetic
        struct.pack_into('>HH', data, pos + 5, height, width)
        break
    pos += 2 + size
padding = b''
while len(data) + len(padding) < length:
    body = min(65533, length - len(data) - len(padding) - 4)
    padding += b'\xFF\xFE' + struct.pack('>H', body + 2) + b' ' * body
open(output, 'wb').write(bytes(data[:2]) + padding + bytes(data[2:]))
PY
}

# 16000 x 16000 passes the baseline bound (a byte for 8192 pixels) at 31,250 bytes, while
# libjpeg would hold 768 MB of coefficients for it.
claim "$tmp/progressive.jpg" 16000 16000 32768 fuzz/jpeg-progressive-claims-16000x16000-in-32-kb.jpg
# Arithmetic-coded files had no bound at all.
claim "$tmp/arithmetic.jpg" 20000 20000 1024 fuzz/jpeg-arithmetic-claims-20000x20000-in-1-kb.jpg
# A baseline file of that size passes the decoder's bound, which is right for a decoder
# that streams; a lossless cut holds every coefficient and must refuse it.
claim "$tmp/baseline.jpg" 16000 16000 33792 jpeg-baseline-claims-16000x16000-in-33-kb.jpg
