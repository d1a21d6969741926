# Shared pieces of the benchmarks: the real photograph they start from, and a timer.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$bench_dir/.." && pwd)
out_dir=${SLICEVA_BENCH_OUT:-$bench_dir/out}
cli=${SLICEVA_CLI:-$root/build/sliceva-cli}

need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    local sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# The photographs come from Plasma's wallpaper package: real camera pictures at 4K and up.
photo_sources() {
  need_packages plasma-workspace-wallpapers imagemagick libvips-tools time
  local d=/usr/share/wallpapers
  for name in Path BytheWater FallenLeaf; do
    find "$d/$name" -name '*.jpg' -size +500k 2>/dev/null | sort | tail -n 1
  done | grep .
}

# time_run LABEL COMMAND...: runs the command once, records wall, CPU and peak memory.
declare -A wall cpu mem
time_run() {
  local label=$1; shift
  local log; log=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$log" "$@" >/dev/null
  read -r e u s m < "$log"; rm -f "$log"
  wall[$label]=$e
  cpu[$label]=$(echo "$u + $s" | bc -l)
  mem[$label]=$m
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_runs LABEL RUNS CLEAN COMMAND...: runs the command RUNS times, running the shell
# text CLEAN before each run (not timed), and records the medians of wall time, CPU time
# and peak memory (the whole process tree's largest resident set, as time(1) reports it).
time_runs() {
  local label=$1 runs=$2 clean=$3; shift 3
  local walls=() cpus=() mems=()
  for _ in $(seq 1 "$runs"); do
    bash -c "$clean"
    time_run "$label" "$@"
    walls+=("${wall[$label]}"); cpus+=("${cpu[$label]}"); mems+=("${mem[$label]}")
  done
  wall[$label]=$(median "${walls[@]}")
  cpu[$label]=$(median "${cpus[@]}")
  mem[$label]=$(median "${mems[@]}")
}

# Sums wall and CPU over several time_run labels into one.
report() {
  local base=$1; shift
  printf '%-10s %10s %10s %14s %10s %10s\n' tool wall_s cpu_s peak_rss_MiB wall_x cpu_x
  for label in "$base" "$@"; do
    printf '%-10s %10.2f %10.2f %14.1f %10.2f %10.2f\n' "$label" "${wall[$label]}" "${cpu[$label]}" \
      "$(echo "${mem[$label]} / 1024" | bc -l)" \
      "$(echo "${wall[$label]} / ${wall[$base]}" | bc -l)" "$(echo "${cpu[$label]} / ${cpu[$base]}" | bc -l)"
  done
  echo "(wall_x and cpu_x: how many times sliceva's figure each tool needs)"
}

# One line of a Markdown table: workload, then for every label its median wall time, CPU
# time and peak memory, and sliceva's ratios to libvips.
table_row() {
  local workload=$1 ours=$2 vips=$3 magick=${4:-}
  local line="| $workload"
  for label in "$ours" "$vips" "$magick"; do
    if [ -n "$label" ] && [ -n "${wall[$label]:-}" ]; then
      line+=$(printf ' | %.2f / %.2f / %.0f' "${wall[$label]}" "${cpu[$label]}" "$(echo "${mem[$label]} / 1024" | bc -l)")
    else
      line+=" | –"
    fi
  done
  if [ -n "${wall[$vips]:-}" ]; then
    line+=$(printf ' | %.2fx | %.2fx |' "$(echo "${wall[$ours]} / ${wall[$vips]}" | bc -l)" \
      "$(echo "${mem[$ours]} / ${mem[$vips]}" | bc -l)")
  else
    line+=" | – | – |"
  fi
  echo "$line"
}

# The photograph of mountains from Plasma's wallpapers, 5120x2880, scaled by libvips.
photo=/usr/share/wallpapers/Altai/contents/images/5120x2880.png
scaled() {  # scaled WIDTH HEIGHT OUTPUT
  local w=$1 h=$2 target=$3
  [ -f "$target" ] && return
  need_packages plasma-workspace-wallpapers libvips-tools
  read -r sw sh < <(vipsheader -f width "$photo" | tr '\n' ' '; vipsheader -f height "$photo")
  echo "making $target (${w}x${h}) from $photo" >&2
  vips resize "$photo" "$target.tmp.jpg[Q=90]" "$(echo "$w / $sw" | bc -l)" --vscale "$(echo "$h / $sh" | bc -l)"
  mv "$target.tmp.jpg" "$target"
}
describe() { echo "$1: $(vipsheader -f width "$1")x$(vipsheader -f height "$1"), $(du -h "$1" | cut -f1)"; }
