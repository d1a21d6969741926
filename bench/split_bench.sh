#!/usr/bin/env bash
# One large photograph split into 300 x 300 JPEG tiles by sliceva-cli, ImageMagick and
# libvips, in one run. Not a test: prints wall time, CPU time, peak memory and ratios.
source "$(dirname "$0")/common.sh"
need_packages bc
[ -x "$cli" ] || { echo "build sliceva-cli first (bash scripts/build.sh)" >&2; exit 1; }

mkdir -p "$out_dir"
photo=$out_dir/photo-51mp.jpg
if [ ! -f "$photo" ]; then
  src=$(photo_sources | head -n 1)
  echo "making a 51-megapixel photo from $src"
  convert "$src" -resize '8800x5800^' -gravity center -extent 8800x5800 -quality 92 "$photo"
fi
read -r w h < <(identify -format '%w %h\n' "$photo")
echo "source: ${w}x${h}, $(( w * h / 1000000 )) megapixels, $(stat -c %s "$photo") bytes"

rm -rf "$out_dir/split-"*; mkdir -p "$out_dir/split-sliceva" "$out_dir/split-magick" "$out_dir/split-vips"
time_run sliceva "$cli" split "$photo" -o "$out_dir/split-sliceva" --tile 300x300 --format jpg --no-html -q
time_run magick convert "$photo" -crop 300x300 -quality 80 "$out_dir/split-magick/tile_%d.jpg"
time_run vips vips dzsave "$photo" "$out_dir/split-vips/tiles" --depth one --tile-size 300 --overlap 0 --suffix '.jpg[Q=80]'

echo "tiles: sliceva $(ls "$out_dir/split-sliceva" | wc -l), magick $(ls "$out_dir/split-magick" | wc -l)," \
     "vips $(find "$out_dir/split-vips" -name '*.jpg' | wc -l)"
report sliceva magick vips
