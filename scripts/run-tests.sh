#!/usr/bin/env bash
# Builds the installer and runs the whole test suite, as many tests side by side as the machine has
# processors (each on a virtual display of its own), and prints the ten slowest at the end.
# KORVANE_SANITIZE=address,undefined (or thread) builds with sanitizers in a build folder of its own;
# further arguments go to ctest (for example -L transfer).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

sanitize="${KORVANE_SANITIZE:-}"
build="build${sanitize:+-${sanitize//,/-}}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE="$sanitize" >/dev/null
cmake --build "$build"

# Qt 5's mutexes, wait conditions and event queues sit in libraries built without ThreadSanitizer, so
# their hand-overs between threads are invisible to it and every access made inside them looks racy.
# Ignore accesses made inside uninstrumented libraries (our own code is still fully checked), and
# suppress the few reports rooted in Qt's thread-pool templates (tests/sanitizers/tsan.supp says which and why).
if [ "$sanitize" = thread ]; then
    export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$PWD/tests/sanitizers/tsan.supp ${TSAN_OPTIONS:-}"
fi

# Leaks that LeakSanitizer finds inside system libraries (see the file) are not ours to fix.
if [[ "$sanitize" == *address* ]]; then
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

cd "$build"
# CTEST_PARALLEL_LEVEL=1 runs one test at a time; -j in the arguments overrides it too.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
status=0
rm -f Testing/results.xml
ctest --output-on-failure --output-junit Testing/results.xml "$@" || status=$?
if [ -s Testing/results.xml ]; then
    echo "The ten slowest tests:"
    grep -o '<testcase name="[^"]*"[^>]* time="[^"]*"' Testing/results.xml |
        sed 's/<testcase name="\([^"]*\)".* time="\([^"]*\)"/\2 \1/' | sort -rn | head -n 10 |
        awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
fi
exit "$status"
