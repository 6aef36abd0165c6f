#!/usr/bin/env bash
# Scene benchmark. Builds the installer and the benchmark's programs in release mode (folder
# build-bench) and, on a virtual display of its own, times the first frame of the installer against a
# bare Qt Quick window of the same size in the same run (ratio), and the longest pause between frames
# during the welcome->custom-path and welcome->install page changes, pressed 3 s after the first
# frame, and the first frame on Qt Quick's software renderer against OpenGL's (bench/bench_scene.cpp).
# Then, once, the idle cost: the CPU time and frames of 20 s untouched on the welcome, progress and
# completion pages, on OpenGL and on the software renderer, beside a bare window with one moving square
# (the ratio), and with the window minimised (bench/minimise_window.py, as a window manager does it). The completion page is reached by a quick
# install from the local bootstrap service, started here (folder build-bench/bootstrap-service).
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

# The local service for the completion page, stopped when this script ends.
service_dir=$PWD/build-bench/bootstrap-service
service_env=$(bash scripts/bootstrap-service.sh start --dir "$service_dir" --owner-pid $$)
trap 'bash scripts/bootstrap-service.sh stop --dir "$service_dir" >/dev/null 2>&1 || true' EXIT
KORVANE_BENCH_SERVICE=$(sed -n 's/^KORVANE_BOOTSTRAP_SERVICE=//p' <<<"$service_env")
KORVANE_BENCH_CA_FILE=$(sed -n 's/^KORVANE_EXTRA_CA_FILE=//p' <<<"$service_env")
KORVANE_BENCH_MINIMISE=$PWD/bench/minimise_window.py
export KORVANE_BENCH_SERVICE KORVANE_BENCH_CA_FILE KORVANE_BENCH_MINIMISE

echo "machine load (uptime): $(uptime)"
xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/korvane_bench_scene "$installer" \
    "$PWD/build-bench/bench/korvane_bench_bare_window" "$PWD/build-bench/bench/libkorvane_swap_probe.so" "$rounds"
