#!/usr/bin/env bash
# The scene's renderer chosen before the window exists, in the real program on the virtual display:
# OpenGL as the display offers it; Qt Quick's software renderer when the driver reports OpenGL 1.1
# (Mesa's MESA_GL_VERSION_OVERRIDE) and when QT_QUICK_BACKEND=software asks for it. Each run's log
# names the renderer and why, and its welcome page is compared with the OpenGL one: the glow and
# the icons, which OpenGL draws with shaders, are drawn by the software renderer from pictures.
# A driver that passes the probe but fails the window's context: the program gives way to a new
# copy of itself on the software renderer, with no error box.
#   tst_scene_renderers.sh <installer> <korvane_screen_grab> <screen.py> <failing_gl_context library>
# The pictures are kept in $KORVANE_TEST_OUTPUT (default: a temporary folder, removed).
set -euo pipefail

installer=${1:?installer} grab=${2:?korvane_screen_grab} screen=${3:?screen.py}
failing_gl_context=${4:?failing_gl_context library}
work=$(mktemp -d)
pictures=${KORVANE_TEST_OUTPUT:-$work/pictures}
mkdir -p "$pictures"
failures=0
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The installer's window on the display whose process runs with that home folder: the process
# started, or the copy it started in its place; a window of the process given second is passed over.
window_of_user() { # home, [process to pass over]
    local window owner
    for window in $(xdotool search --onlyvisible --name "Установщик Korvane" 2>/dev/null); do
        owner=$(xdotool getwindowpid "$window" 2>/dev/null) || continue
        [ "$owner" != "${2:-}" ] || continue
        if tr '\0' '\n' <"/proc/$owner/environ" 2>/dev/null | grep -qxF "HOME=$1"; then
            echo "$window"
            return 0
        fi
    done
    return 1
}

# Starts the installer as a fresh user with the given environment, waits for its first frame and for
# the welcome page's buttons to have slid in, then keeps a picture of the window as <name>.png and
# <moments> more half a second apart as <name>-N.png. Leaves the log of the run as $log, that of an
# earlier run in the same home folder (a copy that gave way to another) as $earlier_log, the window's
# process as $window_pid, whether the started process was running when the window came as
# $started_running, and its exit status (once the window's process has been stopped) as $started_status.
# With new_copy_expected set, only a window of another process counts: a copy that gives way to a new
# one may show its own window for a moment before its graphics fail.
welcome_page() { # name, moments, environment
    local name=$1 moments=$2 home=$work/$1 window="" i logs
    shift 2
    mkdir -p "$home/tmp" "$home/config" "$home/data"
    env HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        QSG_RENDER_LOOP=basic "$@" "$installer" >"$home/output" 2>&1 &
    pid=$!
    for ((i = 0; i < 150; i++)); do
        sleep 0.2
        window=$(window_of_user "$home" "${new_copy_expected:+$pid}") && break
    done
    [ -n "$window" ] || { fail "$name: no window ($(tail -n 3 "$home/output"))"; return 1; }
    started_pid=$pid
    window_pid=$(xdotool getwindowpid "$window")
    kill -0 "$started_pid" 2>/dev/null && started_running=yes || started_running=no
    pid=$window_pid
    for ((i = 0; i < 100; i++)); do
        "$grab" "$window" "$pictures/$name.png" >/dev/null 2>&1 && [ "$(stat -c %s "$pictures/$name.png")" -gt 20000 ] && break
        sleep 0.1
    done
    sleep 2
    "$grab" "$window" "$pictures/$name.png" >/dev/null
    for ((i = 1; i <= moments; i++)); do
        sleep 0.5
        "$grab" "$window" "$pictures/$name-$i.png" >/dev/null
    done
    logs=$home/tmp/.korvane-installer/logs
    log=$(cat "$logs/korvane.debug.log")
    earlier_log=$(cat "$logs/korvane.1.debug.log" 2>/dev/null || true)
    kill "$pid"
    wait "$started_pid" 2>/dev/null && started_status=0 || started_status=$?
    pid=""
}

log_says() { # run name, expected start of the renderer line
    grep -qF "[INFO ] [Installer] Scene renderer: $2" <<<"$log" ||
        fail "$1: no \"Scene renderer: $2\" in the log: $(grep -F 'Scene renderer' <<<"$log")"
}

# The stars scroll and the glow pulses, so the OpenGL page is kept at twelve moments over one rise
# and fall of the glow, and each picture is compared with the closest. Text edges differ (the
# software renderer draws glyphs natively, OpenGL from distance fields): about 1 % of the pixels
# without a match; 2 % leaves room for that and a passing star, while a missing glow (6 %) fails.
like_opengl() {
    "$screen" compare "$pictures/$1.png" "$pictures"/opengl*.png --diff "$pictures/$1-difference.png" \
        --min-share 0.85 --max-unmatched 0.02 >"$work/compare" ||
        fail "$1: the welcome page differs from the OpenGL one: $(cat "$work/compare")"
    echo "$1 against opengl: $(cat "$work/compare")"
}

welcome_page opengl 12 && log_says opengl "OpenGL ("
welcome_page old-opengl 0 MESA_GL_VERSION_OVERRIDE=1.1 &&
    log_says old-opengl "software (OpenGL 1.1 " && like_opengl old-opengl
welcome_page asked-software 0 QT_QUICK_BACKEND=software &&
    log_says asked-software "software (QT_QUICK_BACKEND=software)" && like_opengl asked-software

# The probe's context is the first the process asks for; every later one fails.
new_copy_expected=yes welcome_page failing-window 0 LD_PRELOAD="$failing_gl_context" KORVANE_GL_CONTEXTS_ALLOWED=1 \
    ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" && {
    # The first copy waits for the new one and ends with its exit code: -1 (255 here) for a copy stopped by a
    # signal, the code of a failure that is not one of the listed ones.
    [ "$window_pid" != "$started_pid" ] && [ "$started_running" = yes ] && [ "$started_status" = 255 ] ||
        fail "failing-window: the first copy did not wait for the new one (window of $window_pid, started $started_pid, running: $started_running, ended with $started_status)"
    grep -qF "Scene renderer: OpenGL (" <<<"$earlier_log" ||
        fail "failing-window: the probe did not pass in the first copy: $(grep -F 'Scene renderer' <<<"$earlier_log")"
    grep -qF "[WARN ] [Installer] Scene renderer: the OpenGL window failed (Failed to create OpenGL context" <<<"$earlier_log" ||
        fail "failing-window: the first copy did not say why it gave way: $(tail -n 2 <<<"$earlier_log")"
    log_says failing-window "software (the OpenGL window of the previous start failed: Failed to create OpenGL context"
    like_opengl failing-window
}

[ "$failures" = 0 ] && echo "PASS" || { echo "$failures failures"; exit 1; }
