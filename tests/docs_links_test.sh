#!/usr/bin/env bash
# Every relative link of the README and of the documents under docs/ leads
# to a file that is there and, with a #fragment, to a heading of that file:
#   bash tests/docs_links_test.sh SOURCE
# A heading's fragment is made as the project's hosting makes it: lower
# case, only letters, digits, blanks, hyphens and underscores kept, each
# blank a hyphen.
set -euo pipefail
export LC_ALL=C
shopt -s nullglob
source=$(cd "$1" && pwd)
failed=0

# The fragments of the headings of a Markdown file, one a line, fenced code
# left out.
fragments() {
  awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

cd "$source"
for document in README.md docs/*.md; do
  here=$(dirname "$document")
  while read -r link; do
    case $link in *://* | mailto:*) continue ;; esac
    path=${link%%#*}
    fragment=
    [ "$path" != "$link" ] && fragment=${link#*#}
    target=$document
    [ -n "$path" ] && target=$here/$path
    if [ ! -f "$target" ]; then
      echo "$document: the link $link leads to no file" >&2
      failed=1
    elif [ -n "$fragment" ] && ! fragments "$target" | grep -qxF -- "$fragment"; then
      echo "$document: the link $link leads to no heading of $target" >&2
      failed=1
    fi
  done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$document" |
    grep -o '](\([^)]*\))' | sed 's/^](//; s/)$//')
done
exit "$failed"
