#!/bin/bash
# Stand-in for the Korvane launcher, served by the local bootstrap service. Like the real launcher it
# keeps running after it was started; it appends one line per start to the file named by
# KORVANE_LAUNCHER_RECORD (default: korvane-launcher-starts.log in the temporary folder):
#   started pid=<its process id> <its arguments, each shell-quoted>
# KORVANE_LAUNCHER_LIFETIME sets how many seconds it runs (default 600), so a forgotten one ends.
record="${KORVANE_LAUNCHER_RECORD:-${TMPDIR:-/tmp}/korvane-launcher-starts.log}"
{
    printf 'started pid=%s' "$$"
    [ $# -eq 0 ] || printf ' %q' "$@"
    printf '\n'
} >>"$record"
echo "Korvane launcher stand-in started (process $$)${*:+ with arguments: $*}; it records its starts in $record." >&2
exec sleep "${KORVANE_LAUNCHER_LIFETIME:-600}"
exit 0
