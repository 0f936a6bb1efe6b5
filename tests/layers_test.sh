#!/usr/bin/env bash
# The layer check (cmake/check_layers.cmake) on copies of src/, each changed
# in one way that breaks the layers: each copy fails with its own message,
# and the unchanged copy passes.
#   bash tests/layers_test.sh SOURCE CMAKE
set -euo pipefail
source=$(cd "$1" && pwd)
cmake=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# Runs the check on a fresh copy of src/ after each `edit` of its `file`
# (a sed script when it starts with "s/", else a line added at its end, the
# file made if there is none); `expected` is the line it must fail with, or
# "" when it must pass.
#   check WHAT EXPECTED [FILE EDIT]...
check() {
  local what=$1 expected=$2
  shift 2
  rm -rf "$scratch/src"
  cp -r "$source/src" "$scratch/src"
  while [ $# -ge 2 ]; do
    local target=$scratch/src/$1 edit=$2
    shift 2
    if [[ $edit == s/* ]]; then
      local before
      before=$(cat "$target")
      sed -i "$edit" "$target"
      if [ "$(cat "$target")" = "$before" ]; then
        echo "$what: '$edit' changes nothing in ${target#"$scratch/src/"}" >&2
        failures=$((failures + 1))
        return 0
      fi
    else
      mkdir -p "$(dirname "$target")"
      printf '%s\n' "$edit" >>"$target"
    fi
  done
  local status=0
  "$cmake" -DSOURCE_DIR="$scratch/src" -P "$source/cmake/check_layers.cmake" >"$scratch/out" 2>&1 ||
    status=$?
  # CMake breaks its messages into lines of its own: read them as one.
  local said
  said=$(tr -s '\n ' '  ' <"$scratch/out")
  if [ -z "$expected" ]; then
    [ "$status" = 0 ] && return 0
    echo "$what: the check fails: $said" >&2
  elif [ "$status" = 0 ]; then
    echo "$what: the check passes" >&2
  elif ! grep -qF -- "$expected" <<<"$said"; then
    echo "$what: the check does not say \"$expected\": $said" >&2
  else
    return 0
  fi
  failures=$((failures + 1))
}

check "the sources as they are" ""
check "an include that runs the wrong way" \
  "platform includes driver, which is declared above it" \
  platform/upward.cpp '#include "driver/run.h"'
check "a layer used but taken out of the link list" \
  "qwk_numbering includes platform but does not name qwk_platform in its target_link_libraries" \
  numbering/CMakeLists.txt "s/ qwk_platform//"
check "a layer below included but never named" \
  "qwk_recordfile includes text but does not name qwk_text in its target_link_libraries" \
  recordfile/unnamed.cpp '#include "text/cp437.h"'
check "a program's include of a layer it does not name" \
  "qwkassign includes console but does not name qwk_console in its target_link_libraries" \
  driver/main.cpp '#include "console/console.h"'
check "a layer named but never included" \
  "qwk_recordfile names qwk_text but includes nothing of text" \
  recordfile/CMakeLists.txt "target_link_libraries(qwk_recordfile PRIVATE qwk_text)"
check "a layer passed on that no public header needs" \
  "qwk_recordfile passes qwk_text on (PUBLIC) but no header of recordfile/include includes text" \
  recordfile/privately.cpp '#include "text/cp437.h"' \
  recordfile/CMakeLists.txt "target_link_libraries(qwk_recordfile PUBLIC qwk_text)"
check "a layer a public header needs, kept private" \
  "a header of recordfile/include includes text but qwk_recordfile keeps qwk_text PRIVATE" \
  recordfile/include/recordfile/publicly.h '#include "text/cp437.h"' \
  recordfile/CMakeLists.txt "target_link_libraries(qwk_recordfile PRIVATE qwk_text)"

[ "$failures" = 0 ]
