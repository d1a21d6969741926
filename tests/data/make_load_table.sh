#!/usr/bin/env bash
# Makes the small files of the load table (tests/imaging/load_table_test.cpp), each named for
# what it pins. ImageMagick draws the pictures; the files that lie about themselves are
# patched or written byte by byte by the Python below. Run from anywhere; it writes next to
# itself. The files are committed: rerun only to change one, then check the table.
set -euo pipefail
cd "$(dirname "$0")"
pic="-size 3x2 gradient:red-blue -depth 8"

# A JPEG cut in the middle of its entropy-coded data.
convert -size 16x16 plasma:red-blue -seed 1 -quality 50 /tmp/load-table-whole.jpg
head -c "$(($(stat -c %s /tmp/load-table-whole.jpg) / 2))" /tmp/load-table-whole.jpg >truncated.jpg

# Content wins over the extension for PNG, JPEG, BMP and TIFF, also under the extension of a
# kind that cannot be read.
convert $pic PNG24:png-with-jpg-extension.jpg
convert $pic JPEG:jpeg-named-scan.dcm
convert $pic PNG24:png-named-drawing.wmf
convert $pic BMP3:bmp-named-drawing.emf
convert $pic TIFF:tiff-named-scan.dicom
# An extension that names no format fails, whatever the content.
convert $pic JPEG:jpeg-named-photo.dat
# No extension at all: the content decides.
convert $pic PNG24:png-without-extension
printf 'just some words\n' >text-without-extension
# Kinds the open dialog lists but nothing reads.
convert $pic GIF:gif-named-clip.mpg
# Shapes and depths.
convert -size 1x5 gradient:white-black -depth 8 PNG24:one-by-five.png
convert -size 4x3 gradient:red-blue -depth 16 PNG48:sixteen-bit.png
convert -size 3x2 xc:red -size 7x5 xc:blue -compress None multipage.tif
convert -size 5x3 gradient:red-blue -depth 8 JP2:tiny.jp2
convert -size 5x3 gradient:red-blue -depth 8 J2K:tiny.j2k
cp tiny.jp2 jp2-named-code-stream.j2k
: >empty.png

python3 - <<'PY'
import struct, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

# A PNG header for 100000 x 100000 RGB pixels, followed by one row's worth of data.
ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)
with open('claims-100000x100000.png', 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
            chunk(b'IDAT', zlib.compress(b'\0' * 301)) + chunk(b'IEND', b''))

# A 24-bit BMP header for 100000 x 100000 pixels with 64 bytes of pixels.
pixels = bytes(64)
info = struct.pack('<IiiHHIIiiII', 40, 100000, 100000, 1, 24, 0, 0, 2835, 2835, 0, 0)
with open('claims-100000x100000.bmp', 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 14 + 40 + len(pixels), 0, 0, 14 + 40) + info + pixels)

# A grey TIFF of 100000 x 100000 pixels in one strip of 16 bytes.
entries = [(256, 4, 1, 100000), (257, 4, 1, 100000), (258, 3, 1, 8), (259, 3, 1, 1),
           (262, 3, 1, 1), (273, 4, 1, 8 + 2 + 12 * 9 + 4), (277, 3, 1, 1),
           (278, 4, 1, 100000), (279, 4, 1, 16)]
ifd = struct.pack('<H', len(entries))
for tag, kind, count, value in entries:
    ifd += struct.pack('<HHI', tag, kind, count) + (
        struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
ifd += struct.pack('<I', 0)
with open('claims-100000x100000.tif', 'wb') as f:
    f.write(b'II*\0' + struct.pack('<I', 8) + ifd + bytes(16))

# JPEG sizes are 16-bit: the largest a frame header can claim, 65535 x 65535, in a file of a
# few hundred bytes (the frame header of a real 3 x 2 JPEG, patched).
data = bytearray(open('jpeg-named-photo.dat', 'rb').read())
sof = data.index(b'\xff\xc0')
data[sof + 5:sof + 9] = struct.pack('>HH', 65535, 65535)
open('claims-65535x65535.jpg', 'wb').write(bytes(data))

# A WebP whose extended header claims a 100000 x 100000 canvas over a one-pixel lossless image.
vp8l = b'\x2f' + bytes(4) + bytes(8)  # signature, a 1 x 1 size, then nothing but zeros
chunks = b'VP8X' + struct.pack('<I', 10) + bytes(4) + (99999).to_bytes(3, 'little') * 2
chunks += b'VP8L' + struct.pack('<I', len(vp8l)) + vp8l + b'\0' * (len(vp8l) % 2)
with open('claims-100000x100000.webp', 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 4 + len(chunks)) + b'WEBP' + chunks)

# A JPEG XL codestream whose size header claims 100000 x 100000, with default metadata, then
# zeros. Fields are packed from the low bit: not small (1), height as 1 + 18 bits (selector 2),
# width by ratio 1:1, all metadata by default.
bits = []
for value, count in ((0, 1), (2, 2), (99999, 18), (1, 3), (1, 1)):
    bits += [(value >> i) & 1 for i in range(count)]
bits += [0] * (-len(bits) % 8)
packed = bytes(sum(bits[i + k] << k for k in range(8)) for i in range(0, len(bits), 8))
with open('claims-100000x100000.jxl', 'wb') as f:
    f.write(b'\xff\x0a' + packed + bytes(32))

# A DICOM file: 128 bytes of preamble, "DICM", one element.
with open('dicom-preamble.dcm', 'wb') as f:
    f.write(bytes(128) + b'DICM' + struct.pack('<HH', 2, 0x10) + b'UI' + struct.pack('<H', 20) +
            b'1.2.840.10008.1.2.1\0')
PY
rm -f /tmp/load-table-whole.jpg
ls -l
