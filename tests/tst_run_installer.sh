#!/usr/bin/env bash
# scripts/run-installer.sh on a machine without a display, as a newcomer on a server runs it: it
# installs unattended against the local bootstrap service for a fresh user (no desktop folder yet)
# and ends with what was installed where; run again, it reports the installation and ends.
#   tst_run_installer.sh <path of run-installer.sh> <built build folder>
set -euo pipefail

script=${1:?path of run-installer.sh}
build=$(cd "${2:?build folder}" && pwd)
work=$(mktemp -d)
failures=0
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
contains() { # what, output, expected line (exact)
    grep -qxF -- "$3" <<<"$2" || fail "$1: no line '$3' in:"$'\n'"$2"
}

export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache KORVANE_LAUNCHER_RECORD=$work/launcher-starts.log
mkdir -p "$HOME" "$TMPDIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY
export KORVANE_BUILD_DIR=$build KORVANE_SERVICE_DIR=$work/service

folder=$XDG_DATA_HOME/Zentrova/Korvane
status=0
output=$(timeout 180 bash "$script" 2>&1) || status=$?
[ "$status" = 0 ] || fail "first run: exit code $status"
contains "first run" "$output" "Korvane was installed in $folder"
contains "first run" "$output" "   ./Korvane.exe"
contains "first run" "$output" "   ./bootstrap/bin/java.exe"
grep -q '^   HKEY_CURRENT_USER\\Software\\Zentrova\\Korvane: .*"InstallationRoot"' <<<"$output" \
    || fail "first run: no installation root record in the summary"
contains "first run" "$output" "   $HOME/Desktop/Korvane.lnk -> $folder/Korvane.exe"
grep -q "bash scripts/screenshots.sh" <<<"$output" || fail "first run: no word on how to see the window"
[ "$(readlink "$HOME/Desktop/Korvane.lnk")" = "$folder/Korvane.exe" ] || fail "no desktop shortcut"
grep -q "Progress: 100%" <<<"$output" || fail "first run: no progress on the terminal"

status=0
output=$(timeout 180 bash "$script" 2>&1) || status=$?
[ "$status" = 1 ] || fail "second run: exit code $status"
grep -q "^Korvane is already installed in $folder; " <<<"$output" || fail "second run: no report of the installation"
contains "second run" "$output" "== Installation folder: $folder"
[ ! -s "$KORVANE_LAUNCHER_RECORD" ] || fail "a launcher was started"

[ "$failures" = 0 ] && echo "PASS" || { echo "$failures failures"; exit 1; }
