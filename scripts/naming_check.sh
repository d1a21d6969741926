#!/usr/bin/env bash
# Fails when a name in src/ breaks the naming convention written in .clang-tidy; prints the
# places. clang-tidy reads the compile commands of a build directory of its own, configured
# (not built) with the window so that src/app is checked too.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SLICEVA_NAMING_BUILD_DIR:-build-naming}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSLICEVA_BUILD_GUI=ON \
  -DSLICEVA_BUILD_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Headers are checked where a source file includes them; names from system and library
# headers are not ours to judge.
git ls-files -z 'src/*.cpp' |
  xargs -0 -n 8 -P "$(nproc)" clang-tidy -p "$build_dir" --quiet \
    --header-filter="^$PWD/src/" --warnings-as-errors='*' 2> >(grep -v 'warnings generated' >&2)
