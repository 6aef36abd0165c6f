#!/usr/bin/env bash
# Builds the benchmarks in release mode (folder build-bench) and runs the download benchmark.
# Optional arguments: the body size in MiB (default 256) and the number of rounds (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON -DKORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target korvane_bench_download
build-bench/bench/korvane_bench_download "$@"
