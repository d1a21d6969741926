#!/usr/bin/env bash
# The split workloads side by side in one run: sliceva-cli against libvips's dzsave and
# ImageMagick's convert -crop, each the median of several runs (SLICEVA_BENCH_RUNS, 5 by
# default) of wall time, CPU time and peak memory. Not a test: prints a Markdown table
# for the README's performance section.
#   W1  a 10000x5625 photograph (JPEG q90) into 300x300 JPEG tiles at quality 80
#   W2  the same into 300x300 PNG tiles
#   W1-avif  the same into 300x300 AVIF tiles (libvips at its own default quality)
#   W1-webp  the same into 300x300 WebP tiles at quality 80 (lossy: the source is a JPEG)
#   W3  200 photographs of 3000x2000 in a tree, each split 2x2 by the batch run
#   W4  a 40000x40000 JPEG into 512x512 JPEG tiles, and split 4x4 (10000x10000 tiles)
# Choose some with SLICEVA_BENCH_WORKLOADS="W1 W2".
source "$(dirname "$0")/common.sh"
need_packages bc
[ -x "$cli" ] || { echo "build sliceva-cli first (bash scripts/build.sh)" >&2; exit 1; }
runs=${SLICEVA_BENCH_RUNS:-5}
workloads=${SLICEVA_BENCH_WORKLOADS:-W1 W1-avif W1-webp W2 W3 W4}
mkdir -p "$out_dir"
need_packages plasma-workspace-wallpapers libvips-tools imagemagick time

rows=()
work=$out_dir/work
clean="rm -rf '$work'; mkdir -p '$work'"

if [[ " $workloads " == *" W1 "* || " $workloads " == *" W2 "* || " $workloads " == *" W1-avif "* || " $workloads " == *" W1-webp "* ]]; then
  w1=$out_dir/w1-10000x5625.jpg
  scaled 10000 5625 "$w1"; describe "$w1"
fi
if [[ " $workloads " == *" W1 "* ]]; then
  time_runs w1-sliceva "$runs" "$clean" "$cli" split "$w1" -o "$work" --tile 300x300 --format jpg --no-html -q
  time_runs w1-vips "$runs" "$clean" vips dzsave "$w1" "$work/t" --depth one --overlap 0 --tile-size 300 --suffix '.jpg[Q=80]'
  time_runs w1-magick "$runs" "$clean" convert "$w1" -crop 300x300 -quality 80 "$work/t_%d.jpg"
  rows+=("$(table_row "W1 10000x5625 JPEG → 300x300 JPEG (646 tiles)" w1-sliceva w1-vips w1-magick)")
fi
if [[ " $workloads " == *" W1-webp "* ]]; then
  time_runs w1webp-sliceva "$runs" "$clean" "$cli" split "$w1" -o "$work" --tile 300x300 --format webp --no-html -q
  time_runs w1webp-vips "$runs" "$clean" vips dzsave "$w1" "$work/t" --depth one --overlap 0 --tile-size 300 --suffix '.webp[Q=80]'
  time_runs w1webp-magick "$runs" "$clean" convert "$w1" -crop 300x300 -quality 80 "$work/t_%d.webp"
  rows+=("$(table_row "W1 the same → 300x300 WebP" w1webp-sliceva w1webp-vips w1webp-magick)")
fi
if [[ " $workloads " == *" W2 "* ]]; then
  time_runs w2-sliceva "$runs" "$clean" "$cli" split "$w1" -o "$work" --tile 300x300 --format png --no-html -q
  time_runs w2-vips "$runs" "$clean" vips dzsave "$w1" "$work/t" --depth one --overlap 0 --tile-size 300 --suffix .png
  time_runs w2-magick "$runs" "$clean" convert "$w1" -crop 300x300 "$work/t_%d.png"
  rows+=("$(table_row "W2 the same → 300x300 PNG" w2-sliceva w2-vips w2-magick)")
fi
if [[ " $workloads " == *" W1-avif "* ]]; then
  time_runs w1a-sliceva "$runs" "$clean" "$cli" split "$w1" -o "$work" --tile 300x300 --format avif --no-html -q
  time_runs w1a-vips "$runs" "$clean" vips dzsave "$w1" "$work/t" --depth one --overlap 0 --tile-size 300 --suffix .avif
  rows+=("$(table_row "W1 the same → 300x300 AVIF" w1a-sliceva w1a-vips)")
fi
if [[ " $workloads " == *" W3 "* ]]; then
  tree=$out_dir/batch-photos
  if [ "$(find "$tree" -name '*.jpg' 2>/dev/null | wc -l)" -lt 200 ]; then
    rm -rf "$tree"
    echo "making 200 photographs of 3000x2000 in 10 folders" >&2
    for i in $(seq 1 200); do
      mkdir -p "$tree/set$(( i % 10 ))"
      # A different part of the photograph for every file.
      vips crop "$photo" "$work-crop.v" $(( (i * 37) % 2000 )) $(( (i * 53) % 1200 )) 2400 1600
      vips resize "$work-crop.v" "$tree/set$(( i % 10 ))/photo$i.jpg[Q=90]" 1.25
    done
    rm -f "$work-crop.v"
  fi
  echo "$tree: 200 photographs, $(du -sh "$tree" | cut -f1)"
  vips_tree() {
    find "$tree" -name '*.jpg' | while read -r f; do
      rel=${f#"$tree"/}; d=$work/$(dirname "$rel"); mkdir -p "$d"
      vips dzsave "$f" "$d/$(basename "$f" .jpg)" --depth one --tile-size 1500 --overlap 0 --suffix '.jpg[Q=80]'
    done
  }
  magick_tree() {
    find "$tree" -name '*.jpg' | while read -r f; do
      rel=${f#"$tree"/}; d=$work/$(dirname "$rel"); mkdir -p "$d"
      convert "$f" -crop 2x2@ +repage -quality 80 "$d/$(basename "$f" .jpg)_%d.jpg"
    done
  }
  export -f vips_tree magick_tree; export tree work
  time_runs w3-sliceva "$runs" "$clean" "$cli" batch split --input "$tree" --output "$work/s" --cols 2 --rows 2 \
    --split-types jpg --format jpg --no-html --no-copy -q
  time_runs w3-vips "$runs" "$clean" bash -c vips_tree
  # ImageMagick takes minutes per run here; SLICEVA_BENCH_MAGICK_BATCH=1 includes it.
  [ "${SLICEVA_BENCH_MAGICK_BATCH:-0}" = 1 ] && time_runs w3-magick "$runs" "$clean" bash -c magick_tree
  rows+=("$(table_row "W3 200 photos 3000x2000, batch split 2x2 → JPEG" w3-sliceva w3-vips w3-magick)")
fi
if [[ " $workloads " == *" W4 "* ]]; then
  w4=$out_dir/w4-40000x40000.jpg
  scaled 40000 40000 "$w4"; describe "$w4"
  # ImageMagick would need tens of gigabytes for this picture; it sits this one out.
  time_runs w4-sliceva "$runs" "$clean" "$cli" split "$w4" -o "$work" --tile 512x512 --format jpg --no-html -q
  time_runs w4-vips "$runs" "$clean" vips dzsave "$w4" "$work/t" --depth one --overlap 0 --tile-size 512 --suffix '.jpg[Q=80]'
  rows+=("$(table_row "W4 40000x40000 JPEG → 512x512 JPEG (6241 tiles)" w4-sliceva w4-vips)")
  # dzsave's tiles end at 8192 pixels: no peer makes these tiles; the bound is 256 MB.
  time_runs w4e-sliceva "$runs" "$clean" "$cli" split "$w4" -o "$work" --cols 4 --rows 4 --format jpg --no-html -q
  rows+=("$(table_row "W4 the same split 4x4 (10000x10000 tiles)" w4e-sliceva none)")
fi
rm -rf "$work"

echo
echo "Medians of $runs runs on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))," \
     "$(free -g | awk '/^Mem:/ { print $2 }') GB; $(vips --version), $(convert -version | head -n 1 | cut -d' ' -f2-3)."
echo "Each cell: wall s / CPU s / peak MiB. Ratios: sliceva's wall time and peak memory over libvips's."
echo
echo "| workload | sliceva | vips dzsave | convert -crop | wall vs vips | memory vs vips |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
