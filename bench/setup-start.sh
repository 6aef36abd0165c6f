#!/usr/bin/env bash
# Start-up benchmark of the one-file release under Wine: the time from starting the program to its
# first window (the installer window, viewable), for KorvaneInstaller.exe of the unzipped release
# and for KorvaneSetup-<version>.exe, alternating in one run at the same load, in a fresh Wine prefix
# on a virtual display of its own. The setup file is timed twice a round: cold, its kept copy below
# %TEMP% removed first (the first start after a download, which unpacks the release), and warm (a
# later start, which runs the program from that copy). Prints each round, the medians and their
# ratios (setup file / unzipped program), and the setup file's size and file count. Builds with
# scripts/build-windows.sh first (KORVANE_BENCH_REUSE=1 takes build-windows/ as it stands).
# An optional argument sets the number of rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/prepare.sh
bench_rounds setup-start.sh "${1:-}"
# The benchmark's build asks a test host; its runs never reach a service.
export KORVANE_BOOTSTRAP_HOST=${KORVANE_BOOTSTRAP_HOST:-bootstrap.korvane.test}
[ "${KORVANE_BENCH_REUSE:-}" = 1 ] || bash scripts/build-windows.sh >/dev/null
version=$(sed -n 's/^project(KorvaneInstaller VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup="$PWD/build-windows/KorvaneSetup-$version.exe"
zip="$PWD/build-windows/KorvaneInstaller-$version-win64.zip"
[ -f "$setup" ] && [ -f "$zip" ] || { echo "no $setup or $zip" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-setup.XXXXXX")
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
unzip -q "$zip" -d "$work/unzipped"
program=$(echo "$work/unzipped"/*/KorvaneInstaller.exe)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
(unset DISPLAY; wineboot -i >/dev/null 2>&1; wineserver -w)
export DISPLAY=":$(head -n 1 "$work/display")"
wineserver -p
# Where the setup file keeps its unpacked copies.
setup_copies="$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")/.korvane-setup"
window_shown() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Установщик Korvane"/ && / 400x500\+/ {print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}

# Seconds from the start of $1 to its window; the program is closed again before the next start.
first_window() {
    local started pid shown
    started=$(date +%s.%N)
    wine "$1" >/dev/null 2>&1 &
    pid=$!
    until window_shown; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 ended without its window" >&2; return 1; }
        sleep 0.02
    done
    shown=$(date +%s.%N)
    wine taskkill /im KorvaneInstaller.exe >/dev/null 2>&1 || true
    # Not `wineserver -w`: the server is kept running (-p above) and would never be waited out.
    wait "$pid" || true
    python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.2f}")' "$started" "$shown"
}

# Wine's own first start (its desktop, fonts) is not the program's: one start of each, untimed.
first_window "$program" >/dev/null && first_window "$setup" >/dev/null
echo "machine load (uptime): $(uptime)"
programs=() colds=() warms=()
for round in $(seq "$rounds"); do
    a=$(first_window "$program")
    rm -rf "$setup_copies"
    b=$(first_window "$setup")
    c=$(first_window "$setup")
    programs+=("$a")
    colds+=("$b")
    warms+=("$c")
    echo "round $round: unzipped program $a s, setup file cold $b s, warm $c s"
done
files=$(unzip -Z1 "$zip" | grep -vc '/$')
python3 - "$setup" "$files" "${programs[*]}" "${colds[*]}" "${warms[*]}" <<'PY'
import os, statistics, sys
setup, files = sys.argv[1], int(sys.argv[2])
program, cold, warm = (statistics.median(map(float, times.split())) for times in sys.argv[3:6])
print(f"setup file: {os.path.getsize(setup) / 1048576:.1f} MiB carrying {files} files")
print(f"first window, median: unzipped program {program:.2f} s, setup file warm {warm:.2f} s (ratio {warm / program:.2f}),"
      f" cold {cold:.2f} s (ratio {cold / program:.2f})")
PY
