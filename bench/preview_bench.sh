#!/usr/bin/env bash
# The window opening large pictures, under Xvfb: the time from the open to the first
# picture painted, the median repaint after one step of a grid option (of 20), the time to
# show the source's own pixels at 100 % in the bottom-right corner, and the window's peak
# memory, each with its CPU time (bench/preview_probe.cpp measures them); beside each
# JPEG, djpeg decoding it whole and at 1/8 to /dev/null. The median of several runs
# (SLICEVA_BENCH_RUNS, 3 by default). Not a test: prints a Markdown table for the README.
#   W4   the 40000x40000 JPEG of bench/workloads.sh
#   V12  a 12000x9000 JPEG
#   P20  a 20000x20000 PNG, T20 the same as a TIFF (deflate, striped), J20 as a progressive
#        JPEG; P20E the PNG as vips writes it with the photograph's EXIF, which it repeats
#        after the pixels
# Choose some with SLICEVA_BENCH_WORKLOADS="W4 V12".
source "$(dirname "$0")/common.sh"
need_packages bc time xvfb libjpeg-turbo-progs libvips-tools
probe=${SLICEVA_PROBE:-$root/build/sliceva_preview_probe}
[ -x "$probe" ] || { echo "build it first: cmake --build build --target sliceva_preview_probe" >&2; exit 1; }
runs=${SLICEVA_BENCH_RUNS:-3}
workloads=${SLICEVA_BENCH_WORKLOADS:-W4 V12 P20 P20E T20 J20}
mkdir -p "$out_dir"

# A 20000x20000 picture in another format, from the JPEG of that size.
converted() {  # converted OUTPUT VIPS_SUFFIX
  local target=$1 suffix=$2 from=$out_dir/s20-20000x20000.jpg
  [ -f "$target" ] && return
  scaled 20000 20000 "$from"
  echo "making $target from $from" >&2
  vips copy "$from" "$target.tmp$suffix"
  mv "$target.tmp${suffix%%\[*}" "$target"
}

# probe_runs LABEL PICTURE: the window's figures, medians of RUNS runs, as fig[LABEL.NAME]
# for each NAME the probe prints; and its peak memory as mem[LABEL].
declare -A fig
probe_runs() {
  local label=$1 picture=$2 log mems=() name
  declare -A seen=()
  log=$(mktemp)
  for _ in $(seq 1 "$runs"); do
    xvfb-run -a -s '-screen 0 1920x1080x24' \
      /usr/bin/time -f '%M' -o "$log.mem" "$probe" "$picture" 20 > "$log"
    while read -r name value; do seen[$name]+=" $value"; done < "$log"
    mems+=("$(tail -n 1 "$log.mem")")
  done
  rm -f "$log" "$log.mem"
  for name in "${!seen[@]}"; do
    # shellcheck disable=SC2086
    fig[$label.$name]=$(median ${seen[$name]})
  done
  mem[$label]=$(median "${mems[@]}")
}
seconds() { printf '%.2f' "$(echo "$1 / 1000" | bc -l)"; }

rows=()
for workload in $workloads; do
  case $workload in
    W4) picture=$out_dir/w4-40000x40000.jpg; scaled 40000 40000 "$picture" ;;
    V12) picture=$out_dir/v12-12000x9000.jpg; scaled 12000 9000 "$picture" ;;
    P20) picture=$out_dir/p20-20000x20000.png; converted "$picture" '.png[strip]' ;;
    P20E) picture=$out_dir/p20e-20000x20000.png; converted "$picture" .png ;;
    T20) picture=$out_dir/t20-20000x20000.tif; converted "$picture" '.tif[compression=deflate]' ;;
    J20) picture=$out_dir/j20-20000x20000.jpg; converted "$picture" '.jpg[Q=85,interlace]' ;;
    *) echo "unknown workload $workload" >&2; exit 2 ;;
  esac
  name=$(describe "$picture" | sed "s|^$out_dir/||")
  echo "$name"
  probe_runs "$workload" "$picture"
  djpeg_cells="– | –"
  if [[ $picture == *.jpg ]]; then
    time_runs "$workload-djpeg" "$runs" true djpeg -outfile /dev/null "$picture"
    time_runs "$workload-djpeg8" "$runs" true djpeg -scale 1/8 -outfile /dev/null "$picture"
    djpeg_cells=$(printf '%.2f s (%.2f) / %.0f MiB | %.2f s (%.2f)' "${wall[$workload-djpeg]}" \
      "${cpu[$workload-djpeg]}" "$(echo "${mem[$workload-djpeg]} / 1024" | bc -l)" \
      "${wall[$workload-djpeg8]}" "${cpu[$workload-djpeg8]}")
  fi
  f=$workload
  rows+=("$(printf '| %s | %s s (%s) | %.1f ms (%.1f) | %s s (%s) | %.0f MiB | %s |' \
    "$name" "$(seconds "${fig[$f.first_picture_wall_ms]}")" \
    "$(seconds "${fig[$f.first_picture_cpu_ms]}")" "${fig[$f.grid_change_median_wall_ms]}" \
    "${fig[$f.grid_change_median_window_cpu_ms]}" "$(seconds "${fig[$f.corner_100_wall_ms]}")" \
    "$(seconds "${fig[$f.corner_100_cpu_ms]}")" "$(echo "${mem[$f]} / 1024" | bc -l)" "$djpeg_cells")")
done

echo
echo "Wall time, and in brackets CPU time (the grid step: the window thread's alone)."
echo "| picture | first picture | grid step (median of 20) | 100 % at the corner | window's peak memory | djpeg whole (wall / peak) | djpeg -scale 1/8 |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
