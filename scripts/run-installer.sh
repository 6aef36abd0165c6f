#!/usr/bin/env bash
# Builds the installer and starts it. Without a display of its own it runs on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/src/KorvaneInstaller "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" build/src/KorvaneInstaller "$@"
