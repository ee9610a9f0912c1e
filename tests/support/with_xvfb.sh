#!/bin/sh
# Runs a command on a virtual X display of its own:
#     with_xvfb.sh "-screen 0 1280x800x24 -dpi 96" command args...
# The X server picks a free display number itself and reports it (-displayfd), so two of these
# started side by side, by this suite or by another one on the machine, never take the same
# number. Clients are let in by a cookie in a private authority file, as xvfb-run does. The
# server runs with -noreset: an X server resets itself when its last client goes, and a test
# case that connects while the one before it has just closed the last connection would find no
# display.
set -eu
options="$1"
shift
scratch=$(mktemp -d)
xpid=""
cleanup() {
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
: >"$scratch/server"
: >"$scratch/client"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its file whatever display it names.
xauth -q -f "$scratch/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
mkfifo "$scratch/number"
# shellcheck disable=SC2086 # the options are words for the server
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$scratch/server" $options \
  3>"$scratch/number" >"$scratch/log" 2>&1 &
xpid=$!
number=$(head -n 1 "$scratch/number" || true)
if [ -z "$number" ]; then
  echo "with_xvfb: the X server did not start:" >&2
  cat "$scratch/log" >&2
  exit 1
fi
export XAUTHORITY="$scratch/client" DISPLAY=":$number"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
status=0
"$@" || status=$?
exit "$status"
