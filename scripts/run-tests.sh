#!/usr/bin/env bash
# Builds the installer and runs the whole test suite under a virtual display.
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
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "$@"
