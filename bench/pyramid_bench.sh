#!/usr/bin/env bash
# Deep-zoom pyramids side by side in one run: sliceva-cli pyramid against libvips's
# dzsave with the same layout, tile size, overlap and quality, the two alternating run by
# run, the median of several runs (SLICEVA_BENCH_RUNS, 5 by default) of wall time, CPU
# time and peak memory. Not a test: prints a Markdown table for the README.
#   W1  the 10000x5625 JPEG of bench/workloads.sh
#   W4  the 40000x40000 JPEG of bench/workloads.sh
# Choose some with SLICEVA_BENCH_WORKLOADS="W1", layouts with SLICEVA_BENCH_LAYOUTS="dzi"; the
# layout dzi-zip writes one archive (--zip against dzsave's .zip).
source "$(dirname "$0")/common.sh"
need_packages bc libvips-tools time
[ -x "$cli" ] || { echo "build sliceva-cli first (bash scripts/build.sh)" >&2; exit 1; }
runs=${SLICEVA_BENCH_RUNS:-5}
workloads=${SLICEVA_BENCH_WORKLOADS:-W1 W4}
layouts=${SLICEVA_BENCH_LAYOUTS:-dzi iiif xyz}
mkdir -p "$out_dir"
work=$out_dir/pyramid
clean() { rm -rf "$work"; mkdir -p "$work"; }

# alternate LABEL_A LABEL_B: runs the commands in the arrays ours and theirs RUNS times
# each, one after the other, and records the medians under the two labels.
alternate() {
  local a=$1 b=$2 wa=() ca=() ma=() wb=() cb=() mb=()
  for _ in $(seq 1 "$runs"); do
    clean; time_run "$a" "${ours[@]}"
    wa+=("${wall[$a]}"); ca+=("${cpu[$a]}"); ma+=("${mem[$a]}")
    clean; time_run "$b" "${theirs[@]}"
    wb+=("${wall[$b]}"); cb+=("${cpu[$b]}"); mb+=("${mem[$b]}")
  done
  wall[$a]=$(median "${wa[@]}"); cpu[$a]=$(median "${ca[@]}"); mem[$a]=$(median "${ma[@]}")
  wall[$b]=$(median "${wb[@]}"); cpu[$b]=$(median "${cb[@]}"); mem[$b]=$(median "${mb[@]}")
}

# The same layout in libvips's words.
declare -A vips_layout=([dzi]=dz [iiif]=iiif3 [xyz]=google [dzi-zip]=dz)
declare -A tile=([dzi]=254 [iiif]=256 [xyz]=256 [dzi-zip]=254)
declare -A overlap=([dzi]=1 [iiif]=0 [xyz]=0 [dzi-zip]=1)

rows=()
for workload in $workloads; do
  case $workload in
    W1) picture=$out_dir/w1-10000x5625.jpg; scaled 10000 5625 "$picture" ;;
    W4) picture=$out_dir/w4-40000x40000.jpg; scaled 40000 40000 "$picture" ;;
    *) echo "unknown workload $workload" >&2; exit 2 ;;
  esac
  describe "$picture"
  for layout in $layouts; do
    zip=() target=$work/p
    [[ $layout == *-zip ]] && zip=(--zip) target=$work/p.zip
    ours=("$cli" pyramid "$picture" -o "$work/p" --layout "${layout%-zip}" "${zip[@]}"
          --format jpg --quality 80 -q)
    theirs=(vips dzsave "$picture" "$target" --layout "${vips_layout[$layout]}"
            --tile-size "${tile[$layout]}" --overlap "${overlap[$layout]}" --suffix '.jpg[Q=80]')
    alternate "$workload-$layout-sliceva" "$workload-$layout-vips"
    rows+=("$(table_row "$workload → $layout, ${tile[$layout]}/${overlap[$layout]}, JPEG q80" \
      "$workload-$layout-sliceva" "$workload-$layout-vips" | sed 's/ | – | / | /')")
  done
done
clean

echo
echo "| workload | sliceva (wall s / CPU s / peak MiB) | vips dzsave | wall vs vips | memory vs vips |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
