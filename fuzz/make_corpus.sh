#!/usr/bin/env bash
# Makes the seed corpus for load_fuzzer: one small file per format and variant the readers
# know, written by ImageMagick (WebP and JPEG XL by cwebp and cjxl; for camera raw, bare sensor
# data of a size LibRaw knows).
# Usage: fuzz/make_corpus.sh [output directory, default build-fuzz/corpus]
set -euo pipefail
out=${1:-build-fuzz/corpus}
mkdir -p "$out"
src="-size 19x13 plasma:red-blue -seed 5"
alpha="( +clone -fx i/w ) -alpha off -compose CopyOpacity -composite"

make() {  # make [CODER:]NAME ARGS... : convert ARGS into $out/NAME, with ImageMagick's CODER
  local name=${1#*:} coder=
  [[ $1 == *:* ]] && coder=${1%%:*}:
  shift
  convert "$@" "$coder$out/$name"
}

make rgb.jpg $src -quality 80
make grey-progressive.jpg $src -colorspace Gray -interlace JPEG
make cmyk.jpg $src -colorspace CMYK
make rgb.png $src
make rgba.png $src $alpha
make grey16.png $src -colorspace Gray -depth 16
make PNG8:palette.png $src -colors 7
make interlaced.png $src -interlace PNG
make rgb.tif $src
make lzw.tif $src -compress LZW
make zip.tif $src -compress Zip
make packbits.tif $src -compress RLE
make jpeg.tif $src -compress JPEG
make g4.tif $src -monochrome -compress Group4
make g3.tif $src -monochrome -compress Fax
make palette.tif $src -colors 9 -type Palette
make rgba.tif $src $alpha
make rgb.bmp $src
make BMP3:rle8.bmp $src -colors 12 -compress RLE
make BMP2:os2.bmp $src
make mono.bmp $src -monochrome
make rgba.bmp $src $alpha
make anim.gif $src \( $src -negate \) -delay 10
make interlaced.gif $src -interlace GIF
make rgb.pcx $src
make palette.pcx $src -colors 16
make pages.dcx $src
make icon.ico $src
make rgba.ico $src $alpha
make rgb.tga $src
make rle.tga $src -compress RLE
make grey.tga $src -colorspace Gray
make ascii.pbm $src -monochrome -compress None
make binary.pbm $src -monochrome
make grey.pgm $src -colorspace Gray
make ascii.ppm $src -compress None
make binary.ppm $src
make mono.wbmp $src -monochrome
make rgb.jp2 $src
make rgba.jp2 $src $alpha
make grey16.j2k $src -colorspace Gray -depth 16
make J2K:lossy.j2k $src -quality 40
make rgb.psd $src
make rgba.psd $src $alpha
make grey.psd $src -colorspace Gray

# WebP and JPEG XL from their reference encoders: lossy, lossless, with alpha.
cwebp -quiet -q 75 "$out/rgb.png" -o "$out/lossy.webp"
cwebp -quiet -lossless "$out/rgba.png" -o "$out/lossless-alpha.webp"
cwebp -quiet -q 60 "$out/rgba.png" -o "$out/lossy-alpha.webp"
cjxl --quiet -d 1 "$out/rgb.png" "$out/lossy.jxl" 2>/dev/null
cjxl --quiet -d 0 "$out/rgba.png" "$out/lossless-alpha.jxl" 2>/dev/null
cjxl --quiet -d 0 "$out/grey16.png" "$out/grey16.jxl" 2>/dev/null

# ImageMagick writes icons only; the type field makes a cursor.
cp "$out/icon.ico" "$out/pointer.cur"
printf '\002' | dd of="$out/pointer.cur" bs=1 seek=2 conv=notrunc status=none

# HEIF and AVIF by libheif's and libavif's own encoders (Debian's libheif-examples and
# libavif-bin): colour, alpha, grey, 10 bits, a turned one.
picture=$(mktemp --suffix=.png)
trap 'rm -f "$picture"' EXIT
convert $src -depth 8 "PNG24:$picture"
heif-enc -q 50 "$picture" -o "$out/rgb.heic" >/dev/null
heif-enc -q 50 -b 10 "$picture" -o "$out/rgb10.heic" >/dev/null
heif-enc -A -q 50 "$picture" -o "$out/rgb-aom.avif" >/dev/null
avifenc -d 10 --irot 1 --imir 0 "$picture" "$out/turned10.avif" >/dev/null
convert $src $alpha "PNG32:$picture"
heif-enc -q 50 "$picture" -o "$out/rgba.heic" >/dev/null
avifenc "$picture" "$out/rgba.avif" >/dev/null
convert $src -colorspace Gray "$picture"
heif-enc -q 50 "$picture" -o "$out/grey.heic" >/dev/null
avifenc --yuv 400 "$picture" "$out/grey.avif" >/dev/null

# LibRaw knows the Kodak DC20 by its file size alone: 62464 bytes of 8-bit sensor data.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + (i // 256) * 3) & 255 for i in range(62464)))' \
  >"$out/kodak-dc20.raw"
echo "$(ls "$out" | wc -l) seeds in $out"
