#!/usr/bin/env bash
# Scene benchmark. Builds the installer and the benchmark's programs in release mode (folder
# build-bench) and, on a virtual display of its own, times the first frame of the installer against a
# bare Qt Quick window of the same size in the same run (ratio), and the longest pause between frames
# during the welcome->custom-path and welcome->install page changes, pressed 3 s after the first
# frame, and the first frame on Qt Quick's software renderer against OpenGL's (bench/bench_scene.cpp).
# An optional argument sets the number of rounds (default 5); the figures are medians over the rounds.
# KORVANE_BENCH_INSTALLER=<program> times another build of the installer (for example an older one);
# KORVANE_BENCH_PRESS_AFTER_MS sets the time from the first frame to the press (default 3000).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/prepare.sh
bench_rounds run-scene.sh "${1:-}"
bench_configure
cmake --build build-bench --target KorvaneInstaller korvane_bench_scene korvane_bench_bare_window korvane_swap_probe
installer=$(realpath "${KORVANE_BENCH_INSTALLER:-build-bench/src/KorvaneInstaller}")

echo "machine load (uptime): $(uptime)"
xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/korvane_bench_scene "$installer" \
    "$PWD/build-bench/bench/korvane_bench_bare_window" "$PWD/build-bench/bench/libkorvane_swap_probe.so" "$rounds"
