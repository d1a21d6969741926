#!/usr/bin/env bash
# Fails when a tracked C++ file is not laid out as .clang-format says (prints the files), or
# when a name breaks the naming convention (scripts/naming_check.sh).
# Fix the layout with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done < <(git ls-files -z '*.cpp' '*.h')
if [ "${#unformatted[@]}" -ne 0 ]; then
  printf 'not formatted by clang-format: %s\n' "${unformatted[@]}" >&2
  exit 1
fi
bash scripts/naming_check.sh
