# The window at the system's display scaling, as Windows sets it for a user (LogPixels): 400 x 500
# times the factor, whole on the screen, with a picture of its welcome page at each factor. Where
# the window with its title bar would not fit the screen's free area, the program lowers its scale:
# Wine's free area on the bare virtual screen is all of its 1920 x 1080 pixels, so 200 % still fits
# (800 x 1000 below a 42-pixel title bar) and 250 % (1000 x 1250) is drawn at 200 %.

set_log_pixels() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# The welcome page at $1 dots per inch (96 is 100 %), kept as welcome-scale-<percent>-wine.png; $2
# and $3 the window's size when it is not 400 x 500 times the factor, $4 the log line that says so.
window_at_dpi() {
    local dpi=$1 percent=$(($1 * 100 / 96)) x y
    set_log_pixels "$dpi"
    window_width=${2:-$((400 * dpi / 96))}
    window_height=${3:-$((500 * dpi / 96))}
    start_program
    wait_window "$program_pid" || { reason="at $percent %: $reason (expected ${window_width}x${window_height})"; return 1; }
    read -r x y <<<"$window"
    # Wine draws no frame here; its title bar lies above the window's client area, so room above it.
    if [ "$x" -lt 0 ] || [ "$y" -lt 1 ] || [ $((x + window_width)) -gt "$screen_width" ] ||
        [ $((y + window_height)) -gt "$screen_height" ]; then
        reason="at $percent % the window ${window_width}x${window_height}+$x+$y is not whole on the screen"
        return 1
    fi
    if [ -n "${4:-}" ]; then
        wait_log "$4" 30 || { reason="at $percent %: $reason"; return 1; }
    elif grep -qF "Window scaled down" "$log"; then
        reason="at $percent % the window was scaled down though it fits"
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
    for dpi in 96 120 144 168 192; do
        window_at_dpi "$dpi" || { result=1; break; }
    done
    [ "$result" = 0 ] && { window_at_dpi 240 800 1000 \
        "Window scaled down to fit the screen's free area 1920x1080: scale factor 2 instead of 2.5, 800x1000 pixels" ||
        result=1; }
    set_log_pixels 96
    window_width=400
    window_height=500
    return $result
}

echo "== display scaling: 100, 125, 150, 175, 200 and 250 %"
run_check display_scaling check_display_scaling
