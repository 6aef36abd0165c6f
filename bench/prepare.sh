# Shared start of the benchmark scripts (sourced from the repository root): the packages, and the
# release-mode build folder build-bench configured with the benchmarks.
#   bench_rounds NAME [ARG]   sets `rounds` from ARG (default 5), or ends with NAME's usage line
#   bench_configure           installs what is missing and configures build-bench
bench_rounds() {
    rounds=${2:-5}
    [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/$1 [rounds]" >&2; exit 2; }
}

bench_configure() {
    bash scripts/install-deps.sh
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON -DKORVANE_BUILD_TESTS=OFF >/dev/null
}
