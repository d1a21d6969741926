#!/usr/bin/env bash
# Makes small HEIC (heif-enc, x265) and AVIF (avifenc, libaom) files into DIR, each beside
# the reference decoder's rendering of it as DIR/<name>.ref.png (heif-convert for HEIC,
# avifdec for AVIF): grey, RGB and RGBA, 8 bits and deeper, one with an EXIF orientation and
# an ICC profile, one turned and mirrored by its own transforms. Run at test time (the files
# are not committed): make_heif_corpus.sh DIR
set -euo pipefail
out=${1:?usage: make_heif_corpus.sh DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
icc=/usr/share/color/icc/ghostscript/a98.icc

# Sources: a colour picture, its alpha-ramped twin, a grey ramp, each at 8 and 16 bits.
convert -size 48x32 plasma:red-blue -seed 3 -depth 8 PNG24:"$work/rgb.png"
convert -size 48x32 plasma:red-blue -seed 3 -depth 16 PNG48:"$work/rgb16.png"
convert -size 48x32 plasma:red-blue -seed 3 -depth 8 \
    \( +clone -fx i/w \) -alpha off -compose CopyOpacity -composite PNG32:"$work/rgba.png"
convert -size 48x32 gradient:white-black -colorspace Gray -depth 8 "$work/grey.png"
convert -size 48x32 gradient:white-black -colorspace Gray -depth 16 "$work/grey16.png"
# A JPEG carrying a profile and an EXIF block that says "turn 90 degrees" and 300 dpi.
convert "$work/rgb.png" -profile "$icc" -quality 95 "$work/exif.jpg"
exiftool -q -overwrite_original -Orientation#=6 -XResolution=300 -YResolution=300 \
    -ResolutionUnit=inches "$work/exif.jpg"
exiftool -q -o "$work/exif.exif" "$work/exif.jpg"

heic() {  # name, source, heif-enc options...
    local name=$1 source=$2
    shift 2
    heif-enc -q 90 "$@" "$work/$source" -o "$out/$name.heic" >/dev/null
    heif-convert "$out/$name.heic" "$out/$name.ref.png" >/dev/null
}
heic heic-rgb-8 rgb.png
heic heic-rgba-8 rgba.png
heic heic-grey-8 grey.png
heic heic-rgb-10 rgb16.png -b 10
heic heic-grey-10 grey16.png -b 10
heic heic-rgb-12 rgb16.png -b 12
heic heic-exif-icc-8 exif.jpg

# avifdec writes the coded picture without the file's transforms; ImageMagick applies those
# given after the options, as the file lists them.
avif() {  # name, source, ImageMagick transforms, avifenc options...
    local name=$1 source=$2 transforms=$3
    shift 3
    avifenc --min 4 --max 8 "$@" "$work/$source" "$out/$name.avif" >/dev/null
    avifdec "$out/$name.avif" "$work/$name.png" >/dev/null
    convert "$work/$name.png" $transforms "$out/$name.ref.png"
}
avif avif-rgb-8 rgb.png ''
avif avif-rgba-8 rgba.png ''
avif avif-grey-8 grey.png '' --yuv 400
avif avif-rgb-10 rgb16.png '' -d 10
avif avif-grey-10 grey16.png '' -d 10 --yuv 400
avif avif-rgb-12 rgb16.png '' -d 12
# avifenc turns the EXIF orientation into the file's own rotation (90 degrees clockwise).
avif avif-exif-icc-8 rgb.png '-rotate 90' --exif "$work/exif.exif" --icc "$icc"
# Turned a quarter anticlockwise, then mirrored left to right.
avif avif-turned-8 rgb.png '-rotate -90 -flop' --irot 1 --imir 1
