#!/usr/bin/env bash
# Runs a command on a private virtual display inside a session bus, as a desktop has. The X
# server picks a free display number itself, so tests starting displays at the same time do not
# race for one.
set -euo pipefail
dir=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3> "$dir/display" 2> "$dir/xvfb.log" &
xvfb=$!
read -r number < "$dir/display" || { cat "$dir/xvfb.log" >&2; exit 1; }
status=0
DISPLAY=":$number" dbus-run-session -- "$@" || status=$?
exit "$status"
