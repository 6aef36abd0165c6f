# The release without one of its QML modules: the window cannot be created, and the user and the
# log are told why instead of the program ending silently.
check_scene_failure_reported() {
    local broken="$out/release-without-dialogs" pid
    forget_installation
    rm -rf "$broken"
    # Hard links: nothing of the release folder is read for the copy (KORVANE_RECORD_OPENED records
    # what the program opens), and nothing in the copy is written.
    cp -al build-windows/release "$broken"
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

echo "== the release without its folder-dialog module"
run_check scene_failure_reported check_scene_failure_reported
