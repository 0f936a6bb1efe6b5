#!/bin/sh
# The .exe in a console window of its own, as Explorer starts it: run by
# wine straight in a terminal (tmux), it is the only program on its console
# and waits for a key after every run. What the window shows before the
# key: the lines for standard error, below the screen where the window has
# rows to spare, on the screen under the report where it has not, and in a
# window shorter than the screen the rows around the report. And the
# system's messages, in the user's language, reach a redirected standard
# error as UTF-8.
#   own_window_test.sh EMULATOR PROGRAM MAKE_HOST
set -eu
emulator=$1
program=$2
make_host=$3
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: the windows of the program's own are not tested"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qwk-own-window-XXXXXX")
socket=qwk-own-window-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  printf 'own_window_test: %s\n' "$*" >&2
  exit 1
}

# host NAME: a sample host in a directory of that name, made read-only
# where NAME says so; the directory's path.
host() {
  mkdir "$work/$1"
  (cd "$work/$1" && $emulator "$make_host" . >/dev/null 2>&1)
  case $1 in
    read-only*) chmod a-w "$work/$1/database.cfg" ;;
    no-groups*) rm "$work/$1/dbgroup.cfg" ;;
  esac
  echo "$work/$1"
}
window() { tmux -L "$socket" capture-pane -p; }
# The number of the window's first row holding TEXT, or 0.
row_of() { window | grep -nF -- "$1" | head -n 1 | cut -d: -f1 | grep . || echo 0; }
# start ROWS DIRECTORY: the program in a window of 80 columns by ROWS, up
# to its key prompt.
start() {
  rm -f "$work/status"
  tmux -L "$socket" new-session -d -x 80 -y "$1" \
    "cd '$2' && $emulator '$program'; echo \$? >'$work/status'; sleep 600"
  tries=0
  until window | grep -qF "Hit any key to return to system"; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "no key prompt in a window of $1 rows:
$(window)"
    sleep 0.1
  done
}
# finish STATUS: a key ends the run with that exit status.
finish() {
  tmux -L "$socket" send-keys x
  tries=0
  until [ -s "$work/status" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "the key did not end the run"
    sleep 0.1
  done
  [ "$(cat "$work/status")" = "$1" ] || fail "exit status $(cat "$work/status"), not $1"
  tmux -L "$socket" kill-server
}
reason="qwkassign: database.cfg: cannot open for writing: the file is read-only"

# Rows to spare: the reason below the screen, the screen as it is.
start 30 "$(host read-only-30)"
[ "$(row_of "$reason")" -gt 25 ] || fail "the reason is not below the screen:
$(window)"
finish 75

# None to spare: on the screen, between the report and the key prompt.
start 25 "$(host read-only-25)"
report=$(row_of "Path/File access error in module FORM1")
line=$(row_of "$reason")
prompt=$(row_of "Hit any key to return to system")
[ "$report" -gt 0 ] && [ "$report" -lt "$line" ] && [ "$line" -lt "$prompt" ] ||
  fail "not the report, the reason and the prompt in turn:
$(window)"
finish 75

# A window shorter than the screen: the report, the reason and the prompt
# in sight, the banner's top rows out of it.
start 12 "$(host read-only-12)"
for text in "Path/File access error in module FORM1" "$reason" "Hit any key to return to system"; do
  [ "$(row_of "$text")" -gt 0 ] || fail "\"$text\" is not in the short window:
$(window)"
done
[ "$(row_of "Norv QWK Assignment Utility")" -eq 0 ] || fail "the short window shows the banner's top"
finish 75

# A normal run that made a missing file says so before the wait too.
start 30 "$(host no-groups)"
[ "$(row_of "qwkassign: dbgroup.cfg was not found here, so an empty one was made")" -gt 25 ] ||
  fail "the created file's line is not below the screen:
$(window)"
finish 0

# Windows' own words in Portuguese, whose "não" no ASCII has.
mkdir "$work/empty"
status=0
(cd "$work/empty" && LC_ALL=pt_BR.UTF-8 $emulator "$program" --list </dev/null >/dev/null 2>"$work/errors") ||
  status=$?
[ "$status" = 53 ] || fail "--list in an empty directory: exit status $status"
grep -q "n$(printf '\303\243')o encontrado" "$work/errors" ||
  fail "the system's message is not UTF-8: $(od -c "$work/errors" | head -n 8)"
echo "the windows of the program's own show the lines for standard error before the key wait"
