# The window at the system's display scaling, as Windows sets it for a user (LogPixels): 400 x 500
# times the factor, whole on the screen, with a picture of its welcome page at each factor.

set_log_pixels() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# The welcome page at $1 dots per inch (96 is 100 %), kept as welcome-scale-<percent>-wine.png.
window_at_dpi() {
    local dpi=$1 percent=$(($1 * 100 / 96)) x y
    set_log_pixels "$dpi"
    window_width=$((400 * dpi / 96))
    window_height=$((500 * dpi / 96))
    start_program
    wait_window "$program_pid" || { reason="at $percent %: $reason (expected ${window_width}x${window_height})"; return 1; }
    read -r x y <<<"$window"
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + window_width)) -gt "$screen_width" ] ||
        [ $((y + window_height)) -gt "$screen_height" ]; then
        reason="at $percent % the window ${window_width}x${window_height}+$x+$y is not whole on the screen"
        return 1
    fi
    sleep 1.5
    grab_window "$out/welcome-scale-$percent-wine.png"
    close_program
    wait_exit "$program_pid" 30
    echo "    $percent %: ${window_width}x${window_height} at $x,$y"
}

check_display_scaling() {
    local dpi result=0
    forget_installation
    for dpi in 96 120 144 168; do
        window_at_dpi "$dpi" || { result=1; break; }
    done
    set_log_pixels 96
    window_width=400
    window_height=500
    return $result
}

echo "== display scaling: 100, 125, 150 and 175 %"
run_check display_scaling check_display_scaling
