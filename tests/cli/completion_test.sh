#!/usr/bin/env bash
# The bash completion of sliceva-cli offers every command and every flag that the
# program's own --help lists, the format names and the batch runs.
set -euo pipefail
cli=$1 completion=$2
source /usr/share/bash-completion/bash_completion
source "$completion"

# Completes the words as typed, the last being the one under the cursor.
complete_words() {
  COMP_WORDS=(sliceva-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _sliceva_cli sliceva-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

fail=0
expect() {  # expect "what" "expected words" -- words...
  local what=$1 expected=$2; shift 3
  local got; got=$(complete_words "$@" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then echo "$what: got '$got', expected '$expected'"; fail=1; fi
}

commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}' | sort | tr '\n' ' ' | sed 's/ $//')
expect "commands" "$commands" -- ""
for command in $commands; do
  prefix=(); [ "$command" = batch ] && prefix=(split)
  # Every flag of the command's help, long and short, must be offered.
  for flag in $("$cli" "$command" --help | awk '/^ +-/ {print $1}' | tr ',' '\n' | grep -E '^--?[a-zA-Z]' | sort -u); do
    got=$(complete_words "$command" "${prefix[@]}" "$flag")
    grep -qx -- "$flag" <<<"$got" || { echo "$command: flag $flag is not completed"; fail=1; }
  done
done
expect "formats" "avif bmp gif heic jpg jxl orig png tif webp" -- split a.jpg --format ""
expect "batch runs" "grid split" -- batch ""
expect "type lists" "jpg,avif jpg,bmp jpg,heic jpg,jpg jpg,jxl jpg,png jpg,tif jpg,webp" -- batch split --split-types jpg,
exit $fail
