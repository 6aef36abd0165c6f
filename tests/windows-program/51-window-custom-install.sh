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

run_check window_custom_install check_window_custom_install
