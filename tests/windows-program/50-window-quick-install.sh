# Welcome -> install -> progress -> completion -> open launcher, as a user of the quick install,
# started as users start it: the one file, which unpacks the program and waits for it.
# $1 goes before the names of the pictures taken (empty: none).
check_window_quick_install() {
    local pictures=${1:-} folder marker result=0
    ensure_service || return 1
    forget_installation
    ensure_linux_completion || return 1
    start_setup_with_service
    wait_window "$program_pid" || return 1
    sleep 1.5
    grab_window "$out/${pictures}welcome-wine.png"
    # The files come slowly while the progress page is taken: the small ones would finish first.
    bash scripts/bootstrap-service.sh pace --dir "$service" on >/dev/null 2>&1
    grab_progress_page "$pictures" || result=1
    bash scripts/bootstrap-service.sh pace --dir "$service" off >/dev/null 2>&1
    [ "$result" = 0 ] || return 1
    wait_log "Installation finished successfully." 120 || return 1
    skip_firewall_error_page || return 1
    sleep 3
    grab_window "$out/${pictures}completion-wine.png"
    compare_with_linux_picture "${pictures}completion" completion 0.02 || return 1
    click_at "${open_launcher[@]}"
    wait_exit "$program_pid" 30
    [ "$exit_code" = 0 ] || { reason="exit code $exit_code after opening the launcher, expected 0"; return 1; }
    folder=$(default_folder)
    marker="$(winepath -u "$folder")/started.txt"
    for _ in $(seq 50); do [ -e "$marker" ] && break; sleep 0.2; done
    [ -e "$marker" ] || { reason="the launcher was not started"; return 1; }
    installed_into "$folder" && shortcut_points_at "$profile/Desktop/Korvane.lnk" "$folder\Korvane.exe" || return 1
    grep -qE "Downloaded Korvane\.exe is signed by (O=Zentrova, CN=Zentrova|CN=Zentrova, O=Zentrova)"$'\r?$' "$log" ||
        { reason="the log does not say the launcher is signed by Zentrova"; return 1; }
    setup_cleaned_up && explain_firewall_step
}

# Starts the quick install and takes the progress page once it has come in, before the end, as
# $1progress-wine.png.
grab_progress_page() {
    press_until_logged "${welcome_install[@]}" "Disk space check" &&
        wait_log "[INFO ] [InstallManager] Downloading " 30 || return 1
    sleep 1.5
    grab_window_once "$out/${1}progress-wine.png"
    if grep -qF "Installation finished successfully." "$log"; then
        reason="the installation finished before the progress page was taken"
        return 1
    fi
}

# The quick install asks for the firewall rules. What Wine does with that is shown, not assumed:
# an elevated token lets the installer add them itself; otherwise the elevated second copy starts
# (Wine has no consent prompt). Wine's firewall objects keep nothing, so what can be shown is the
# path taken and that no failure followed.
explain_firewall_step() {
    local failure='Failed to elevate|User cancelled UAC|Java executable not found|The elevated copy'
    if grep -qE "$failure" "$log"; then
        reason="the firewall step failed: $(grep -E "$failure" "$log")"
        return 1
    elif grep -qF "User accepted UAC prompt" "$log"; then
        echo "    firewall: not elevated; the elevated second copy added the rules (no prompt under Wine)"
    elif grep -qF "Firewall rules could not be added for" "$log"; then
        echo "    firewall: elevated under Wine; the rules were handed over but not found when read back" \
            "(Wine's firewall keeps none), so the firewall error page came and was skipped"
    else
        echo "    firewall: the installer runs elevated under Wine and added the rules itself (no second copy)"
    fi
}

echo "== the window, clicked like a user, against the local bootstrap service"
run_check window_quick_install check_window_quick_install
