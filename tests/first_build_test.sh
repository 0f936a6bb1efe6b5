#!/usr/bin/env bash
# What a contributor meets on a first build, on the real source tree:
#   bash tests/first_build_test.sh configure SOURCE CMAKE COMPILER GENERATOR
#     configured where CMake finds no GoogleTest, the build stops with a
#     message that says what to install or how to build the program alone,
#     and that last way configures;
#   bash tests/first_build_test.sh package-installed SOURCE
#     with the package qwkassign installed, scripts/test and
#     scripts/test-package stop at once, before they install, build or test
#     anything, with the same line.
set -euo pipefail
what=$1
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "first build: $*" >&2
  exit 1
}

case $what in
  configure)
    cmake=$3 compiler=$4 generator=$5
    hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DQWK_GOOGLETEST_SOURCE="$scratch/no-googletest")
    if "$cmake" -S "$source" -B "$scratch/tests" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
      "${hidden[@]}" >"$scratch/out" 2>&1; then
      fail "configured without GoogleTest"
    fi
    # CMake breaks the message into lines of its own: read it as one line.
    said=$(tr -s '\n ' '  ' <"$scratch/out")
    for advice in "bash scripts/install-deps" "apt install libgtest-dev" "QWK_GOOGLETEST_SOURCE" \
      "-DQWK_BUILD_TESTS=OFF"; do
      grep -qF -- "$advice" <<<"$said" || fail "the message does not say \"$advice\": $said"
    done
    "$cmake" -S "$source" -B "$scratch/program" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
      "${hidden[@]}" -DQWK_BUILD_TESTS=OFF >"$scratch/out" 2>&1 ||
      fail "-DQWK_BUILD_TESTS=OFF does not configure: $(cat "$scratch/out")"
    ;;
  package-installed)
    # The package looks installed to dpkg-query (a test cannot install one
    # system-wide); every command that would build, install or test records
    # that it ran, and fails.
    mkdir "$scratch/bin"
    cat >"$scratch/bin/dpkg-query" <<EOF
#!/bin/sh
for argument in "\$@"; do
  [ "\$argument" = qwkassign ] && { printf 'install ok installed'; exit 0; }
done
exec $(command -v dpkg-query) "\$@"
EOF
    for command in cmake ctest apt-get sudo wine; do
      printf '#!/bin/sh\necho %s >>"%s/ran"\nexit 1\n' "$command" "$scratch" >"$scratch/bin/$command"
    done
    chmod +x "$scratch/bin"/*
    for script in test test-package; do
      status=0
      PATH=$scratch/bin:$PATH bash "$source/scripts/$script" >"$scratch/out" 2>"$scratch/errors" </dev/null ||
        status=$?
      [ ! -e "$scratch/ran" ] || fail "scripts/$script ran $(tr '\n' ' ' <"$scratch/ran")before it stopped"
      [ "$status" = 1 ] || fail "scripts/$script: exit status $status"
      [ "$(cat "$scratch/errors")" = "$script: the package qwkassign is installed already: remove it first" ] ||
        fail "scripts/$script says: $(cat "$scratch/errors")"
    done
    ;;
  *) fail "unknown case $what" ;;
esac
