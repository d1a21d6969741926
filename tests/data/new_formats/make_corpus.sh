#!/usr/bin/env bash
# Makes small WebP and JPEG XL files with the reference encoders (cwebp and webpmux from
# Debian's webp, cjxl from libjxl-tools): grey, RGB and RGBA; 8 bits, and 12 bits for
# JPEG XL; lossy and lossless; one of each format with an EXIF orientation and an ICC profile.
# The tests run it into a scratch directory; nothing it makes is committed.
# Usage: make_corpus.sh OUTPUT_DIRECTORY
set -euo pipefail
out=${1:?usage: make_corpus.sh OUTPUT_DIRECTORY}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
icc=/usr/share/color/icc/ghostscript/a98.icc  # Adobe RGB (1998), from libgs-common

# The pictures: smooth colour with some detail, its grey, and an alpha ramp.
pic="-seed 7 -size 61x43 plasma:red-blue -blur 0x1"
convert $pic -depth 8 PNG24:"$work/rgb.png"
convert $pic -colorspace Gray -depth 8 PNG8:"$work/grey.png"
convert $pic \( +clone -fx i/w \) -alpha off -compose CopyOpacity -composite -depth 8 \
  PNG32:"$work/rgba.png"
# ImageMagick writes Netpbm files of any depth with the matching maximum (4095 for 12 bits).
# The levels stay clear of black and white: djxl 0.7 wraps a lossy 12-bit sample that
# overshoots white round to black.
convert $pic +level 10%,90% -depth 12 PPM:"$work/rgb12.ppm"
convert $pic +level 10%,90% -colorspace Gray -depth 12 PGM:"$work/grey12.pgm"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
# An EXIF block (the TIFF structure) saying the picture is to be turned 90 degrees clockwise.
tiff = b"II*\0" + (8).to_bytes(4, "little") + (1).to_bytes(2, "little")
tiff += (0x112).to_bytes(2, "little") + (3).to_bytes(2, "little") + (1).to_bytes(4, "little")
tiff += (6).to_bytes(2, "little") + bytes(2) + bytes(4)
open(f"{work}/orientation.exif", "wb").write(tiff)
PY
# The colour picture with the profile in PNG, for the encoders that take it from there.
convert "$work/rgb.png" -profile "$icc" PNG24:"$work/rgb-icc.png"

# WebP holds 8-bit colour (grey is coded as colour), lossy or lossless.
cwebp -quiet -q 90 "$work/rgb.png" -o "$out/webp-rgb-lossy.webp"
cwebp -quiet -lossless "$work/rgb.png" -o "$out/webp-rgb-lossless.webp"
cwebp -quiet -q 90 "$work/grey.png" -o "$out/webp-grey-lossy.webp"
cwebp -quiet -lossless "$work/grey.png" -o "$out/webp-grey-lossless.webp"
cwebp -quiet -q 90 -exact "$work/rgba.png" -o "$out/webp-rgba-lossy.webp"
cwebp -quiet -lossless -exact "$work/rgba.png" -o "$out/webp-rgba-lossless.webp"
cwebp -quiet -q 90 "$work/rgb.png" -o "$work/plain.webp" 2>/dev/null
webpmux -set icc "$icc" "$work/plain.webp" -o "$work/with-icc.webp" >/dev/null 2>&1
webpmux -set exif "$work/orientation.exif" "$work/with-icc.webp" -o "$out/webp-rgb-exif-icc.webp" >/dev/null 2>&1

# JPEG XL holds grey and colour of 8 to 16 bits; -d 0 is lossless.
cjxl --quiet -d 1 "$work/rgb.png" "$out/jxl-rgb-lossy.jxl" 2>/dev/null
cjxl --quiet -d 0 "$work/rgb.png" "$out/jxl-rgb-lossless.jxl" 2>/dev/null
cjxl --quiet -d 1 "$work/grey.png" "$out/jxl-grey-lossy.jxl" 2>/dev/null
cjxl --quiet -d 0 "$work/grey.png" "$out/jxl-grey-lossless.jxl" 2>/dev/null
cjxl --quiet -d 1 "$work/rgba.png" "$out/jxl-rgba-lossy.jxl" 2>/dev/null
cjxl --quiet -d 0 "$work/rgba.png" "$out/jxl-rgba-lossless.jxl" 2>/dev/null
cjxl --quiet -d 0 "$work/rgb12.ppm" "$out/jxl-rgb-12bit-lossless.jxl" 2>/dev/null
cjxl --quiet -d 1 "$work/rgb12.ppm" "$out/jxl-rgb-12bit-lossy.jxl" 2>/dev/null
cjxl --quiet -d 0 "$work/grey12.pgm" "$out/jxl-grey-12bit-lossless.jxl" 2>/dev/null
# cjxl takes the profile from the PNG. From a JPEG it keeps the coefficients, the profile and
# the EXIF block (Brotli-compressed), with the orientation in the codestream too.
cjxl --quiet -d 1 "$work/rgb-icc.png" "$out/jxl-rgb-icc-lossy.jxl" 2>/dev/null
convert $pic -quality 92 "$work/photo.jpg"
exiftool -q -overwrite_original -Orientation#=6 "-ICC_Profile<=$icc" "$work/photo.jpg"
cjxl --quiet --lossless_jpeg=1 "$work/photo.jpg" "$out/jxl-rgb-exif-icc.jxl" 2>/dev/null
