#!/usr/bin/env bash
# Builds the Windows test program (tests/wine) with MinGW-w64 and runs it under Wine in a fresh
# 64-bit prefix: once as the new prefix comes (Windows 7), once set to Windows 8.1 for the version
# probe, then set to Windows 10 for every case. Ends with the summed "N passed, N failed".
# KORVANE_WINE_BUILD names the build folder (default build-win64); KORVANE_KEEP_WINE_PREFIX=1 keeps the
# prefix. Arguments (--only <group[.case]>) go to the program, which then runs once, set to Windows 10.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows

build="${KORVANE_WINE_BUILD:-build-win64}"
cmake -S tests/wine -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" >/dev/null
cmake --build "$build"
program="$PWD/$build/korvane_wine_tests.exe"

started=$(date +%s)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-prefix.XXXXXX")
# WINEDEBUG set by the caller is kept (say +seh,+loaddll while working on a case).
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: nothing here needs them, and they would ask through a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    # KORVANE_KEEP_WINE_PREFIX=1 keeps the prefix for a look after a failure.
    if [ "${KORVANE_KEEP_WINE_PREFIX:-}" = 1 ]; then
        echo "Wine prefix kept: $prefix"
    else
        rm -rf "$prefix"
    fi
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wineserver -w

set_windows_version() {
    wine reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1
}

passed=0
failed=0
# One run of the program; its own last line is its summary, added to the totals.
run_program() {
    local output summary
    output=$(wine "$program" "$@" 2>&1) || true
    printf '%s\n' "$output"
    summary=$(printf '%s\n' "$output" | tr -d '\r' | tail -n 1)
    if [[ "$summary" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
    else
        echo "the test program ended without its summary"
        failed=$((failed + 1))
    fi
}

if [ $# -eq 0 ]; then
    echo "== new prefix (reports Windows 7)"
    run_program --only system_probe.windows_version --expect-windows 6.1.7601
    echo "== prefix set to Windows 8.1"
    set_windows_version win81
    run_program --only system_probe.windows_version --expect-windows 6.3.9600
fi
echo "== prefix set to Windows 10"
set_windows_version win10
run_program --expect-windows 10.0.18362 "$@"

wineserver -w
echo "Wine prefix and runs: $(($(date +%s) - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
