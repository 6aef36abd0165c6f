#!/usr/bin/env bash
# Installs the Debian packages the installer needs to build, run and be tested (the accessibility
# test talks to the window over AT-SPI in a session bus of its own: dbus-daemon, at-spi2-core and
# Python's AT-SPI bindings).
# --windows adds the MinGW-w64 cross compiler with its zlib, 64-bit Wine and Python (the layout and
# screenshot scripts) for the Windows test program and the Windows build of the installer, and for
# its release artifacts osslsigncode (signing), pefile (reading the version resource back) and NSIS
# (the one-file setup).
# libcurl (with the curl tool, which the benchmarks and the local service's checks use) comes from
# Debian 12's backports suite: 7.88 stalls HTTP/2 downloads with the installer's small receive buffer.
# The suite is enabled from the machine's own Debian entry, and an older libcurl is upgraded.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtdeclarative5-dev qtdeclarative5-dev-tools qtquickcontrols2-5-dev libqt5svg5-dev libqt5svg5
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
    qml-module-qtquick-templates2 qml-module-qtquick-dialogs qml-module-qtquick-layouts
    qml-module-qtqml-models2 qml-module-qt-labs-folderlistmodel qml-module-qt-labs-settings
    qml-module-qtgraphicaleffects qml-module-qttest qml-module-qtquick-controls
    libquazip1-qt5-dev libssl-dev openssl libnghttp2-dev
    xvfb xauth x11-utils xdotool libgl1-mesa-dri libglx-mesa0 libegl-mesa0
    nginx zip unzip time
    dbus-daemon at-spi2-core python3-pyatspi
)
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 python3 python3-pefile osslsigncode nsis)
fi

# From the backports suite, at this version or newer (CMakeLists.txt asks for the same).
backports_suite=bookworm-backports
curl_packages=(libcurl4-openssl-dev libcurl4 curl)
curl_minimum=8.14.0
sources_dir=/etc/apt/sources.list.d
backports_entry="$sources_dir/korvane-backports.sources"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

installed_version() {
    dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}

missing=()
for package in "${packages[@]}"; do
    [ -n "$(installed_version "$package")" ] || missing+=("$package")
done
outdated=()
for package in "${curl_packages[@]}"; do
    version=$(installed_version "$package")
    { [ -n "$version" ] && dpkg --compare-versions "$version" ge "$curl_minimum"; } || outdated+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#outdated[@]} -eq 0 ] && exit 0

# True when some binary ("deb") entry already names the backports suite, in either sources format.
backports_enabled() {
    grep -Eqs "^[[:space:]]*deb[[:space:]].*[[:space:]]$backports_suite([[:space:]]|$)" \
        /etc/apt/sources.list "$sources_dir"/*.list && return 0
    local file
    for file in "$sources_dir"/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$backports_suite" '
            function stanza_end() { if (binary && named) found = 1; binary = named = 0 }
            /^[[:space:]]*$/ { stanza_end(); next }
            tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) named = 1 }
            END { stanza_end(); exit found ? 0 : 1 }' "$file" && return 0
    done
    return 1
}

# A deb822 entry for the suite with the URIs (and key) of the machine's main Debian entry.
enable_backports() {
    local main_entry="$sources_dir/debian.sources" entry
    if [ -f "$main_entry" ]; then
        entry=$(awk -v suite="$backports_suite" '
            /^[[:space:]]*$/ { if (uris) exit; signed = ""; next }
            /^URIs:/ { uris = $0 }
            /^Signed-By:/ { signed = $0 }
            END { if (!uris) exit 1
                  print "Types: deb"; print uris; print "Suites: " suite; print "Components: main"
                  if (signed) print signed }' "$main_entry")
    else
        # The one-line format of older machines: the URI of the first "deb" line.
        entry=$(awk -v suite="$backports_suite" '
            $1 == "deb" { uri = ($2 ~ /^\[/) ? $3 : $2; print "Types: deb"; print "URIs: " uri
                          print "Suites: " suite; print "Components: main"; found = 1; exit }
            END { exit found ? 0 : 1 }' /etc/apt/sources.list)
    fi || { echo "install-deps: no Debian entry found to derive the $backports_suite entry from" >&2; exit 1; }
    printf '%s\n' "$entry" | $sudo tee "$backports_entry" >/dev/null
}

if [ ${#outdated[@]} -gt 0 ] && ! backports_enabled; then
    enable_backports
fi

$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#outdated[@]} -gt 0 ]; then
    # All three together: the curl tool and the headers require the library of their own version.
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${curl_packages[@]/%//$backports_suite}" >/dev/null
fi
