#!/usr/bin/env bash
# Builds the installer, starts the local bootstrap service (scripts/bootstrap-service.sh) and opens the
# installer against it, so it installs for real; the service stops when the installer exits. Without a
# display of its own the installer runs on a virtual one. Arguments go to the installer (e.g. /quiet).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

# The service also stops by itself should this script be killed before it can stop it.
service_dir=build/bootstrap-service
service_env=$(bash scripts/bootstrap-service.sh start --dir "$service_dir" --owner-pid $$)
trap 'bash scripts/bootstrap-service.sh stop --dir "$service_dir"' EXIT
set -a
eval "$service_env"
set +a

status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    build/src/KorvaneInstaller "$@" || status=$?
else
    xvfb-run -a -s "-screen 0 1280x1024x24" build/src/KorvaneInstaller "$@" || status=$?
fi
exit "$status"
