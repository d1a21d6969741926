#!/usr/bin/env bash
# A tree of 200 JPEG photographs split 2 x 2 by sliceva-cli's batch run, against a shell
# loop of ImageMagick and of libvips per file, in one run. Not a test: prints wall time,
# CPU time, peak memory and ratios.
source "$(dirname "$0")/common.sh"
need_packages bc
[ -x "$cli" ] || { echo "build sliceva-cli first (bash scripts/build.sh)" >&2; exit 1; }

tree=$out_dir/batch-photos
count=${SLICEVA_BENCH_PHOTOS:-200}
if [ "$(find "$tree" -name '*.jpg' 2>/dev/null | wc -l)" -lt "$count" ]; then
  rm -rf "$tree"; mkdir -p "$tree"
  mapfile -t sources < <(photo_sources)
  echo "making $count photos (3000x2000) in 10 folders from ${#sources[@]} photographs"
  for i in $(seq 1 "$count"); do
    src=${sources[$(( i % ${#sources[@]} ))]}
    folder=$tree/set$(( i % 10 ))
    mkdir -p "$folder"
    # A different crop of the photograph for every file, scaled to 6 megapixels.
    convert "$src" -crop "1600x1000+$(( (i * 37) % 900 ))+$(( (i * 53) % 550 ))" +repage \
      -resize 3000x2000! -quality 90 "$folder/photo$i.jpg"
  done
fi
echo "tree: $(find "$tree" -name '*.jpg' | wc -l) photos, $(du -sh "$tree" | cut -f1)"

magick_loop() {
  find "$tree" -name '*.jpg' | while read -r f; do
    rel=${f#"$tree"/}; d=$out_dir/batch-magick/$(dirname "$rel"); mkdir -p "$d"
    convert "$f" -crop 2x2@ +repage -quality 80 "$d/$(basename "$f" .jpg)_%d.jpg"
  done
}
vips_loop() {
  find "$tree" -name '*.jpg' | while read -r f; do
    rel=${f#"$tree"/}; d=$out_dir/batch-vips/$(dirname "$rel"); mkdir -p "$d"
    vips dzsave "$f" "$d/$(basename "$f" .jpg)" --depth one --tile-size 1500 --overlap 0 --suffix '.jpg[Q=80]'
  done
}
export -f magick_loop vips_loop; export tree out_dir

rm -rf "$out_dir/batch-"{sliceva,magick,vips}
time_run sliceva "$cli" batch split --input "$tree" --output "$out_dir/batch-sliceva" --cols 2 --rows 2 \
  --split-types jpg --format jpg --no-html --no-copy -q
time_run magick bash -c magick_loop
time_run vips bash -c vips_loop

echo "tiles: sliceva $(find "$out_dir/batch-sliceva" -name '*.jpg' | wc -l)," \
     "magick $(find "$out_dir/batch-magick" -name '*.jpg' | wc -l), vips $(find "$out_dir/batch-vips" -name '*.jpg' | wc -l)"
report sliceva magick vips
