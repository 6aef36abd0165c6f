#!/usr/bin/env bash
# Runs a test on a virtual display of its own (Xvfb, 1280x1024, 24 bits) with a temporary folder of
# its own, so that tests run side by side never share a screen, a pointer, the keyboard focus or a
# log below $TMPDIR. The server picks a free display number itself (-displayfd) and says it once it
# accepts connections, so parallel starts never race for a number and nothing waits a fixed time.
#   own_display.sh <command> [arguments...]
set -uo pipefail

work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
read -r number <"$work/display" || true
if [ -z "${number:-}" ]; then
    echo "own_display.sh: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    rm -rf "$work"
    exit 1
fi
mkdir "$work/tmp"
# The unprivileged user of the permission cases passes through to the folders a test makes below.
chmod 0711 "$work"

test_pid=""
stop() {
    [ -z "$test_pid" ] || kill -TERM "$test_pid" 2>/dev/null
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap 'stop; exit 143' TERM INT

DISPLAY=:$number TMPDIR=$work/tmp "$@" &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=""
stop
exit "$status"
