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

run_check window_download_error_retry check_window_download_error_retry
