#!/usr/bin/env bash
# scripts/run-installer.sh on a machine without a display, as a newcomer on a server runs it. By
# default every run installs unattended, against the local bootstrap service, as a fresh user of its
# own (no desktop folder yet), ends with what was installed where, and leaves the caller's home,
# records and desktop untouched: run again, it installs again. With --real-home it installs as the
# caller; run again, it reports the installation and ends.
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
# The caller's own folders, file by file, to compare before and after.
caller_files() { find "$HOME" "$TMPDIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" | sort; }

export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache KORVANE_LAUNCHER_RECORD=$work/launcher-starts.log
mkdir -p "$HOME" "$TMPDIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY
export KORVANE_BUILD_DIR=$build KORVANE_SERVICE_DIR=$work/service

# A fresh installation, whoever the user is ($1: what, $2: output, $3: home, $4: data folder).
installed() {
    local folder=$4/Zentrova/Korvane
    contains "$1" "$2" "Korvane was installed in $folder"
    contains "$1" "$2" "   ./Korvane.exe"
    contains "$1" "$2" "   ./bootstrap/bin/java.exe"
    grep -q '^   HKEY_CURRENT_USER\\Software\\Zentrova\\Korvane: .*"InstallationRoot"' <<<"$2" \
        || fail "$1: no installation root record in the summary"
    contains "$1" "$2" "   $3/Desktop/Korvane.lnk -> $folder/Korvane.exe"
    grep -q "bash scripts/screenshots.sh" <<<"$2" || fail "$1: no word on how to see the window"
    [ "$(readlink "$3/Desktop/Korvane.lnk")" = "$folder/Korvane.exe" ] || fail "$1: no desktop shortcut"
    grep -q "Progress: 100%" <<<"$2" || fail "$1: no progress on the terminal"
}

# --- a user of its own, twice: both runs install ----------------------------------------------------
export KORVANE_INSTALLER_USER_DIR=$work/own-user
own=$KORVANE_INSTALLER_USER_DIR
before=$(caller_files)
for run in first second; do
    status=0
    output=$(timeout 180 bash "$script" 2>&1) || status=$?
    [ "$status" = 0 ] || fail "own user, $run run: exit code $status"
    grep -qF "with its home and folders in $own" <<<"$output" || fail "own user, $run run: its folder not named"
    installed "own user, $run run" "$output" "$own/home" "$own/data"
done
[ "$(caller_files)" = "$before" ] || fail "the caller's folders changed:"$'\n'"$(diff <(echo "$before") <(caller_files))"
# A folder the script did not make is never emptied.
mkdir -p "$work/someone-else"; touch "$work/someone-else/keep"
status=0
output=$(KORVANE_INSTALLER_USER_DIR=$work/someone-else timeout 180 bash "$script" 2>&1) || status=$?
[ "$status" != 0 ] && [ -f "$work/someone-else/keep" ] || fail "another folder was taken: exit code $status"

# --- the caller's own home: the second run finds the installation ------------------------------------
folder=$XDG_DATA_HOME/Zentrova/Korvane
status=0
output=$(timeout 180 bash "$script" --real-home 2>&1) || status=$?
[ "$status" = 0 ] || fail "real home, first run: exit code $status"
installed "real home, first run" "$output" "$HOME" "$XDG_DATA_HOME"

status=0
output=$(timeout 180 bash "$script" --real-home 2>&1) || status=$?
[ "$status" = 1 ] || fail "real home, second run: exit code $status"
grep -q "^Korvane is already installed in $folder; " <<<"$output" || fail "second run: no report of the installation"
contains "real home, second run" "$output" "== Installation folder: $folder"
[ ! -s "$KORVANE_LAUNCHER_RECORD" ] || fail "a launcher was started"

[ "$failures" = 0 ] && echo "PASS" || { echo "$failures failures"; exit 1; }
