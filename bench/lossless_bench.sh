#!/usr/bin/env bash
# A 10000 x 5625 photograph (JPEG, quality 90) into 320 x 320 JPEG tiles: sliceva-cli
# re-encoding at quality 80 (the default), sliceva-cli --lossless (cut from the DCT
# coefficients, no encode) and libvips at quality 80, in one run. 320 is a multiple of
# every iMCU size, so the lossless cut is possible; the 300 x 300 tiles of the split
# benchmark are not (the command says which edge is off the grid). Not a test: prints wall
# time, CPU time, peak memory, the output size and ratios.
source "$(dirname "$0")/common.sh"
need_packages bc
[ -x "$cli" ] || { echo "build sliceva-cli first (bash scripts/build.sh)" >&2; exit 1; }

mkdir -p "$out_dir"
# ImageMagick writes quality 90 as 4:4:4; cameras mostly write 4:2:0. Both are measured.
for sampling in 1x1 2x2; do
  photo=$out_dir/photo-w1-$sampling.jpg
  if [ ! -f "$photo" ]; then
    src=$(photo_sources | head -n 1)
    echo "making a 10000x5625 photo ($sampling sampling) from $src"
    convert "$src" -resize '10000x5625^' -gravity center -extent 10000x5625 -sampling-factor "$sampling" -quality 90 "$photo"
  fi
  read -r w h < <(identify -format '%w %h\n' "$photo")
  echo
  echo "source: ${w}x${h}, $(stat -c %s "$photo") bytes, sampling $(identify -format '%[jpeg:sampling-factor]' "$photo")"

  rm -rf "$out_dir/lossless-"*
  mkdir -p "$out_dir/lossless-default" "$out_dir/lossless-lossless" "$out_dir/lossless-vips"
  time_run default "$cli" split "$photo" -o "$out_dir/lossless-default" --tile 320x320 --format jpg --no-html -q
  time_run lossless "$cli" split "$photo" -o "$out_dir/lossless-lossless" --tile 320x320 --lossless --no-html -q
  time_run vips vips dzsave "$photo" "$out_dir/lossless-vips/tiles" --depth one --tile-size 320 --overlap 0 --suffix '.jpg[Q=80]'

  for d in default lossless vips; do
    echo "$d: $(find "$out_dir/lossless-$d" -name '*.jpg' | wc -l) tiles, $(du -sb "$out_dir/lossless-$d" | cut -f1) bytes"
  done
  echo "300x300 with --lossless: $("$cli" split "$photo" -o "$out_dir/lossless-300" --tile 300x300 --lossless -q 2>&1 | head -n 1)"
  report lossless default vips
done
