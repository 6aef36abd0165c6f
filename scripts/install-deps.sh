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
# nginx is there for its program only (the local bootstrap service runs it as the current user with a
# configuration of its own); Debian's package also starts the system's web server on port 80 and at
# every boot. So the system's nginx service is stopped and disabled whenever it still has the
# package's own configuration (as this script installed it); one that serves anything else is left
# alone. ccache makes a build in a new folder quick (the builds use it when it is there).
# Nothing is done (no apt call, no root) when everything is in place. Any failure ends with one line
# saying what failed and what to do.
set -eEuo pipefail

readonly name=install-deps

# One line naming what failed and what to do, as the last thing printed.
fail() {
    echo "$name: $*" >&2
    exit 1
}

# Anything not handled below: name the command that failed. Inside a command substitution the
# enclosing command reports it, so the line is printed once.
on_unexpected_error() {
    local status=$1 command=$2 line=$3
    [ "$BASH_SUBSHELL" -eq 0 ] || exit "$status"
    fail "'$command' failed with exit code $status (scripts/install-deps.sh line $line);" \
        "run 'bash -x scripts/install-deps.sh' to see why"
}
trap 'on_unexpected_error $? "$BASH_COMMAND" $LINENO' ERR

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtdeclarative5-dev qtdeclarative5-dev-tools qtquickcontrols2-5-dev libqt5svg5-dev libqt5svg5
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
    qml-module-qtquick-templates2 qml-module-qtquick-dialogs qml-module-qtquick-layouts
    qml-module-qtqml-models2 qml-module-qt-labs-folderlistmodel qml-module-qt-labs-settings
    qml-module-qtgraphicaleffects qml-module-qttest qml-module-qtquick-controls
    libquazip1-qt5-dev libssl-dev openssl libnghttp2-dev ca-certificates
    xvfb xauth x11-utils xdotool libgl1-mesa-dri libglx-mesa0 libegl-mesa0
    nginx zip unzip time ccache
    dbus-daemon at-spi2-core python3-pyatspi
)
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 python3 python3-pefile osslsigncode nsis)
fi

# From the backports suite, at this version or newer (CMakeLists.txt asks for the same).
main_suite=bookworm
backports_suite=bookworm-backports
curl_packages=(libcurl4-openssl-dev libcurl4 curl)
curl_minimum=8.14.0
sources_list=/etc/apt/sources.list
sources_dir=/etc/apt/sources.list.d
backports_entry="$sources_dir/korvane-backports.sources"
# A machine that is busy updating itself gets this long to finish before apt gives up.
lock_wait_seconds=300

# Empty when the package is not installed (dpkg-query fails for a package it has never seen).
installed_version() {
    dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}

missing=()
for package in "${packages[@]}"; do
    [ -n "$(installed_version "$package")" ] || missing+=("$package")
done
outdated=()
for package in "${curl_packages[@]}"; do
    version=$(installed_version "$package" || true)
    { [ -n "$version" ] && dpkg --compare-versions "$version" ge "$curl_minimum"; } || outdated+=("$package")
done
# nginx's conffile $1 as the package left it (dpkg keeps the digest of its own copy).
nginx_conffile_untouched() {
    local kept
    kept=$(dpkg-query -W -f='${Conffiles}\n' nginx-common 2>/dev/null | awk -v file="$1" '$1 == file { print $2 }')
    [ -n "$kept" ] && [ "$(md5sum <"$1" 2>/dev/null | cut -d' ' -f1)" = "$kept" ]
}

# True when the system's nginx service runs or starts at boot with nothing but the package's own
# configuration: its default site and no configuration of anyone else's.
nginx_service_to_quiet() {
    [ -n "$(installed_version nginx)" ] || return 1
    local running=no enabled=no
    [ -s /run/nginx.pid ] && running=yes
    if command -v systemctl >/dev/null; then
        systemctl is-enabled --quiet nginx 2>/dev/null && enabled=yes
    else
        compgen -G '/etc/rc[2-5].d/S*nginx' >/dev/null && enabled=yes
    fi
    [ "$running" = yes ] || [ "$enabled" = yes ] || return 1
    [ "$(ls -A /etc/nginx/sites-enabled 2>/dev/null)" = default ] \
        && ! compgen -G '/etc/nginx/conf.d/*.conf' >/dev/null \
        && nginx_conffile_untouched /etc/nginx/nginx.conf \
        && nginx_conffile_untouched /etc/nginx/sites-available/default
}

[ ${#missing[@]} -eq 0 ] && [ ${#outdated[@]} -eq 0 ] && ! nginx_service_to_quiet && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null \
        || fail "root is needed to install $((${#missing[@]} + ${#outdated[@]})) packages and to stop the" \
            "system's nginx service, and sudo is not installed; run this script as root once (or install sudo)"
    sudo=(sudo)
fi

# True when some binary ("deb") entry already names the backports suite, in either sources format.
backports_enabled() {
    grep -Eqs "^[[:space:]]*deb[[:space:]].*[[:space:]]$backports_suite([[:space:]]|$)" \
        "$sources_list" "$sources_dir"/*.list && return 0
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

# A deb822 entry for the suite with the URIs (and key) of the machine's main Debian entry: the
# deb822 file of a cloud or container image, else the first "deb" line of the main suite.
backports_entry_text() {
    local main_entry="$sources_dir/debian.sources"
    if [ -f "$main_entry" ]; then
        awk -v suite="$backports_suite" '
            /^[[:space:]]*$/ { if (uris) exit; signed = ""; next }
            /^URIs:/ { uris = $0 }
            /^Signed-By:/ { signed = $0 }
            END { if (!uris) exit 1
                  print "Types: deb"; print uris; print "Suites: " suite; print "Components: main"
                  if (signed) print signed }' "$main_entry"
    else
        awk -v main="$main_suite" -v suite="$backports_suite" '
            $1 == "deb" { i = 2; if ($i ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++
                          if ($i ~ /^\[/ || $i ~ /\]$/) i++
                          if ($(i + 1) != main) next
                          print "Types: deb"; print "URIs: " $i
                          print "Suites: " suite; print "Components: main"; found = 1; exit }
            END { exit found ? 0 : 1 }' "$sources_list" 2>/dev/null
    fi
}

enable_backports() {
    local entry
    entry=$(backports_entry_text) \
        || fail "found no Debian entry for $main_suite in $sources_dir/debian.sources or $sources_list" \
            "to add $backports_suite from; add the line 'deb <your Debian mirror> $backports_suite main'" \
            "to $sources_list and run this again"
    echo "$name: adding the $backports_suite suite ($backports_entry) for libcurl $curl_minimum or newer"
    printf '%s\n' "$entry" | "${sudo[@]}" tee "$backports_entry" >/dev/null \
        || fail "could not write $backports_entry; run this script as root or with sudo rights"
}

# Runs apt-get quietly; on failure names the command and apt's own error, with what to do about it.
run_apt() {
    local errors status=0
    errors=$(mktemp)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -qq -o DPkg::Lock::Timeout="$lock_wait_seconds" "$@" \
        >/dev/null 2>"$errors" || status=$?
    # Without apt-utils (a minimal system) debconf says so for every package set; nothing to act on.
    grep -v '^debconf: delaying package configuration' "$errors" >&2 || true
    [ "$status" -eq 0 ] && { rm -f "$errors"; return 0; }
    local reason advice
    # apt's first error, else the last thing said (sudo's refusal, for one).
    reason=$(grep -E '^(E|Err):' "$errors" | head -n 1 || true)
    [ -n "$reason" ] || reason=$(grep -v '^[[:space:]]*$' "$errors" | tail -n 1 || true)
    rm -f "$errors"
    case "$reason" in
        *"Could not get lock"* | *"is another process using it"*)
            advice="another program holds apt's lock; wait until it has finished and run this again" ;;
        *"Unable to locate package"* | *"has no installation candidate"* | *"Release '"*"' for '"*"' was not found"*)
            advice="the machine's apt sources lack it: they need Debian 12 ($main_suite, main) and $backports_suite" ;;
        *"Failed to fetch"* | *"index files failed to download"* | *"Temporary failure resolving"* \
            | *"Could not resolve"* | *"Unable to connect"*)
            advice="the package mirror could not be reached; check the network and the mirror in the apt sources" ;;
        *"not allowed"* | *"Permission denied"* | *"are you root"* | *sudo*)
            advice="run this script as root or as a user with sudo rights" ;;
        *)
            advice="see apt's message above" ;;
    esac
    local command="apt-get $*"
    [ ${#command} -le 120 ] || command="${command:0:100}..."
    fail "'$command' failed with exit code $status${reason:+ ($reason)}; $advice"
}

if [ ${#outdated[@]} -gt 0 ] && ! backports_enabled; then
    enable_backports
fi

[ ${#missing[@]} -eq 0 ] \
    || echo "$name: installing ${#missing[@]} packages with apt-get (the first time takes a few minutes): ${missing[*]}"
[ ${#outdated[@]} -eq 0 ] \
    || echo "$name: installing ${curl_packages[*]} $curl_minimum or newer from $backports_suite" \
        "(this replaces the machine's libcurl and curl for every program on it)"
if [ ${#missing[@]} -gt 0 ] || [ ${#outdated[@]} -gt 0 ]; then
    run_apt update
fi
if [ ${#missing[@]} -gt 0 ]; then
    run_apt install -y --no-install-recommends "${missing[@]}"
fi
if [ ${#outdated[@]} -gt 0 ]; then
    # All three together: the curl tool and the headers require the library of their own version.
    run_apt install -y --no-install-recommends "${curl_packages[@]/%//$backports_suite}"
fi

# Stopped now and kept from starting at boot. Without systemd running (a container, a chroot, where
# services may have been kept from starting at all) a running copy is told to quit through its pid
# file, and the boot links are disabled offline.
quiet_nginx_service() {
    echo "$name: stopping and disabling the system's nginx service (Debian's default site on port 80);" \
        "the project runs nginx's program with a configuration of its own"
    if [ -d /run/systemd/system ]; then
        "${sudo[@]}" systemctl disable --now --quiet nginx 2>/dev/null \
            || fail "could not stop and disable the nginx service; run 'systemctl disable --now nginx' as root"
        return
    fi
    if [ -s /run/nginx.pid ]; then
        "${sudo[@]}" nginx -s quit 2>/dev/null || fail "could not stop nginx; run 'nginx -s quit' as root"
    fi
    if command -v systemctl >/dev/null; then
        "${sudo[@]}" systemctl disable --quiet nginx >/dev/null 2>&1 \
            || fail "could not disable the nginx service; run 'systemctl disable nginx' as root"
    elif command -v update-rc.d >/dev/null; then
        "${sudo[@]}" update-rc.d nginx disable >/dev/null 2>&1 \
            || fail "could not disable the nginx service; run 'update-rc.d nginx disable' as root"
    fi
}
if nginx_service_to_quiet; then
    quiet_nginx_service
fi
echo "$name: done"
