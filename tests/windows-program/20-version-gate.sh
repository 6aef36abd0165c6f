# The version gate (Windows 7, then Windows 10) and a second copy while the first runs.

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

echo "== version gate: the new prefix reports Windows 7"
run_check unsupported_version_window check_unsupported_window
echo "== prefix set to Windows 10"
set_windows_version win10
run_check installer_window check_installer_window
run_check second_copy_exits_0 check_second_copy
close_program
