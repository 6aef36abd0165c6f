#!/usr/bin/env bash
# Cross-builds KorvaneInstaller.exe with MinGW-w64 against the Windows dependency archive and lays
# out a release-shaped folder: build-windows/release/ (the executable, the DLLs, plugins and QML
# modules it loads, qt.conf, and KorvaneFirewall.exe, the firewall rules' elevated program).
#   bash scripts/build-windows.sh
# KORVANE_BOOTSTRAP_HOST names the bootstrap service host the release asks (CMake refuses a release
# with the default, which cannot exist; the checks name a test host and point each run elsewhere).
# KORVANE_WINDOWS_DEPS names the archive (default ../shared/windows-deps/win64.tar.xz); it is
# unpacked once into build-windows/, never into the source tree. KORVANE_WINDOWS_BUILD names another
# build folder than build-windows/.
# The same commit gives the same bytes: SOURCE_DATE_EPOCH (the last commit's time unless set) is the
# time the linker and strip write into each PE header and the date of the zip's entries.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows

archive=$(realpath "${KORVANE_WINDOWS_DEPS:-../shared/windows-deps/win64.tar.xz}")
build=$(realpath -m "${KORVANE_WINDOWS_BUILD:-build-windows}")
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
# The cross build is slow; compiler cache when there is one (a new build folder then compiles in seconds).
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
fi
deps="$build/win64"
mkdir -p "$build"
# Unpacked again whenever the archive changes.
if [ ! -f "$deps/.unpacked" ] || [ "$archive" -nt "$deps/.unpacked" ]; then
    rm -rf "$deps"
    tar -xJf "$archive" -C "$build"
    touch "$deps/.unpacked"
fi

# The release names the publisher whose signature the downloaded launcher and updater must carry.
cmake -S . -B "$build/program" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF \
    -DKORVANE_PUBLISHER_ORGANIZATION=Zentrova -DKORVANE_PUBLISHER_COMMON_NAME=Zentrova \
    ${KORVANE_BOOTSTRAP_HOST:+-DKORVANE_BOOTSTRAP_HOST="$KORVANE_BOOTSTRAP_HOST"} \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
    -DKORVANE_WINDOWS_PREFIX="$deps/qt5;$deps/curl;$deps/quazip" >/dev/null
cmake --build "$build/program"

# Only the files the program opens on some path (scripts/windows/release-files.txt):
# KORVANE_DEPLOY_EVERYTHING=1 lays out all the modules and plugins would bring, to record that list anew.
keep=(--keep scripts/windows/release-files.txt)
[ "${KORVANE_DEPLOY_EVERYTHING:-}" != 1 ] || keep=()
python3 scripts/windows/deploy.py --exe "$build/program/src/KorvaneInstaller.exe" --deps "$deps" \
    --scene qml --out "$build/release" "${keep[@]}"
# The elevated firewall step's own program beside it: it imports only system DLLs, so nothing follows it.
cp "$build/program/src/KorvaneFirewall.exe" "$build/release/"
x86_64-w64-mingw32-strip --strip-debug "$build/release/KorvaneFirewall.exe"

# The release artifact: the executable signed when a certificate is given (KORVANE_SIGN_PFX,
# KORVANE_SIGN_PASSWORD, KORVANE_SIGN_TIMESTAMP_URL; unsigned by default), then the folder zipped as
# build-windows/KorvaneInstaller-<version>-win64.zip with its .sha256, <version> being CMake's
# project version. See scripts/windows/package-release.sh.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/program/CMakeCache.txt")
bash scripts/windows/package-release.sh "$build/release" "$version" "$build"
