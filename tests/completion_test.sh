#!/usr/bin/env bash
# The bash completion of qwkassign (the file $1), as bash loads it: what it
# offers after each command line, and never a file name. What it completes
# must do what it reads as: after "--" only "/N" means anything, so only
# "/N" is offered there.
#   bash tests/completion_test.sh completion/qwkassign.bash
set -euo pipefail
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$completion" ] || { echo "no completion file: $1" >&2; exit 1; }
# A directory with a file in it, which must not be offered.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/sample"

# Each case: the command line up to the cursor, "|", what is offered.
cases=(
  "qwkassign |/N --dry-run --list --undo --help --version"
  "qwkassign --d|--dry-run"
  "qwkassign s|"
  "qwkassign /N |--dry-run"
  "qwkassign x/ny |--dry-run"
  "qwkassign --dry-run |/N --undo"
  "qwkassign --dry-run /n |"
  "qwkassign --list |/N"
  "qwkassign --list /N |"
  "qwkassign --u|--undo"
  "qwkassign --undo |--dry-run"
  "qwkassign --undo --dry-run |"
  "qwkassign --dry-run --undo |"
  "qwkassign --help |"
  "qwkassign /? |"
  "qwkassign -- |/N"
  "qwkassign -- --d|"
  "qwkassign -- --help |/N"
  "qwkassign --dry-run -- |/N"
  "qwkassign -- /N |"
)
expected="complete -F _qwkassign qwkassign"
for case in "${cases[@]}"; do expected+=$'\n'"$case"; done
got=$(cd "$dir" && bash -c '
  source "$1"
  shift
  complete -p qwkassign
  for case in "$@"; do
    line=${case%%|*}
    read -r -a COMP_WORDS <<<"$line"
    [ "${line: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _qwkassign
    echo "$line|${COMPREPLY[*]}"
  done' completion "$completion" "${cases[@]}")
if [ "$got" != "$expected" ]; then
  echo "the bash completion $completion offers (line|offered), where it should offer:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
