#!/usr/bin/env bash
# Builds the release-shaped Windows folder (scripts/build-windows.sh) and runs the real program
# under Wine 8 in a fresh 64-bit prefix on a virtual display:
#   - the elevated firewall mode's argument table: exit codes, its warning, no log folder;
#   - the version gate: Windows 7 shows the unsupported-version window, Windows 10 the installer
#     window, each screenshot compared with the Linux build's;
#   - a second copy exits 0 while the first runs;
#   - the existing-installation check against records written into Wine's registry;
#   - an unattended install (/quiet) against the local bootstrap service over Schannel, with the
#     service's CA among the prefix's trusted roots: files, records, desktop shortcut.
# The program runs from the release folder exactly as built.
# Prints PASS or FAIL per check and ends with "N passed, N failed"; KORVANE_WINDOWS_CHECKS="name ..."
# runs only the named checks. Screenshots, logs and the
# picture differences are kept in build-windows/checks/.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

started=$(date +%s)
bash scripts/build-windows.sh
built=$(date +%s)

out="$source_dir/build-windows/checks"
rm -rf "$out"
mkdir -p "$out/framebuffer"
program="$source_dir/build-windows/release/KorvaneInstaller.exe"
launcher="$out/stand_in_launcher.exe"
x86_64-w64-mingw32-gcc-posix -municode -mwindows -O2 -s -o "$launcher" tests/windows-program/stand_in_launcher.c
x86_64-w64-mingw32-gcc-posix -municode -O2 -s -o "$out/import_root_ca.exe" tests/windows-program/import_root_ca.c -lcrypt32
x86_64-w64-mingw32-gcc-posix -municode -mwindows -O2 -s -o "$out/keep_desktop.exe" tests/windows-program/keep_desktop.c

# The Linux build of the same sources, for the screenshots to compare with.
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target KorvaneInstaller >/dev/null
linux_program="$source_dir/build/src/KorvaneInstaller"
linux_built=$(date +%s)

# A virtual display whose screen Xvfb keeps in a file, for the screenshots.
Xvfb -displayfd 3 -screen 0 1024x768x24 -fbdir "$out/framebuffer" -nocursor -nolisten tcp \
    3>"$out/display" 2>"$out/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
framebuffer="$out/framebuffer/Xvfb_screen0"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-program.XXXXXX")
# No Mono or Gecko installers (they would ask through a dialog), no menu entries in the home folder.
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
cleanup() {
    bash scripts/bootstrap-service.sh stop --dir "$out/service" >/dev/null 2>&1 || true
    wineserver -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$prefix" "${linux_home:-}"
}
trap cleanup EXIT
# The new prefix is made without a display (nothing to show); the program runs on the virtual one.
(unset DISPLAY; wineboot -i >/dev/null 2>&1; wineserver -w)
export DISPLAY=":$(head -n 1 "$out/display")"
wineserver -p
# One desktop for the whole run (see keep_desktop.c); wineserver -k ends it. The checks begin once
# this prefix's explorer process serves it.
wine "$out/keep_desktop.exe" >/dev/null 2>&1 &
desktop_started() {
    local pid
    for pid in $(pgrep -f 'explorer.exe /desktop'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}
for _ in $(seq 60); do desktop_started && break; sleep 0.5; done
desktop_started || { echo "Wine's desktop did not start (keep_desktop.exe)" >&2; exit 1; }
sleep 1
# Wine links the user's Desktop, Documents, ... to the home folder; the program's shortcuts belong
# inside the prefix.
profile=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')")
for folder in "$profile"/*; do
    if [ -L "$folder" ]; then
        rm "$folder"
        mkdir "$folder"
    fi
done
temp_folder=$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")
start_menu="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
custom_folder='C:\Games\Korvane' 
log_folder="$temp_folder/.korvane-installer/logs"
log="$log_folder/korvane.debug.log"
prefix_ready=$(date +%s)

passed=0
failed=0
reason=""
run_check() {
    local name=$1
    shift
    # KORVANE_WINDOWS_CHECKS="name ..." runs only those checks (while working on one).
    if [ -n "${KORVANE_WINDOWS_CHECKS:-}" ] && ! grep -qw -- "$name" <<<"$KORVANE_WINDOWS_CHECKS"; then
        return
    fi
    reason=""
    local result=0
    "$@" || result=1
    # A check that failed half way may leave its window open; the next one starts on a clean screen.
    # (A passing check may leave its program running on purpose: the second-copy check needs it.)
    if [ "$result" != 0 ] && [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        close_program
        wait_exit "$program_pid" 30 || kill "$program_pid" 2>/dev/null || true
    fi
    # The log of the check's last run, kept for reading.
    cp "$log" "$out/$name.log" 2>/dev/null || true
    if [ "$result" = 0 ]; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name: $reason"
        failed=$((failed + 1))
    fi
}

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

# The position of the viewable 400 x 500 installer window ("x y"), empty while there is none.
window_position() {
    local id geometry
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Установщик Korvane"/ && / 400x500\+/ {print $1}'); do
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
    python3 scripts/windows/screen.py grab "$framebuffer" "$x" "$y" 400 500 "$1"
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

log_has() {
    grep -qF -- "$1" "$log" 2>/dev/null || { reason="the log lacks: $1"; return 1; }
}

# --- the elevated firewall mode ---------------------------------------------------------------

# Expected exit code, whether the missing-parameter warning is expected, then the arguments.
firewall_case() {
    local expected=$1 warning=$2 code=0 output
    shift 2
    output=$(WINEDEBUG=-all,warn+seh wine "$program" "$@" 2>&1) || code=$?
    if [ "$code" != "$expected" ]; then
        reason="exit code $code for ($*), expected $expected"
        return 1
    fi
    # A windowless program's warnings go to the debugger channel, which Wine shows under "seh".
    if grep -q 'Missing parameters for firewall rule.' <<<"$output"; then
        [ "$warning" = yes ] || { reason="warning for ($*)"; return 1; }
    else
        [ "$warning" = no ] || { reason="no missing-parameter warning for ($*)"; return 1; }
    fi
}

check_firewall_mode() {
    local java='C:\Apps\Korvane\bootstrap\bin\java.exe'
    firewall_case 1 yes --add-firewall-rules &&
        firewall_case 1 yes --add-firewall-rules --exe "$java" &&
        firewall_case 1 yes --add-firewall-rules --name Korvane --exe &&
        firewall_case 1 yes --add-firewall-rules --exe '""' --name Korvane &&
        firewall_case 1 yes --add-firewall-rules --exe "" --name Korvane &&
        firewall_case 0 no --add-firewall-rules --exe "$java" --name Korvane &&
        firewall_case 0 no --name Korvane --unrelated --exe 'C:\Program Files\Korvane\java.exe' --add-firewall-rules ||
        return 1
    if [ -e "$log_folder" ]; then
        reason="the elevated mode made the log folder $log_folder"
        return 1
    fi
}

# --- the version gate, the second copy --------------------------------------------------------

set_windows_version() {
    wine reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1
}

check_unsupported_window() {
    start_program
    wait_window "$program_pid" || return 1
    grab_window "$out/unsupported-wine.png"
    close_program
    wait_exit "$program_pid" 30
    [ "$exit_code" = 0 ] || { reason="exit code $exit_code after closing the window, expected 0"; return 1; }
    log_has "[ERROR] [Installer] Windows version is older than Windows 10 1803." &&
        log_has "[INFO ] [WinManager] Detected OS: Windows 6.1 build 7601" &&
        log_has "[INFO ] [WinManager] Running on x86_64 machine" || return 1
    linux_screenshot 6.1.7601 "$out/unsupported-linux.png" || return 1
    compare_with_linux unsupported
}

# Leaves the first copy running for the second-copy check.
check_installer_window() {
    # The Linux window first: the Wine one stays open for the second-copy check, and where the two
    # overlap on the screen one would hide part of the other. The glow at the bottom rises and falls
    # in six seconds, so the Linux window is kept at twelve moments over one rise and fall, and each
    # Wine picture is compared with the moment closest to it.
    linux_screenshot "" "$out/installer-linux.png" 12 || return 1
    start_program
    first_pid=$program_pid
    wait_window "$first_pid" || return 1
    log_has "[INFO ] [WinManager] Detected OS: Windows 10 build 18362" || return 1
    if grep -qF "[ERROR]" "$log"; then
        reason="error lines in the log: $(grep -F '[ERROR]' "$log" | head -n 3)"
        return 1
    fi
    # The installer window's stars scroll without end, and no two pictures show them at the same
    # place: against the closest moment they leave 0.2 to 0.7 % of the pixels without a match.
    # 1 % leaves room for that, while a missing title (2 %) or button (5 %) fails; the logo alone
    # (0.8 %) is below what the stars let this comparison tell apart.
    # A grab can catch large stars passing, so up to three grabs a few seconds apart are compared;
    # anything missing from the window fails all of them.
    local grabs
    for grabs in 1 2 3; do
        grab_window "$out/installer-wine.png"
        compare_with_linux installer && return 0
        echo "    installer, grab $grabs: $reason"
        sleep 3
    done
    return 1
}

check_second_copy() {
    local before code=0
    [ -n "${first_pid:-}" ] && kill -0 "$first_pid" 2>/dev/null || { reason="the first copy is not running"; return 1; }
    before=$(md5sum <"$log")
    timeout 60 wine "$program" >>"$out/program.out" 2>&1 || code=$?
    [ "$code" = 0 ] || { reason="the second copy ended with $code, expected 0"; return 1; }
    [ "$(md5sum <"$log")" = "$before" ] || { reason="the second copy changed the log"; return 1; }
    [ -n "$(window_position)" ] || { reason="the first copy's window is gone"; return 1; }
    close_program
    wait_exit "$first_pid" 30
    [ "$exit_code" = 0 ] || { reason="the first copy ended with $exit_code after closing, expected 0"; return 1; }
}

# --- the existing-installation check ----------------------------------------------------------

install_folder='C:\Apps\Korvane'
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

# An installation as the installer leaves it: folder, launcher stand-in, the three records.
# $1 is the installation root to record (normally the folder itself).
lay_out_installation() {
    local root=$1 folder
    folder=$(winepath -u "$install_folder")
    rm -rf "$folder"
    mkdir -p "$folder/bootstrap/bin"
    cp "$launcher" "$folder/Korvane.exe"
    cp "$launcher" "$folder/Updater.exe"
    reg_add "$uninstall_key" DisplayName Korvane &&
        reg_add "$uninstall_key" Publisher Zentrova &&
        reg_add "$uninstall_key" InstallLocation "$install_folder" &&
        reg_add "$uninstall_key" UninstallString "\"$install_folder\\Korvane.exe\" --uninstall" &&
        reg_add "$root_key" InstallationRoot "$root" &&
        reg_add "$scheme_key" "URL Protocol" "" &&
        wine reg add "$scheme_key" /ve /d "URL:Korvane Protocol" /f >/dev/null 2>&1 &&
        wine reg add "$command_key" /ve /d "\"$install_folder\\Korvane.exe\" --handle-url=\"%1\"" /f >/dev/null 2>&1
}

records_gone() {
    local key
    for key in "$uninstall_key" "$root_key" "$scheme_key"; do
        if reg_exists "$key"; then
            reason="$key is still there"
            return 1
        fi
    done
    if [ -e "$(winepath -u "$install_folder")" ]; then
        reason="the installation folder is still there"
        return 1
    fi
}

# Runs the program on records that must end the run: exit code 1, no window.
run_ending_start() {
    start_program
    wait_exit "$program_pid" 60
    [ "$exit_code" = 1 ] || { reason="exit code $exit_code, expected 1"; return 1; }
}

# Runs the program on records that must be wiped: the installer window opens, closing gives 0.
run_opening_start() {
    start_program
    wait_window "$program_pid" || return 1
    close_program
    wait_exit "$program_pid" 30
    [ "$exit_code" = 0 ] || { reason="exit code $exit_code after closing the window, expected 0"; return 1; }
}

check_launcher_started() {
    local marker
    lay_out_installation "$install_folder" || { reason="could not write the records"; return 1; }
    run_ending_start || return 1
    marker="$(winepath -u "$install_folder")/started.txt"
    for _ in $(seq 50); do [ -e "$marker" ] && break; sleep 0.2; done
    [ -e "$marker" ] || { reason="the launcher did not run"; return 1; }
    log_has "[INFO ] [Installer] Launcher started." && reg_exists "$uninstall_key" ||
        { reason="${reason:-the records are gone}"; return 1; }
}

check_scheme_registered_again() {
    local command
    lay_out_installation "$install_folder" && wine reg delete "$scheme_key" /f >/dev/null 2>&1 ||
        { reason="could not write the records"; return 1; }
    run_ending_start || return 1
    log_has "[WARN ] [Installer] URL scheme missing. Re-registering..." &&
        log_has "[INFO ] [WinManager] Registered Korvix url" || return 1
    command=$(wine reg query "$command_key" /ve 2>/dev/null | tr -d '\r')
    grep -qF "\"$install_folder\\Korvane.exe\" --handle-url=\"%1\"" <<<"$command" ||
        { reason="the scheme's command reads: $command $(wine reg query "$scheme_key" /s)"; return 1; }
    wine reg query "$scheme_key" /v "URL Protocol" >/dev/null 2>&1 || { reason="no \"URL Protocol\" value"; return 1; }
    if [ -e "$(winepath -u "$install_folder")/started.txt" ]; then
        reason="the launcher was started"
        return 1
    fi
}

check_unstartable_launcher_wiped() {
    lay_out_installation "$install_folder" && rm "$(winepath -u "$install_folder")/Korvane.exe" ||
        { reason="could not lay out the installation"; return 1; }
    run_opening_start || return 1
    log_has "[ERROR] [Installer] Failed to start launcher: " && records_gone
}

check_mismatch_wiped() {
    lay_out_installation 'C:\Apps\korvane' || { reason="could not write the records"; return 1; }
    run_opening_start || return 1
    log_has "[WARN ] [Installer] InstallLocation and InstallationRoot mismatch, cleaning registry + files and restarting install..." &&
        log_has "[INFO ] [WinManager] Removed all Korvane registry entries and files due to mismatch." &&
        records_gone
}

# --- the unattended install against the local bootstrap service -------------------------------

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

# "name<tab>value" lines of a key's string values as `reg query` prints them.
reg_values() {
    wine reg query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^    \(.*\)    REG_SZ    \(.*\)$/\1\t\2/p'
}

reg_value_is() {
    local actual
    actual=$(reg_values "$1" | awk -F '\t' -v name="$2" '$1 == name {print $2}')
    [ "$actual" = "$3" ] || { reason="$1 $2 reads \"$actual\", expected \"$3\""; return 1; }
}

default_folder() {
    echo "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')\Zentrova\Korvane"
}

# The local service, once per run, with the stand-in launcher as its runner (so that the installed
# Korvane.exe is a Windows program that says it was started), its CA among the trusted roots.
service="$out/service"
service_env=""
ensure_service() {
    [ -z "$service_env" ] || return 0
    service_env=$(bash scripts/bootstrap-service.sh start --dir "$service" --runner "$launcher" --owner-pid $$ \
        2>"$out/service.err") || { reason="the local service did not start: $(tail -n 3 "$out/service.err")"; return 1; }
    local KORVANE_BOOTSTRAP_SERVICE KORVANE_EXTRA_CA_FILE
    eval "$service_env"
    import_service_ca "$KORVANE_EXTRA_CA_FILE" || { service_env=""; return 1; }
    service_address=$KORVANE_BOOTSTRAP_SERVICE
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

check_unattended_install() {
    local folder code=0
    ensure_service || return 1
    forget_installation
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$program" /quiet \
        >"$out/unattended.out" 2>&1 || code=$?
    [ "$code" = 0 ] || { reason="exit code $code: $(tail -n 2 "$out/unattended.out" | tr -d '\r')"; return 1; }

    folder=$(default_folder)
    installed_into "$folder" && shortcut_points_at "$profile/Desktop/Korvane.lnk" "$folder\Korvane.exe" || return 1
    # libcurl with nghttp2, HTTP/2 agreed by ALPN through Schannel: every request went out as HTTP/2.
    [ "$(grep -c '^HTTP/2.0 GET .* 200 ' "$service/access.log")" = 6 ] ||
        { reason="expected six HTTP/2.0 requests answered 200: $(cat "$service/access.log")"; return 1; }
    # The next unattended start finds the installation and leaves it alone.
    code=0
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 120 wine "$program" /quiet \
        >>"$out/unattended.out" 2>&1 || code=$?
    [ "$code" = 1 ] || { reason="a second unattended start ended with $code, expected 1 (already installed)"; return 1; }
}

# --- the window, clicked like a user, against the local bootstrap service ----------------------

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

click_at() {
    local x y
    read -r x y <<<"$window"
    xdotool mousemove --sync $((x + $1)) $((y + $2)) click 1
    # The pointer away again, so no hover effect is in the next picture.
    xdotool mousemove 1010 760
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

# Viewable top-level windows with title $1 that are not the installer window: "id x y width height".
other_windows() {
    local title=$1 id
    xwininfo -root -tree 2>/dev/null | awk -v title="\"$title\"" 'index($0, title) && !/ 400x500\+/ {print $1}' |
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

# Welcome -> install -> progress -> completion -> open launcher, as a user of the quick install.
check_window_quick_install() {
    local folder marker
    ensure_service || return 1
    forget_installation
    ensure_linux_completion || return 1
    start_program_with_service
    wait_window "$program_pid" || return 1
    sleep 1.5
    grab_window "$out/welcome-wine.png"
    press_until_logged "${welcome_install[@]}" "Disk space check" || return 1
    sleep 0.3
    grab_window "$out/progress-wine.png"
    wait_log "Installation finished successfully." 120 || return 1
    sleep 3
    grab_window "$out/completion-wine.png"
    compare_with_linux completion 0.02 || return 1
    click_at "${open_launcher[@]}"
    wait_exit "$program_pid" 30
    [ "$exit_code" = 0 ] || { reason="exit code $exit_code after opening the launcher, expected 0"; return 1; }
    folder=$(default_folder)
    marker="$(winepath -u "$folder")/started.txt"
    for _ in $(seq 50); do [ -e "$marker" ] && break; sleep 0.2; done
    [ -e "$marker" ] || { reason="the launcher was not started"; return 1; }
    installed_into "$folder" && shortcut_points_at "$profile/Desktop/Korvane.lnk" "$folder\Korvane.exe" || return 1
    explain_firewall_step
}

# The quick install asks for the firewall rules. What Wine does with that is shown, not assumed:
# an elevated token lets the installer add them itself; otherwise the elevated second copy starts
# (Wine has no consent prompt). Wine's firewall objects keep nothing, so what can be shown is the
# path taken and that no failure followed.
explain_firewall_step() {
    local failure='Failed to elevate|User cancelled UAC|Java executable not found'
    if grep -qE "$failure" "$log"; then
        reason="the firewall step failed: $(grep -E "$failure" "$log")"
        return 1
    elif grep -qF "User accepted UAC prompt" "$log"; then
        echo "    firewall: not elevated; the elevated second copy was started (no prompt under Wine)"
    else
        echo "    firewall: the installer runs elevated under Wine and added the rules itself (no second copy)"
    fi
}

# Wine's folder dialog keeps its own title (as the system's dialog does on Windows).
folder_dialog_title="Select Folder"

# Starts the installer, goes to the custom-path page and presses the folder button until the folder
# dialog shows (sets `dialog`). $1 names the attempt in the files kept when the dialog does not show.
open_folder_dialog() {
    local attempt=$1 presses
    start_program_with_service
    wait_window "$program_pid" || return 1
    sleep 1.5
    # The page checks the default folder as it comes in.
    press_until_logged "${welcome_custom[@]}" "[ProInstallPage] Chosen folder is OK" || return 1
    sleep 1
    grab_window "$out/custom-path-wine.png"
    for presses in 1 2 3; do
        click_at "${folder_button[@]}"
        wait_other_window "$folder_dialog_title" 15 && return 0
        # Kept for reading: the top-level windows and the screen as they were.
        xwininfo -root -tree >"$out/windows-after-folder-press-$attempt-$presses.txt" 2>&1 || true
        python3 scripts/windows/screen.py grab "$framebuffer" 0 0 1024 768 \
            "$out/screen-after-folder-press-$attempt-$presses.png" || true
    done
    reason="$reason after $presses presses (windows-after-folder-press-$attempt-*.txt)"
    return 1
}

# Custom install: the folder button opens the system's folder dialog, Cancel leaves the path as it
# was, a folder typed into the field is installed into; then the shortcut choice and the launcher.
check_window_custom_install() {
    local marker x y w h presses
    ensure_service || return 1
    forget_installation
    if ! open_folder_dialog 1; then
        # Once in several runs Wine's dialog did not come up at all, for any press, with the log the
        # same as a passing run's; a new run of the installer tells that apart from a dialog that never
        # opens. It is said on the output, so that it stays visible.
        echo "    folder dialog: $reason; starting the installer once more"
        close_program
        wait_exit "$program_pid" 30 || kill "$program_pid" 2>/dev/null || true
        reason=""
        open_folder_dialog 2 || return 1
    fi
    grab_dialog "$out/folder-dialog-wine.png"
    # Its Cancel button sits in the bottom right-hand corner; a dialog still coming up may miss a press.
    read -r _ x y w h <<<"$dialog"
    for presses in 1 2 3; do
        xdotool mousemove --sync $((x + w - 40)) $((y + h - 17)) click 1
        sleep 2
        [ -z "$(other_windows "$folder_dialog_title")" ] && break
    done
    [ -z "$(other_windows "$folder_dialog_title")" ] || { reason="the folder dialog did not close on Cancel"; return 1; }
    wait_log "[INFO ] [ProInstallPage] Folder selection cancelled" 10 || return 1
    grab_window "$out/custom-path-after-cancel-wine.png"
    python3 scripts/windows/screen.py compare "$out/custom-path-after-cancel-wine.png" "$out/custom-path-wine.png" \
        --min-share 0.85 --max-unmatched 0.02 >/dev/null ||
        { reason="the page changed when the dialog was cancelled"; return 1; }

    # With no window manager the keyboard may follow the pointer: it stays on the field while typing.
    read -r x y <<<"$window"
    xdotool mousemove --sync $((x + path_field[0])) $((y + path_field[1])) click 1
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$custom_folder"
    wait_log "Disk space check for $custom_folder " 10 || return 1
    click_at "${page_heading[@]}"
    sleep 0.5
    grab_window "$out/custom-path-typed-wine.png"
    press_until_logged "${custom_install[@]}" "Started pro install" || return 1
    # A custom install ends with its records; the shortcut choice follows.
    wait_log "Registered 'Korvane' for current user" 120 || return 1
    sleep 3
    grab_window "$out/custom-completion-wine.png"
    press_until_logged "${completion_next[@]}" "Created desktop shortcut" || return 1
    sleep 1.5
    grab_window "$out/custom-open-launcher-wine.png"
    click_at "${open_launcher[@]}"
    wait_exit "$program_pid" 30
    [ "$exit_code" = 0 ] || { reason="exit code $exit_code after opening the launcher, expected 0"; return 1; }
    marker="$(winepath -u "$custom_folder")/started.txt"
    for _ in $(seq 50); do [ -e "$marker" ] && break; sleep 0.2; done
    [ -e "$marker" ] || { reason="the launcher in $custom_folder was not started"; return 1; }
    installed_into "$custom_folder" &&
        shortcut_points_at "$profile/Desktop/Korvane.lnk" "$custom_folder\Korvane.exe"
}

# A download that fails its digest check: the download error page; with the fault gone, its retry
# completes the installation.
check_window_download_error_retry() {
    local result=0
    ensure_service || return 1
    ensure_linux_completion || return 1
    forget_installation
    bash scripts/bootstrap-service.sh fault --dir "$service" corrupt-file runner >/dev/null 2>&1
    download_error_then_retry || result=1
    bash scripts/bootstrap-service.sh fault --dir "$service" none >/dev/null 2>&1
    return $result
}

download_error_then_retry() {
    start_program_with_service
    wait_window "$program_pid" || return 1
    sleep 1.5
    press_until_logged "${welcome_install[@]}" "Disk space check" || return 1
    wait_log "[ERROR] [InstallManage" 120 || return 1
    sleep 2
    grab_window "$out/download-error-wine.png"
    bash scripts/bootstrap-service.sh fault --dir "$service" none >/dev/null 2>&1
    press_until_logged "${retry_button[@]}" "Retrying all failed or incomplete tasks..." || return 1
    wait_log "Installation finished successfully." 120 || return 1
    sleep 3
    grab_window "$out/retry-completion-wine.png"
    compare_with_linux_picture retry-completion completion 0.02 || return 1
    close_program
    wait_exit "$program_pid" 30
    installed_into "$(default_folder)"
}

# The release without one of its QML modules: the window cannot be created, and the user and the
# log are told why instead of the program ending silently.
check_scene_failure_reported() {
    local broken="$out/release-without-dialogs" pid
    forget_installation
    rm -rf "$broken"
    cp -a build-windows/release "$broken"
    rm -rf "$broken/qml/QtQuick/Dialogs"
    wine "$broken/KorvaneInstaller.exe" >>"$out/program.out" 2>&1 &
    pid=$!
    wait_other_window "Установщик Korvane" 60 || return 1
    grab_dialog "$out/scene-failure-box-wine.png"
    close_program
    wait_exit "$pid" 30
    [ "$exit_code" = 255 ] || { reason="exit code $exit_code after the error box, expected 255 (-1)"; return 1; }
    log_has "[ERROR] [Installer] Failed to create the window qrc:/main.qml: " &&
        log_has 'module "QtQuick.Dialogs" is not installed'
}

# --- the unattended install into a folder named outside the ANSI code page --------------------------

# The system's ANSI code page as Wine set it up for the prefix (1252 under an English or C locale).
ansi_code_page() {
    wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
        tr -d '\r' | sed -n 's/.*REG_SZ *\([0-9]*\).*/\1/p'
}

# /dir= with Greek letters and an accented one: an 8-bit argument would turn them into "?" (a bad
# folder, exit 2) or into look-alikes (another folder); read from the wide command line they arrive
# intact. A drive that does not exist is reported as such, before any download.
check_unattended_unicode_folder() {
    local code_page folder='C:\Spiele\Ωμέγα Café\Korvane' folder_unix code=0
    code_page=$(ansi_code_page)
    [ -n "$code_page" ] || { reason="the ANSI code page cannot be read"; return 1; }
    python3 -c 'import sys; sys.argv[1].encode("cp" + sys.argv[2])' "$folder" "$code_page" 2>/dev/null &&
        { reason="the folder name fits the ANSI code page $code_page, so it shows nothing"; return 1; }
    ensure_service || return 1
    forget_installation

    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$program" /quiet "/dir=$folder" \
        >"$out/unattended-unicode.out" 2>&1 || code=$?
    [ "$code" = 0 ] || { reason="exit code $code: $(tail -n 2 "$out/unattended-unicode.out" | tr -d '\r')"; return 1; }
    folder_unix="$WINEPREFIX/drive_c/Spiele/Ωμέγα Café/Korvane"
    [ -f "$folder_unix/Korvane.exe" ] && [ -f "$folder_unix/bootstrap/bin/java.exe" ] ||
        { reason="nothing installed in $folder_unix: $(ls "$WINEPREFIX/drive_c/Spiele" 2>&1 | tr '\n' ' ')"; return 1; }
    log_has "Target installation path set to: $folder" || { reason="the log names another folder"; return 1; }

    [ ! -e "$WINEPREFIX/dosdevices/q:" ] || { reason="the prefix has a drive Q:"; return 1; }
    forget_installation
    code=0
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 120 wine "$program" /quiet '/dir=Q:\Games\Korvane' \
        >>"$out/unattended-unicode.out" 2>&1 || code=$?
    [ "$code" = 6 ] || { reason="a folder on a missing drive ended with $code, expected 6"; return 1; }
    tail -n 1 "$out/unattended-unicode.out" | tr -d '\r' |
        grep -qF 'Installation failed: The installation folder Q:\Games\Korvane cannot be created: the drive Q: does not exist' ||
        { reason="a missing drive is not reported as such: $(tail -n 1 "$out/unattended-unicode.out")"; return 1; }
    rm -rf "$WINEPREFIX/drive_c/Spiele"
}

echo "== elevated firewall mode (new prefix)"
run_check firewall_mode_arguments check_firewall_mode
echo "== version gate: the new prefix reports Windows 7"
run_check unsupported_version_window check_unsupported_window
echo "== prefix set to Windows 10"
set_windows_version win10
run_check installer_window check_installer_window
run_check second_copy_exits_0 check_second_copy
close_program
echo "== existing installation, records in Wine's registry"
run_check existing_installation_launcher_started check_launcher_started
run_check existing_installation_scheme_registered_again check_scheme_registered_again
run_check existing_installation_unstartable_launcher_wiped check_unstartable_launcher_wiped
run_check existing_installation_mismatch_wiped check_mismatch_wiped
echo "== unattended install against the local bootstrap service over Schannel"
run_check unattended_install check_unattended_install
run_check unattended_unicode_folder check_unattended_unicode_folder
echo "== the window, clicked like a user, against the local bootstrap service"
run_check window_quick_install check_window_quick_install
run_check window_custom_install check_window_custom_install
run_check window_download_error_retry check_window_download_error_retry
echo "== the release without its folder-dialog module"
run_check scene_failure_reported check_scene_failure_reported
bash scripts/bootstrap-service.sh stop --dir "$out/service" >/dev/null 2>&1 || true

finished=$(date +%s)
echo "Windows build and release folder: $((built - started)) s, Linux program: $((linux_built - built)) s," \
    "Wine prefix: $((prefix_ready - linux_built)) s, checks: $((finished - prefix_ready)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
