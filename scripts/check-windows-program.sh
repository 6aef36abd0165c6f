#!/usr/bin/env bash
# Builds the release-shaped Windows folder (scripts/build-windows.sh) and runs the real program
# under Wine 8 in a fresh 64-bit prefix on a virtual display. The program runs from the release
# folder exactly as built.
# The checks are in tests/windows-program/: one file per check or small family of checks, run in the
# order of their names, with what they share in helpers.sh. Each file defines its checks and runs them
# through run_check.
# Prints PASS or FAIL per check and ends with "N passed, N failed"; KORVANE_WINDOWS_CHECKS="name ..."
# runs only the named checks; KORVANE_KEEP_WINE_PREFIX=1 keeps the prefix, and a WINEDEBUG of the
# caller's is kept. Screenshots, logs and the
# picture differences are kept in build-windows/checks/.
# KORVANE_RECORD_OPENED=<file> adds to that file every file of the release folder the checks open
# (scripts/windows/record_opened.py): what the release must carry.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

# The checks' build asks a test host; every run they make points at the local service instead.
export KORVANE_BOOTSTRAP_HOST=${KORVANE_BOOTSTRAP_HOST:-bootstrap.korvane.test}
started=$(date +%s)
bash scripts/build-windows.sh
built=$(date +%s)

out="$source_dir/build-windows/checks"
rm -rf "$out"
mkdir -p "$out/framebuffer"
program="$source_dir/build-windows/release/KorvaneInstaller.exe"
# The one file users run: it unpacks the release folder below %TEMP%, keeps it there and runs the
# program from it.
version=$(sed -n 's/^project(KorvaneInstaller VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup="$source_dir/build-windows/KorvaneSetup-$version.exe"
launcher="$out/stand_in_launcher.exe"
x86_64-w64-mingw32-gcc-posix -municode -mwindows -O2 -s -o "$launcher" tests/windows-program/stand_in_launcher.c
x86_64-w64-mingw32-gcc-posix -municode -O2 -s -o "$out/import_root_ca.exe" tests/windows-program/import_root_ca.c -lcrypt32
x86_64-w64-mingw32-gcc-posix -municode -mwindows -O2 -s -o "$out/keep_desktop.exe" tests/windows-program/keep_desktop.c
x86_64-w64-mingw32-gcc-posix -municode -mwindows -O2 -s -o "$out/hold_file.exe" tests/windows-program/hold_file.c
x86_64-w64-mingw32-gcc-posix -municode -O2 -s -o "$out/run_command_line.exe" tests/windows-program/run_command_line.c

# The Linux build of the same sources, for the screenshots to compare with.
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target KorvaneInstaller >/dev/null
linux_program="$source_dir/build/src/KorvaneInstaller"
linux_built=$(date +%s)

# A virtual display whose screen Xvfb keeps in a file, for the screenshots; the size of a common
# laptop's screen, on which the window must fit whole at every display scaling.
screen_width=1920
screen_height=1080
Xvfb -displayfd 3 -screen 0 "${screen_width}x${screen_height}x24" -fbdir "$out/framebuffer" -nocursor -nolisten tcp \
    3>"$out/display" 2>"$out/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
framebuffer="$out/framebuffer/Xvfb_screen0"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-program.XXXXXX")
# No Mono or Gecko installers (they would ask through a dialog), no menu entries in the home folder.
# WINEDEBUG set by the caller (say +loaddll,+seh while working on a check) is kept.
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
recorder=""
cleanup() {
    bash scripts/bootstrap-service.sh stop --dir "$out/service" >/dev/null 2>&1 || true
    wineserver -k 2>/dev/null || true
    if [ -n "$recorder" ]; then
        kill -TERM "$recorder" 2>/dev/null || true
        wait "$recorder" 2>/dev/null || true
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    # KORVANE_KEEP_WINE_PREFIX=1 keeps the prefix for a look after a failure.
    if [ "${KORVANE_KEEP_WINE_PREFIX:-}" = 1 ]; then
        echo "Wine prefix kept: $prefix"
    else
        rm -rf "$prefix"
    fi
    rm -rf "${linux_home:-}"
}
trap cleanup EXIT
# The new prefix is made without a display (nothing to show); the program runs on the virtual one.
(unset DISPLAY; wineboot -i >/dev/null 2>&1; wineserver -w)
export DISPLAY=":$(head -n 1 "$out/display")"
wineserver -p
# One desktop for the whole run (see keep_desktop.c); wineserver -k ends it. The checks begin once
# this prefix's explorer process serves it.
wine "$out/keep_desktop.exe" >/dev/null 2>&1 &
desktop_started() {
    local pid
    for pid in $(pgrep -f 'explorer.exe /desktop'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}
for _ in $(seq 60); do desktop_started && break; sleep 0.5; done
desktop_started || { echo "Wine's desktop did not start (keep_desktop.exe)" >&2; exit 1; }
sleep 1
# Wine links the user's Desktop, Documents, ... to the home folder; the program's shortcuts belong
# inside the prefix.
profile=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')")
for folder in "$profile"/*; do
    if [ -L "$folder" ]; then
        rm "$folder"
        mkdir "$folder"
    fi
done
temp_folder=$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")
start_menu="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
log_folder="$temp_folder/.korvane-installer/logs"
setup_runs="$temp_folder/.korvane-setup"
# The copy of the release folder the one file keeps there between starts: <version>-<key>, the key
# being the first 16 hex digits of the SHA-256 of the folder's sha256sum listing (sorted by path).
release_folder="$source_dir/build-windows/release"
release_key=$(cd "$release_folder" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum |
    sha256sum | cut -c1-16)
kept_copy="$setup_runs/$version-$release_key"
log="$log_folder/korvane.debug.log"
prefix_ready=$(date +%s)

if [ -n "${KORVANE_RECORD_OPENED:-}" ]; then
    rm -f "$KORVANE_RECORD_OPENED.ready"
    python3 scripts/windows/record_opened.py "$source_dir/build-windows/release" "$KORVANE_RECORD_OPENED" &
    recorder=$!
    for _ in $(seq 100); do [ -e "$KORVANE_RECORD_OPENED.ready" ] && break; sleep 0.1; done
fi

passed=0
failed=0
reason=""
run_check() {
    local name=$1
    shift
    # KORVANE_WINDOWS_CHECKS="name ..." runs only those checks (while working on one).
    if [ -n "${KORVANE_WINDOWS_CHECKS:-}" ] && ! grep -qw -- "$name" <<<"$KORVANE_WINDOWS_CHECKS"; then
        return
    fi
    reason=""
    local result=0
    "$@" || result=1
    # A check that failed half way may leave its window open; the next one starts on a clean screen.
    # (A passing check may leave its program running on purpose: the second-copy check needs it.)
    if [ "$result" != 0 ] && [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        close_program
        wait_exit "$program_pid" 30 || kill "$program_pid" 2>/dev/null || true
    fi
    # The log of the check's last run, kept for reading.
    cp "$log" "$out/$name.log" 2>/dev/null || true
    if [ "$result" = 0 ]; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name: $reason"
        failed=$((failed + 1))
    fi
}

source tests/windows-program/helpers.sh
for family in tests/windows-program/[0-9]*.sh; do
    source "$family"
done
bash scripts/bootstrap-service.sh stop --dir "$out/service" >/dev/null 2>&1 || true

finished=$(date +%s)
echo "Windows build and release folder: $((built - started)) s, Linux program: $((linux_built - built)) s," \
    "Wine prefix: $((prefix_ready - linux_built)) s, checks: $((finished - prefix_ready)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
