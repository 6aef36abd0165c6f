#!/usr/bin/env bash
# Builds the benchmarks in release mode (folder build-bench) and runs the download benchmark.
# Optional arguments: the body size in MiB (default 256) and the number of rounds (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/prepare.sh
bench_configure
cmake --build build-bench --target korvane_bench_download
build-bench/bench/korvane_bench_download "$@"
