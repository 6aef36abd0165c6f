# What the Windows program checks share: running the program and waiting for it, its window and
# screenshots, the log, Wine's registry, the local bootstrap service and a user's clicks.
# Sourced by scripts/check-windows-program.sh after it has set up the prefix and the display.

# Windows processes started in the background: their exit codes are collected by wait.
program_pid=""
start_program() {
    wine "$program" "$@" >>"$out/program.out" 2>&1 &
    program_pid=$!
}

# Waits up to $2 seconds for process $1 to end; its exit code goes into `exit_code`.
wait_exit() {
    local pid=$1 deadline=$(($(date +%s) + $2))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            exit_code="still running"
            return 1
        fi
        sleep 0.2
    done
    exit_code=0
    wait "$pid" || exit_code=$?
}

# The installer window's size on the screen: 400 x 500 at 100 % display scaling.
window_width=400
window_height=500

# The position of the viewable installer window of that size ("x y"), empty while there is none.
window_position() {
    local id geometry
    for id in $(xwininfo -root -tree 2>/dev/null |
        awk -v size=" ${window_width}x${window_height}+" '/"Установщик Korvane"/ && index($0, size) {print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        geometry=$(xwininfo -root -tree | awk -v id="$id" '$1 == id {print $NF}')
        [[ "$geometry" =~ ^\+(-?[0-9]+)\+(-?[0-9]+)$ ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" && return
    done
}

# Waits up to 60 s for the window while process $1 runs; sets `window`.
wait_window() {
    local pid=$1 deadline=$(($(date +%s) + 60))
    window=""
    while [ -z "$window" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            reason="the program ended without showing its window"
            return 1
        fi
        if [ "$(date +%s)" -ge "$deadline" ]; then
            reason="no window within 60 s"
            return 1
        fi
        sleep 0.3
        window=$(window_position)
    done
}

# Screenshot of the window into $1 as it is now.
grab_window_once() {
    local x y
    read -r x y <<<"$window"
    python3 scripts/windows/screen.py grab "$framebuffer" "$x" "$y" "$window_width" "$window_height" "$1"
}

# Screenshot of the window into $1 once two grabs half a second apart agree (the scene has
# finished loading its fonts and pictures), or after five seconds.
grab_window() {
    local target=$1
    grab_window_once "$target"
    for _ in $(seq 10); do
        sleep 0.5
        grab_window_once "$target.next"
        if cmp -s "$target" "$target.next"; then
            break
        fi
        mv "$target.next" "$target"
    done
    rm -f "$target.next"
}

# Closes the installer's windows the way the window's close button does (WM_CLOSE).
close_program() {
    wine taskkill /im KorvaneInstaller.exe >/dev/null 2>&1 || true
}

# The same window drawn by the Linux build into $2; $1 is the Windows version it simulates (empty:
# none). With $3, as many further pictures half a second apart, <$2 without .png>-N.png: moments of
# the window's animations for compare_with_linux to choose from.
linux_screenshot() {
    local simulated=$1 target=$2 moments=${3:-0} pid moment
    linux_home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-linux-user.XXXXXX")
    mkdir -p "$linux_home/tmp" "$linux_home/config"
    HOME="$linux_home" XDG_CONFIG_HOME="$linux_home/config" TMPDIR="$linux_home/tmp" \
        KORVANE_SIMULATE_WINDOWS="$simulated" "$linux_program" >"$out/linux-program.out" 2>&1 &
    pid=$!
    if wait_window "$pid" && grab_window "$target"; then
        for moment in $(seq "$moments"); do
            sleep 0.5
            grab_window_once "${target%.png}-$moment.png"
        done
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$linux_home"
}

# Compares Wine's picture $1 with the Linux build's picture $2 (the closest of its moments, when
# linux_screenshot took several). Fonts are rasterised by different engines (GDI under Wine,
# FreeType on Linux), so text edges differ; pictures and layout must not.
# $3 overrides the share of pixels allowed without a match (default 0.01).
compare_with_linux_picture() {
    local wine_name=$1 linux_name=$2 max_unmatched=${3:-0.01} result
    if ! result=$(python3 scripts/windows/screen.py compare "$out/$wine_name-wine.png" "$out/$linux_name-linux"*.png \
        --diff "$out/$wine_name-difference.png" --min-share 0.85 --max-unmatched "$max_unmatched"); then
        reason="screenshot differs from the Linux build's: $result"
        return 1
    fi
    echo "    $wine_name: $result"
}

# The same, for pictures of the same name; $2 overrides the share allowed without a match.
compare_with_linux() {
    compare_with_linux_picture "$1" "$1" "${2:-}"
}

# Compares two of Wine's pictures, $1-wine.png with $2-wine.png, the same way; $3 is the share of
# pixels allowed without a match.
compare_wine_pictures() {
    local result
    if ! result=$(python3 scripts/windows/screen.py compare "$out/$1-wine.png" "$out/$2-wine.png" \
        --diff "$out/$1-difference.png" --min-share 0.85 --max-unmatched "$3"); then
        reason="$1-wine.png differs from $2-wine.png: $result"
        return 1
    fi
    echo "    $1 against $2: $result"
}

log_has() {
    grep -qF -- "$1" "$log" 2>/dev/null || { reason="the log lacks: $1"; return 1; }
}

# --- Wine's registry ------------------------------------------------------------------------------

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane'
root_key='HKCU\Software\Zentrova\Korvane'
scheme_key='HKCU\Software\Classes\korvix'
command_key='HKCU\Software\Classes\korvix\shell\open\command'

reg_add() {
    wine reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1
}

reg_exists() {
    wine reg query "$1" >/dev/null 2>&1
}

# "name<tab>value" lines of a key's string values as `reg query` prints them.
reg_values() {
    wine reg query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^    \(.*\)    REG_SZ    \(.*\)$/\1\t\2/p'
}

reg_value_is() {
    local actual
    actual=$(reg_values "$1" | awk -F '\t' -v name="$2" '$1 == name {print $2}')
    [ "$actual" = "$3" ] || { reason="$1 $2 reads \"$actual\", expected \"$3\""; return 1; }
}

# --- the local bootstrap service and what an installation leaves ----------------------------------

custom_folder='C:\Games\Korvane'

# Schannel trusts the Windows certificate store, not a file: the service's CA goes into the
# machine's trusted roots, where it is looked for by its SHA-1 thumbprint.
trusted_roots_key='HKLM\Software\Microsoft\SystemCertificates\Root\Certificates'
import_service_ca() {
    local ca=$1 thumbprint
    wine "$out/import_root_ca.exe" "$(winepath -w "$ca")" >/dev/null 2>&1 || { reason="the CA import failed"; return 1; }
    thumbprint=$(openssl x509 -in "$ca" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
    reg_exists "$trusted_roots_key\\$thumbprint" ||
        { reason="the CA $thumbprint is not among the trusted roots"; return 1; }
}

default_folder() {
    echo "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')\Zentrova\Korvane"
}

# The local service, once per run, with the stand-in launcher as its runner and its updater (so that
# the installed Korvane.exe is a Windows program that says it was started), both signed by the
# publisher the release build names; its TLS CA and its code-signing CA among the trusted roots.
service="$out/service"
service_env=""
ensure_service() {
    [ -z "$service_env" ] || return 0
    service_env=$(bash scripts/bootstrap-service.sh start --dir "$service" --runner "$launcher" --updater "$launcher" \
        --signature publisher --owner-pid $$ 2>"$out/service.err") ||
        { reason="the local service did not start: $(tail -n 3 "$out/service.err")"; return 1; }
    local KORVANE_BOOTSTRAP_SERVICE KORVANE_EXTRA_CA_FILE
    eval "$service_env"
    import_service_ca "$KORVANE_EXTRA_CA_FILE" && import_service_ca "$service/signing/ca.pem" ||
        { service_env=""; return 1; }
    service_address=$KORVANE_BOOTSTRAP_SERVICE
}

# Serves the launcher and the updater signed as kind $1 (see scripts/bootstrap-service.sh signature).
serve_signature() {
    bash scripts/bootstrap-service.sh signature --dir "$service" "$1" >/dev/null 2>"$out/service.err" ||
        { reason="the service cannot serve $1 files: $(tail -n 3 "$out/service.err")"; return 1; }
}

# What every completed installation into folder $1 (a Windows path) leaves: the service's files in
# place, the runtime unpacked, the three records.
installed_into() {
    local folder=$1 folder_unix files="$service/files"
    folder_unix=$(winepath -u "$folder")
    cmp -s "$folder_unix/Korvane.exe" "$files/korvane-runner.exe" &&
        cmp -s "$folder_unix/Updater.exe" "$files/korvane-updater.exe" ||
        { reason="Korvane.exe or Updater.exe in $folder differ from the service's files"; return 1; }
    [ -f "$folder_unix/bootstrap/bin/java.exe" ] && [ -f "$folder_unix/bootstrap/bin/server/jvm.dll" ] ||
        { reason="the runtime package is not unpacked into $folder\bootstrap"; return 1; }
    reg_value_is "$uninstall_key" InstallLocation "$folder" &&
        reg_value_is "$uninstall_key" UninstallString "\"$folder\Korvane.exe\" --uninstall" &&
        reg_value_is "$uninstall_key" DisplayName Korvane &&
        reg_value_is "$root_key" InstallationRoot "$folder" &&
        reg_value_is "$command_key" "(Default)" "\"$folder\Korvane.exe\" --handle-url=\"%1\""
}

# A shell link at $1 (a Unix path) that names $2 as its target.
shortcut_points_at() {
    local shortcut=$1 target=$2
    [ -s "$shortcut" ] || { reason="no shortcut $shortcut"; return 1; }
    # A shell link names its target in the system code page and, with Unicode data, in UTF-16.
    python3 -c 'import sys; link = open(sys.argv[1], "rb").read(); target = sys.argv[2]
sys.exit(0 if target.encode("utf-16-le") in link or target.encode("latin-1", "replace") in link else 1)' \
        "$shortcut" "$target" ||
        { reason="the shortcut $shortcut does not point at $target"; return 1; }
}

# Records, folders and shortcuts of earlier checks gone: the next check starts on a clean machine.
forget_installation() {
    local key folder
    for key in "$uninstall_key" "$root_key" "$scheme_key"; do
        wine reg delete "$key" /f >/dev/null 2>&1 || true
    done
    for folder in "$(default_folder)" "$custom_folder"; do
        rm -rf "$(winepath -u "$folder")"
    done
    rm -f "$profile/Desktop/Korvane.lnk" "$start_menu/Korvane.lnk"
    rm -rf "$temp_folder/.korvane-installer/cache"
}

# --- the window, clicked like a user -------------------------------------------------------------

# Where the pages put what a user clicks (window coordinates).
welcome_install=(200 405)
welcome_custom=(200 457)
path_field=(120 235)
folder_button=(341 235)
page_heading=(200 40)
custom_install=(200 445)
completion_next=(200 442)
open_launcher=(200 445)
retry_button=(200 405)
firewall_skip=(200 465)

# After an install the window asks for the firewall rules and reads them back; Wine's firewall keeps
# none, so the firewall error page comes. It is skipped as a user would.
skip_firewall_error_page() {
    wait_log "Firewall rule" 30 || return 1
    grep -qF "Firewall rules could not be added for" "$log" || return 0
    sleep 2
    grab_window "$out/firewall-error-wine.png"
    press_until_logged "${firewall_skip[@]}" "User skipped firewall step."
}

click_at() {
    local x y
    read -r x y <<<"$window"
    xdotool mousemove --sync $((x + $1)) $((y + $2)) click 1
    # The pointer away again, into the screen's corner, so no hover effect is in the next picture.
    xdotool mousemove $((screen_width - 1)) $((screen_height - 1))
}

# Presses window point ($1, $2) until the log has one more line containing $3 than before (up to
# three presses, ten seconds each): on a busy machine a page may still be coming in at the first one.
press_until_logged() {
    local x=$1 y=$2 line=$3 before presses
    before=$(grep -cF -- "$line" "$log" 2>/dev/null || true)
    for presses in 1 2 3; do
        click_at "$x" "$y"
        for _ in $(seq 50); do
            [ "$(grep -cF -- "$line" "$log" 2>/dev/null || true)" -gt "${before:-0}" ] && return 0
            sleep 0.2
        done
    done
    reason="pressing ($x, $y) did not log \"$line\""
    return 1
}

# Waits up to $2 seconds for a log line containing $1.
wait_log() {
    local deadline=$(($(date +%s) + $2))
    until grep -qF -- "$1" "$log" 2>/dev/null; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            reason="no log line \"$1\" within $2 s"
            return 1
        fi
        sleep 0.3
    done
}

start_program_with_service() {
    KORVANE_BOOTSTRAP_SERVICE="$service_address" wine "$program" "$@" >>"$out/program.out" 2>&1 &
    program_pid=$!
}

# The same through the one file (KorvaneSetup-<version>.exe), which waits for the program it runs.
start_setup_with_service() {
    KORVANE_BOOTSTRAP_SERVICE="$service_address" wine "$setup" "$@" >>"$out/program.out" 2>&1 &
    program_pid=$!
}

# The copy the one file keeps holds every file of the release folder as built (files of its own
# besides, such as a check's marker, are allowed).
kept_copy_complete() {
    local differences
    [ -d "$kept_copy" ] || { reason="the one file kept no copy of the release ($kept_copy)"; return 1; }
    differences=$(diff -rq "$release_folder" "$kept_copy" 2>&1 | grep -vF "Only in $kept_copy" || true)
    [ -z "$differences" ] ||
        { reason="the kept copy is not the release folder: $(head -n 3 <<<"$differences" | tr '\n' ' ')"; return 1; }
}

# Below %TEMP%\.korvane-setup the one file left only its kept copy, complete: the folder it unpacked
# into was kept or removed, and nothing else of it is left.
setup_cleaned_up() {
    local left
    left=$(ls -A "$setup_runs" 2>/dev/null | grep -vxF "${kept_copy##*/}" || true)
    [ -z "$left" ] || { reason="the one file left a folder behind: $left"; return 1; }
    kept_copy_complete
}

# Viewable top-level windows with title $1 that are not the installer window: "id x y width height".
other_windows() {
    local title=$1 id
    xwininfo -root -tree 2>/dev/null |
        awk -v title="\"$title\"" -v size=" ${window_width}x${window_height}+" 'index($0, title) && !index($0, size) {print $1}' |
        while read -r id; do
            xwininfo -id "$id" 2>/dev/null | awk '
                /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                /Width:/ {w = $NF} /Height:/ {h = $NF} /Map State: IsViewable/ {v = 1}
                END {if (v) print x, y, w, h}' | sed "s/^/$id /"
        done
}

# Waits up to $2 seconds for a window titled $1 besides the installer's; sets `dialog`.
wait_other_window() {
    local deadline=$(($(date +%s) + $2))
    dialog=""
    while [ -z "$dialog" ]; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            reason="no window \"$1\" within $2 s"
            return 1
        fi
        sleep 0.3
        dialog=$(other_windows "$1" | sort -k4,4nr | head -n 1)
    done
}

grab_dialog() {
    local id x y w h
    read -r id x y w h <<<"$dialog"
    sleep 0.5
    python3 scripts/windows/screen.py grab "$framebuffer" "$x" "$y" "$w" "$h" "$1"
}

# The Linux build through the same clicks against the same service, for the pictures to compare
# with: the completion screen of a quick install, and the download error page.
linux_flow_screenshots() {
    local pid home
    home=$(mktemp -d "${TMPDIR:-/tmp}/korvane-linux-user.XXXXXX")
    mkdir -p "$home/tmp" "$home/config" "$home/data"
    local KORVANE_BOOTSTRAP_SERVICE KORVANE_EXTRA_CA_FILE
    eval "$service_env"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp" \
        KORVANE_BOOTSTRAP_SERVICE="$KORVANE_BOOTSTRAP_SERVICE" KORVANE_EXTRA_CA_FILE="$KORVANE_EXTRA_CA_FILE" \
        "$linux_program" >"$out/linux-program.out" 2>&1 &
    pid=$!
    local log="$home/tmp/.korvane-installer/logs/korvane.debug.log"
    wait_window "$pid" && sleep 1.5 && press_until_logged "${welcome_install[@]}" "Disk space check" &&
        wait_log "Installation finished successfully." 120 && sleep 3 &&
        grab_window "$out/completion-linux.png"
    local result=$?
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
    return $result
}

ensure_linux_completion() {
    [ -s "$out/completion-linux.png" ] || linux_flow_screenshots || { reason="the Linux build's flow: $reason"; return 1; }
}
