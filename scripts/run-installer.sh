#!/usr/bin/env bash
# Builds the installer, starts the local bootstrap service (scripts/bootstrap-service.sh) and runs the
# installer against it, so it installs for real; the service stops when the installer exits.
# With a display the installer's window opens. Without one the unattended install (/quiet) runs with
# its progress on this terminal, and the script ends with what was installed where and how to see the
# window. Arguments go to the installer (e.g. /quiet, /dir=<folder>).
#
# The installer runs as a user of its own, as on a fresh machine: home, temporary, data, configuration
# and cache folders below <build folder>/installer-user (KORVANE_INSTALLER_USER_DIR names another),
# emptied at every start. So every run shows the window (or installs) anew, and the developer's own
# home, records and desktop are never touched. --real-home (before the installer's arguments) runs it
# as the current user instead: it then installs into ~/.local/share/Zentrova/Korvane, and a later
# run finds that installation, starts its launcher and ends, as on Windows.
#
# KORVANE_BUILD_DIR names a build folder that is already built (the tests use their own); nothing is
# installed or built then. KORVANE_SERVICE_DIR names the service's state folder (default
# <build folder>/bootstrap-service).
set -euo pipefail
cd "$(dirname "$0")/.."

real_home=no
if [ "${1:-}" = --real-home ]; then
    real_home=yes
    shift
fi

build=${KORVANE_BUILD_DIR:-}
if [ -z "$build" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build
    build=build
fi
build=$(realpath "$build")
installer=$build/src/KorvaneInstaller

# The service also stops by itself should this script be killed before it can stop it.
service_dir=${KORVANE_SERVICE_DIR:-$build/bootstrap-service}
service_env=$(bash scripts/bootstrap-service.sh start --dir "$service_dir" --owner-pid $$)
trap 'bash scripts/bootstrap-service.sh stop --dir "$service_dir"' EXIT
set -a
eval "$service_env"
set +a

# --- the user the installer runs as ---------------------------------------------------------------------

# Made empty for every run. A folder is emptied only when it is one of these (it holds the marker) or
# empty, so a mistyped KORVANE_INSTALLER_USER_DIR never removes anything else.
own_user() {
    local user=$1 marker=$1/.korvane-installer-user
    if [ -e "$user" ] && [ ! -e "$marker" ] && [ -n "$(ls -A "$user")" ]; then
        echo "run-installer: $user is not empty and was not made by this script; name another folder" \
            "in KORVANE_INSTALLER_USER_DIR" >&2
        exit 1
    fi
    rm -rf "$user"
    mkdir -p "$user"/{home,tmp,data,config,cache}
    : >"$marker"
    # The X server's cookie is found through HOME when XAUTHORITY is unset.
    if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
        export XAUTHORITY=$HOME/.Xauthority
    fi
    export HOME=$user/home TMPDIR=$user/tmp XDG_DATA_HOME=$user/data XDG_CONFIG_HOME=$user/config \
        XDG_CACHE_HOME=$user/cache
}

if [ "$real_home" = yes ]; then
    echo "Running the installer as $(id -un), in your own home (--real-home)."
else
    user=$(realpath -m "${KORVANE_INSTALLER_USER_DIR:-$build/installer-user}")
    own_user "$user"
    echo "Running the installer as a user of its own, with its home and folders in $user"
    echo "(emptied at every run; your own home is not touched; --real-home runs it as you)."
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    status=0
    "$installer" "$@" || status=$?
    exit "$status"
fi

# --- no display: the unattended install, then what it put where ---------------------------------------

arguments=("$@")
quiet=no
for argument in "$@"; do
    [ "${argument,,}" = /quiet ] && quiet=yes
done
[ "$quiet" = yes ] || arguments=(/quiet "${arguments[@]}")

echo "No display: running the unattended install (${arguments[*]}) against the local bootstrap service."
output=$(mktemp)
trap 'rm -f "$output"; bash scripts/bootstrap-service.sh stop --dir "$service_dir"' EXIT
status=0
"$installer" "${arguments[@]}" 2>&1 | tee "$output" || status=$?

# The folder the installer named in its own lines.
folder=$(sed -n -e 's/^Installing Korvane into //p' -e 's/^Korvane is already installed in \(.*\); .*/\1/p' "$output" | tail -n 1)
registry=${XDG_CONFIG_HOME:-$HOME/.config}/korvane-registry
firewall=${XDG_CONFIG_HOME:-$HOME/.config}/korvane-firewall/rules.json
log=${TMPDIR:-/tmp}/.korvane-installer/logs/korvane.debug.log
desktop=$(xdg-user-dir DESKTOP 2>/dev/null || echo "$HOME/Desktop")

echo
echo "== Installation folder: ${folder:-(none)}"
if [ -n "$folder" ] && [ -d "$folder" ]; then
    (cd "$folder" && find . -maxdepth 3 ! -name . | sort | head -n 40 | sed 's/^/   /')
fi
echo "== Records (the registry stand-in below $registry)"
if [ -d "$registry" ]; then
    find "$registry" -name values.json | sort | while read -r values; do
        key=${values#"$registry"/}
        key=${key%/values.json}
        echo "   ${key//\//\\}: $(tr -d '\n' <"$values" | tr -s ' ')"
    done
fi
echo "== Desktop shortcut"
shortcut=$(sed -n 's/.*Created desktop shortcut: //p' "$log" 2>/dev/null | tail -n 1)
[ -n "$shortcut" ] || shortcut=$desktop/Korvane.lnk
if [ -L "$shortcut" ]; then
    echo "   $shortcut -> $(readlink "$shortcut")"
else
    echo "   none at $shortcut"
fi
echo "== Firewall rules (the stand-in's store)"
if [ -f "$firewall" ]; then
    echo "   $(tr -d '\n' <"$firewall" | tr -s ' ')"
else
    echo "   none (they are added only by an elevated run)"
fi
echo "== Log: $log"
echo
echo "To see the installer's window, run this script where there is a display (or with DISPLAY set),"
echo "or take screenshots of every page on a virtual display: bash scripts/screenshots.sh"
if [ "$real_home" = yes ]; then
    echo "To start again from clean: rm -rf ${folder:-<the installation folder>} $registry" \
        "${firewall%/rules.json} $desktop/Korvane.lnk"
fi
exit "$status"
