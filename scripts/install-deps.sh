#!/usr/bin/env bash
# Installs the Debian packages the installer needs to build, run and be tested (the accessibility
# test talks to the window over AT-SPI in a session bus of its own: dbus-daemon, at-spi2-core and
# Python's AT-SPI bindings).
# --windows adds the MinGW-w64 cross compiler with its zlib, 64-bit Wine and Python (the layout and
# screenshot scripts) for the Windows test program and the Windows build of the installer, and for
# its release artifact osslsigncode (signing) and pefile (reading the version resource back).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtdeclarative5-dev qtdeclarative5-dev-tools qtquickcontrols2-5-dev libqt5svg5-dev libqt5svg5
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
    qml-module-qtquick-templates2 qml-module-qtquick-dialogs qml-module-qtquick-layouts
    qml-module-qtqml-models2 qml-module-qt-labs-folderlistmodel qml-module-qt-labs-settings
    qml-module-qtgraphicaleffects qml-module-qttest qml-module-qtquick-controls
    libquazip1-qt5-dev libcurl4-openssl-dev libssl-dev openssl curl libnghttp2-dev
    xvfb xauth x11-utils xdotool libgl1-mesa-dri libglx-mesa0 libegl-mesa0
    nginx zip unzip time
    dbus-daemon at-spi2-core python3-pyatspi
)
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 python3 python3-pefile osslsigncode)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
