#!/usr/bin/env bash
# Runs the real installer on a virtual display, drives it with the pointer and the keyboard, and
# saves screenshots of its pages and states as PNG files (400 x 500, the window's client area). The
# shots 30 and on show the focus mark: the pages used from the keyboard only.
#
#   bash scripts/screenshots.sh [output folder]      (default: build/screenshots)
#
# Every run uses a user of its own (home, temporary and configuration folders in a fresh temporary
# folder), so it never touches the real user's files or records.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$(realpath -m "${1:-build/screenshots}")"

if [ "${KORVANE_SCREENSHOT_DISPLAY:-}" != 1 ]; then
    bash scripts/install-deps.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target KorvaneInstaller korvane_screen_grab
    # A display of our own, without a window manager: the window's client area is what is shot.
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env KORVANE_SCREENSHOT_DISPLAY=1 bash "$0" "$out"
fi

installer="$root/build/src/KorvaneInstaller"
grab="$root/build/tests/helpers/korvane_screen_grab"
mkdir -p "$out"
user="$(mktemp -d)"
pid=""
service_dir="$(mktemp -d)"
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    bash "$root/scripts/bootstrap-service.sh" stop --dir "$service_dir" >/dev/null 2>&1 || true
    rm -rf "$user" "$service_dir"
}
trap cleanup EXIT

# A fresh user: empty folders (with a desktop for the shortcut).
fresh_user() {
    stop_installer
    rm -rf "$user"; mkdir -p "$user"/{home/Desktop,tmp,data,config,cache,runtime,cwd}; chmod 700 "$user/runtime"
}

# Starts a fresh installer as a fresh user and waits for its window.
start_installer() {
    fresh_user
    launch_installer "$@"
}

# Starts the installer as the current user (environment additions as arguments) and waits for it.
launch_installer() {
    (cd "$user/cwd" && exec env HOME="$user/home" TMPDIR="$user/tmp" XDG_DATA_HOME="$user/data" \
        XDG_CONFIG_HOME="$user/config" XDG_CACHE_HOME="$user/cache" XDG_RUNTIME_DIR="$user/runtime" \
        QSG_RENDER_LOOP=basic "$@" "$installer" >"$out/installer-output.txt" 2>&1) &
    pid=$!
    window="$(xdotool search --sync --onlyvisible --name 'Установщик Korvane' | head -n1)"
    eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
    xdotool mousemove 1000 900   # the pointer away from the window
    wait_for_first_frame
}

# A virtual display has no vertical sync, so the threaded render loop would run the animations by an
# assumed 60 Hz frame clock, faster than real time: QSG_RENDER_LOOP=basic above keeps them on the
# clock. The first frame takes a moment (shaders are compiled): shots are timed from it.
wait_for_first_frame() {
    local probe="$user/probe.png"
    for _ in $(seq 100); do
        if "$grab" "$window" "$probe" && [ "$(stat -c %s "$probe")" -gt 20000 ]; then
            return
        fi
        sleep 0.05
    done
    echo "the window shows nothing" >&2
    exit 1
}

stop_installer() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
    fi
}

# Points at / presses window coordinates.
point() { xdotool mousemove --sync $((X + $1)) $((Y + $2)); }
press() { point "$1" "$2"; xdotool click 1; }
shot() {
    "$grab" "$window" "$out/$1.png"
    echo "$out/$1.png"
}
log_file() { echo "$user/tmp/.korvane-installer/logs/korvane.debug.log"; }
# Waits up to $2 seconds for a log line containing $1 (at least $3 of them).
wait_for_log() {
    for _ in $(seq $(($2 * 10))); do
        [ "$(grep -cF -- "$1" "$(log_file)" 2>/dev/null)" -ge "${3:-1}" ] && return 0
        sleep 0.1
    done
    echo "no log line '$1' within $2 s" >&2
    return 1
}

# Welcome page, then its hovered buttons.
start_installer
sleep 1.5; shot 02-welcome
point 200 405; sleep 0.5; shot 03-welcome-install-hovered
point 200 457; sleep 0.5; shot 04-welcome-settings-hovered

# Custom-path page: the change of page half way, then the default path (valid).
press 200 457; sleep 0.12; shot 05-custom-path-transition
sleep 1.5; shot 06-custom-path-valid
point 120 235; sleep 0.4; shot 07-custom-path-hovered
point 341 235; sleep 0.4; shot 08-custom-path-folder-button-hovered
press 120 235; sleep 0.4; point 200 130; sleep 0.4; shot 09-custom-path-editing

# Each error box, from typed paths.
xdotool key --clearmodifiers ctrl+a; xdotool type --delay 15 "/usr/games"; sleep 0.5
shot 10-custom-path-system-folder
xdotool key --clearmodifiers ctrl+a; xdotool type --delay 15 "/tmp/Games?"; sleep 0.5
shot 11-custom-path-invalid-characters
press 200 40; sleep 0.4; shot 12-custom-path-invalid-characters-idle

# Back to the welcome page: half way, its buttons sliding in, the glow and the stars fading in.
press 63 45; sleep 0.12; shot 01-back-to-welcome-mid-animation

# Too little space: the engine's free-space check is told so for this run.
start_installer KORVANE_SIMULATE_FREE_BYTES=1048576
press 200 457; sleep 1.5; shot 14-custom-path-too-little-space
stop_installer

# --- Progress, completion and error pages, against the local bootstrap service (large files, so the
# progress can be caught half way).
service() { bash "$root/scripts/bootstrap-service.sh" "$1" --dir "$service_dir" "${@:2}"; }
set -a
eval "$(service start --size bench --owner-pid $$ 2>/dev/null)"
set +a

# The service unreachable: the install page at 0 %, then the download error pages; with the service
# back, the retry resumes: the disc half way, at 100 % with the tick, then the white completion screen.
service stop
start_installer
sleep 1.5
press 200 405; sleep 1.2; shot 15-install-0-percent
wait_for_log "Task failed" 120 3; sleep 1.5; shot 16-download-error-page
service start >/dev/null 2>&1
burst="$user/burst"; mkdir -p "$burst"
press 200 405
best=""; best_distance=1000; frame=0
while ! grep -qF "Installation finished successfully." "$(log_file)" && [ $frame -lt 400 ]; do
    frame=$((frame + 1))
    percent=$("$grab" "$window" "$burst/$frame.png" --progress)
    distance=$(( percent > 50 ? percent - 50 : 50 - percent ))
    if [ "$distance" -lt "$best_distance" ]; then best="$burst/$frame.png"; best_distance=$distance; fi
done
shot 18-install-100-percent
[ -n "$best" ] && cp "$best" "$out/17-install-about-50-percent.png" && echo "$out/17-install-about-50-percent.png"
sleep 2.5; shot 19-completion-quick

# A custom install into a folder of the user's: the shortcut choice, a switch turned on, then Next.
start_installer
sleep 1.5
press 200 457; sleep 1.5
press 120 235; xdotool key --clearmodifiers ctrl+a; xdotool type --delay 10 "$user/home/Games"
press 200 40; sleep 0.3; press 200 445
wait_for_log "Registered 'Korvane' for current user" 120
sleep 2.5; shot 20-completion-custom-choice
press 64 322; sleep 0.5; shot 21-completion-custom-start-menu-on
press 200 442; sleep 1.2; shot 22-completion-custom-open-launcher

# Too little free space: the install page for 700 ms, then the storage error page.
start_installer KORVANE_SIMULATE_FREE_BYTES=1048576
sleep 1.5
press 200 405; sleep 2; shot 23-storage-error-page

# The firewall step failing: its rule store cannot be opened (a file stands where its folder goes).
# Only the super-user reaches the rules directly; other users start the elevated copy instead.
if [ "$(id -u)" = 0 ]; then
    fresh_user
    touch "$user/config/korvane-firewall"
    launch_installer
    sleep 1.5
    press 200 405
    wait_for_log "Installation finished successfully." 120; sleep 2.5; shot 24-firewall-error-page
    press 200 457; sleep 1; shot 25-after-firewall-skip
fi
stop_installer

# --- The focus mark: the pages used from the keyboard only. The keys go to the window that has the
# input focus (there is no window manager to give it), so the window is given it first; the pointer
# stays away from the window.
key() { xdotool key --clearmodifiers "$@"; }
start_keyboard_installer() {
    start_installer "$@"
    xdotool windowfocus --sync "$window"
    sleep 1.5
}

start_keyboard_installer
key Tab; sleep 0.3; shot 30-keys-welcome-settings-focused
key shift+Tab; sleep 0.3; shot 31-keys-welcome-install-focused
key Tab Return; sleep 1.5
key Tab; sleep 0.4; shot 32-keys-custom-path-back-focused
key Tab; sleep 0.4; shot 33-keys-custom-path-field-focused
key Tab; sleep 0.4; shot 34-keys-custom-path-folder-button-focused
key Tab; sleep 0.4; shot 35-keys-custom-path-install-focused
# A custom install into a folder of the user's, typed into the field.
key shift+Tab shift+Tab ctrl+a; xdotool type --delay 10 "$user/home/Games"; key Tab Tab Return
wait_for_log "Registered 'Korvane' for current user" 120
sleep 2.5
key Tab; sleep 0.4; shot 36-keys-completion-desktop-switch-focused
key Tab space; sleep 0.5; shot 37-keys-completion-start-menu-switch-on-focused
key Tab; sleep 0.4; shot 38-keys-completion-next-focused
key Return; sleep 1.2; key Tab; sleep 0.4; shot 39-keys-completion-open-launcher-focused

# The download error page: a damaged package, refused by its digest.
service fault corrupt-file package
start_keyboard_installer
key Return
wait_for_log "MD5 mismatch" 120; sleep 1.5
key Tab; sleep 0.4; shot 40-keys-download-error-proxy-settings-focused
key shift+Tab; sleep 0.4; shot 41-keys-download-error-retry-focused
service fault none
stop_installer

echo "screenshots in $out"
