#!/usr/bin/env bash
# Makes the fixtures of tests/imaging/file_quirks_test.cpp (and the two-colour sources of the
# tile writer test): one small file for each kind of content that real files hold and a reader
# must take, each beside a PNG reference ("NAME.ref.png") that ImageMagick or Python makes from
# the picture before it is stored, never from our reader. Run from anywhere; it writes next to
# itself. The files are committed: rerun only to change one.
set -euo pipefail
cd "$(dirname "$0")"

# Two colours that are not black and white, in a one-bit palette, in each format that has one.
convert -size 12x8 xc:yellow +antialias -fill blue -draw "rectangle 0,0 5,3" -draw "point 9,6" \
    -draw "line 0,7 11,0" -depth 8 /tmp/two-colour.ppm
convert /tmp/two-colour.ppm -strip -type Palette BMP3:two-colour-yellow-blue.bmp
convert /tmp/two-colour.ppm -strip GIF:two-colour-yellow-blue.gif
convert /tmp/two-colour.ppm -strip -type Palette TIFF:two-colour-yellow-blue.tif
# ImageMagick stores two palette colours in two bits; one bit is written here.
python3 - <<'PY'
import struct, zlib
data = open('/tmp/two-colour.ppm', 'rb').read().split(b'\n', 3)
width, height = map(int, data[1].split())
pixels = data[3]
rows = b''
for y in range(height):
    row = bytearray((width + 7) // 8)
    for x in range(width):
        if pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] == b'\0\0\xff':
            row[x >> 3] |= 0x80 >> (x & 7)
    rows += b'\0' + bytes(row)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
open('two-colour-yellow-blue.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 1, 3, 0, 0, 0)) +
    chunk(b'PLTE', bytes([255, 255, 0, 0, 0, 255])) + chunk(b'IDAT', zlib.compress(rows, 9)) +
    chunk(b'IEND', b''))
PY

# TIFF grey samples of 12 and 32 bits and 32-bit floating point, from one 8-bit gradient.
convert -size 64x4 gradient:black-white -colorspace Gray -depth 8 -strip PNG:tiff-grey.ref.png
convert tiff-grey.ref.png -depth 12 -compress None TIFF:tiff-grey-12bit.tif
convert tiff-grey.ref.png -depth 32 -compress None TIFF:tiff-grey-32bit.tif
convert tiff-grey.ref.png -define quantum:format=floating-point -depth 32 -compress None \
    TIFF:tiff-grey-float.tif 2>/dev/null || test -s tiff-grey-float.tif  # it warns about a tag

# CIELab TIFF. 8 and 16-bit samples with the file's white point stated (D65, ImageMagick's);
# and 16-bit samples without one, which TIFF takes as D50: the sRGB primaries, white, black
# and a mid grey at their published D50 L*a*b* values, stored by hand.
convert rose: -strip PNG24:tiff-lab.ref.png
convert rose: -colorspace Lab -depth 16 -compress None TIFF:tiff-lab-16bit.tif
convert rose: -colorspace Lab -depth 8 -compress None TIFF:tiff-lab-8bit.tif
python3 - <<'PY'
import struct, zlib
lab = [(100, 0, 0), (0, 0, 0), (54.29, 80.80, 69.89), (87.82, -79.28, 80.99),
       (29.57, 68.30, -112.03), (53.59, 0, 0)]
srgb = [(255, 255, 255), (0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128)]
width, height = len(lab), 2
pixels = b''.join(struct.pack('<Hhh', round(l * 65535 / 100), round(a * 256), round(b * 256))
                  for l, a, b in lab) * height
entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, 0),
           (259, 3, 1, 1), (262, 3, 1, 8), (273, 4, 1, 0), (277, 3, 1, 3),
           (278, 3, 1, height), (279, 4, 1, len(pixels)), (284, 3, 1, 1)]
ifd_size = 2 + 12 * len(entries) + 4
bits_at = 8 + ifd_size
data_at = bits_at + 6
ifd = struct.pack('<H', len(entries))
for tag, kind, count, value in entries:
    if tag == 258: value = bits_at
    if tag == 273: value = data_at
    ifd += struct.pack('<HHI', tag, kind, count) + (
        struct.pack('<HH', value, 0) if kind == 3 and count == 1 else struct.pack('<I', value))
ifd += struct.pack('<I', 0)
open('tiff-lab-d50.tif', 'wb').write(b'II*\0' + struct.pack('<I', 8) + ifd +
                                     struct.pack('<HHH', 16, 16, 16) + pixels)
rows = b''.join(b'\0' + bytes(c for p in srgb for c in p) for _ in range(height))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
open('tiff-lab-d50.ref.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
    chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
PY

# Targa grey with alpha (16 bits a pixel: grey, then alpha), run-length coded from the top-left
# corner; the reference is the same picture as grey-and-alpha PNG.
python3 - <<'PY'
import struct, zlib
width, height = 5, 3
def pixel(x, y):
    return (40 * x + 10 * y + 5, 255 - 50 * x - y) if x < 2 else (200 - 30 * y, 100 + y)
tga = bytes([0, 0, 11]) + bytes(5) + struct.pack('<HHHHBB', 0, 0, width, height, 16, 0x28)
for y in range(height):
    tga += bytes([1]) + bytes(pixel(0, y) + pixel(1, y))      # two raw pixels
    tga += bytes([0x80 | 2]) + bytes(pixel(2, y))              # three repeated
open('tga-grey-alpha.tga', 'wb').write(tga)
rows = b''.join(b'\0' + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
open('tga-grey-alpha.ref.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 4, 0, 0, 0)) +
    chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
PY

# Packed DIBs: BMP files without their 14-byte file header, as the clipboard holds them; a
# 16-bit one with its 5-6-5 masks after a 40-byte header, and an 8-bit one with a palette and
# run-length coding. The references are ImageMagick's reading of the whole BMP files.
python3 - <<'PY'
import struct
width, height = 13, 6
rows = b''
for y in range(height):
    row = b''.join(struct.pack('<H', (x * 5 % 32) << 11 | (y * 10 + x) % 64 << 5 | (31 - x * 2) % 32)
                   for x in range(width))
    rows += row + bytes(-len(row) % 4)
info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 16, 3, len(rows), 2835, 2835, 0, 0)
masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
body = info + masks + rows
open('/tmp/packed-16.bmp', 'wb').write(
    b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, 14 + 40 + 12) + body)
PY
convert rose: -strip -colors 40 -type Palette BMP3:/tmp/packed-8.bmp
for depth in 16 8; do
    tail -c +15 /tmp/packed-$depth.bmp >packed-dib-${depth}bit.dib
    convert /tmp/packed-$depth.bmp -strip PNG24:packed-dib-${depth}bit.ref.png
done
# GIF without any colour table (indices 0 and 1: black and white), and GIF with a minimum code
# size of 11 bits, both coded by the small literal-only LZW coder below.
python3 - <<'PY'
import struct, zlib

def lzw(indices, minimum):
    clear, end = 1 << minimum, (1 << minimum) + 1
    width, next_code, fresh = minimum + 1, clear + 2, True
    bits = count = 0
    out = bytearray()
    def emit(code):
        nonlocal bits, count
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    emit(clear)
    for index in indices:
        if next_code >= 4094:  # a full table is cleared before it would need a 13th bit
            emit(clear)
            width, next_code, fresh = minimum + 1, clear + 2, True
        emit(index)
        if not fresh:
            next_code += 1
            if next_code == 1 << width and width < 12:
                width += 1
        fresh = False
    emit(end)
    if count:
        out.append(bits & 0xFF)
    blocks = b''.join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes([minimum]) + blocks + b'\0'

def png(name, width, height, rgb):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    rows = b''.join(b'\0' + bytes(c for x in range(width) for c in rgb(x, y)) for y in range(height))
    open(name, 'wb').write(
        b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
        chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))

def gif(name, width, height, table, minimum, index):
    screen = struct.pack('<HHBBB', width, height, 0x80 | (len(table).bit_length() - 2) if table else 0, 0, 0)
    image = b',' + struct.pack('<HHHHB', 0, 0, width, height, 0)
    pixels = [index(x, y) for y in range(height) for x in range(width)]
    open(name, 'wb').write(b'GIF89a' + screen + b''.join(bytes(c) for c in table) + image +
                           lzw(pixels, minimum) + b';')

# 9 x 5 black and white, no colour table.
pattern = lambda x, y: (x + y) % 3 == 0 or x == 4
gif('gif-without-colour-table.gif', 9, 5, [], 2, lambda x, y: int(pattern(x, y)))
png('gif-without-colour-table.ref.png', 9, 5,
    lambda x, y: (255, 255, 255) if pattern(x, y) else (0, 0, 0))

# 40 x 12 in 256 colours with 11-bit minimum codes.
colour = lambda i: (i, 255 - i, (i * 7) & 255)
index = lambda x, y: (x * 11 + y * 37) & 255
gif('gif-code-size-11.gif', 40, 12, [colour(i) for i in range(256)], 11, index)
png('gif-code-size-11.ref.png', 40, 12, lambda x, y: colour(index(x, y)))
PY

# Icons whose directory entry misstates the image: a byte size of 0 and dimensions of 5 x 5
# for a 40 x 30 BMP-style image, and a byte size far too small for a PNG entry. The
# references are ImageMagick's reading of the icons before they were patched.
convert rose: -strip -resize 40x30! -depth 8 -type TrueColor -define icon:auto-resize=40 ICO:/tmp/quirk-bmp.ico 2>/dev/null ||
    convert rose: -strip -resize 40x30! ICO:/tmp/quirk-bmp.ico
convert -size 256x256 gradient:red-blue -define icon:auto-resize=256 ICO:/tmp/quirk-png.ico
for kind in bmp png; do convert "/tmp/quirk-$kind.ico[0]" -strip PNG32:ico-$kind-entry-misstated.ref.png; done
python3 - <<'PY'
import struct
bmp = bytearray(open('/tmp/quirk-bmp.ico', 'rb').read())
bmp[6:8] = bytes([5, 5])
bmp[14:18] = struct.pack('<I', 0)
open('ico-bmp-entry-misstated.ico', 'wb').write(bytes(bmp))
png = bytearray(open('/tmp/quirk-png.ico', 'rb').read())
png[14:18] = struct.pack('<I', 100)
open('ico-png-entry-misstated.ico', 'wb').write(bytes(png))
PY
rm -f /tmp/quirk-bmp.ico /tmp/quirk-png.ico

rm -f /tmp/two-colour.ppm /tmp/packed-16.bmp /tmp/packed-8.bmp
