# The existing-installation check against records written into Wine's registry.

install_folder='C:\Apps\Korvane'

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

echo "== existing installation, records in Wine's registry"
run_check existing_installation_launcher_started check_launcher_started
run_check existing_installation_scheme_registered_again check_scheme_registered_again
run_check existing_installation_unstartable_launcher_wiped check_unstartable_launcher_wiped
run_check existing_installation_mismatch_wiped check_mismatch_wiped
