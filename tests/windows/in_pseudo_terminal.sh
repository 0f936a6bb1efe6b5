#!/bin/sh
# Runs a command line inside a pseudo-terminal made by script(1): wine gives
# a program a console only on a terminal. The terminal's input is a FIFO
# that is held open for writing as well, so it never ends: script would pass
# the end of its input on to the console as a key.
set -eu
fifo=$(mktemp -u "${TMPDIR:-/tmp}/qwk-console-XXXXXX")
mkfifo "$fifo"
trap 'rm -f "$fifo"' EXIT
status=0
script -qec "stty rows 25 cols 80 2>/dev/null; exec $1" /dev/null 0<>"$fifo" || status=$?
exit "$status"
