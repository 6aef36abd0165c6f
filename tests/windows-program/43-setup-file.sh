# The one file (KorvaneSetup-<version>.exe) around the program: the program's exit code passed on,
# its folder below %TEMP% removed after the run, nothing of a killed run left after the next run,
# the setup tool's own switches (/S, a trailing /D=) in the program's words, every other argument
# as given, and the time its unpacking adds to the start.

# Seconds (with fractions) that a run of "$@" takes.
seconds_of() {
    local started ended
    started=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    ended=$(date +%s.%N)
    python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$started" "$ended"
}

check_setup_file() {
    local code=0 abandoned="$setup_runs/nsA1B2.tmp"
    # As a killed run leaves it: the program and a part of the release folder.
    mkdir -p "$abandoned/qml"
    cp "$program" "$abandoned/KorvaneInstaller.exe"
    echo partial >"$abandoned/qml/qmldir"
    timeout 120 wine "$setup" /quiet /dir= >"$out/setup-file.out" 2>&1 || code=$?
    [ "$code" = 2 ] || { reason="a bad folder through the one file ended with $code, expected 2"; return 1; }
    [ ! -e "$abandoned" ] || { reason="the folder of a killed run is still there"; return 1; }
    setup_cleaned_up || return 1

    # The same quick refusal with and without the one file around it: the difference is its unpacking.
    echo "    start-up: the program alone $(seconds_of wine "$program" /quiet /dir=) s," \
        "through the one file ($(du -h --apparent-size "$setup" | cut -f1)) $(seconds_of wine "$setup" /quiet /dir=) s"
}

# The setup tool's switches as its documentation teaches them: /S for a silent run, /D=<folder>
# last, unquoted, spaces allowed (a raw command line: a shell would quote the folder). The program
# takes them as /quiet and /dir=; an argument of its own that it does not know still ends with 2.
check_setup_switches() {
    local folder='C:\Games\Ω K' folder_unix="$WINEPREFIX/drive_c/Games/Ω K" setup_windows code=0
    setup_windows=$(winepath -w "$setup")
    ensure_service || return 1
    forget_installation
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$setup" /S >"$out/setup-switches.out" 2>&1 || code=$?
    [ "$code" = 0 ] || { reason="/S ended with $code: $(tail -n 2 "$out/setup-switches.out" | tr -d '\r')"; return 1; }
    installed_into "$(default_folder)" || return 1

    local line
    for line in "/S /D=$folder" "/quiet /D=$folder\\"; do
        forget_installation
        rm -rf "$folder_unix"
        code=0
        KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$out/run_command_line.exe" "$setup_windows $line" \
            >>"$out/setup-switches.out" 2>&1 || code=$?
        [ "$code" = 0 ] || { reason="$line ended with $code: $(tail -n 2 "$out/setup-switches.out" | tr -d '\r')"; return 1; }
        # Wine's reg.exe writes the records' values in the ANSI code page, which lacks Ω: the
        # files, the log and the outcome line tell the folder (as for /dir= with such a name).
        [ -f "$folder_unix/Korvane.exe" ] && [ -f "$folder_unix/bootstrap/bin/java.exe" ] ||
            { reason="$line: nothing installed in $folder_unix"; return 1; }
        log_has "Target installation path set to: $folder" || { reason="$line: $reason"; return 1; }
        tail -n 1 "$out/setup-switches.out" | tr -d '\r' | grep -qxF "Korvane was installed in $folder" ||
            { reason="$line: the outcome line does not name the folder: $(tail -n 1 "$out/setup-switches.out")"; return 1; }
    done
    rm -rf "$folder_unix"

    code=0
    timeout 120 wine "$setup" /quiet /bogus >"$out/setup-bogus.out" 2>"$out/setup-bogus.err" || code=$?
    [ "$code" = 2 ] || { reason="/quiet /bogus through the one file ended with $code, expected 2"; return 1; }
    head -n 1 "$out/setup-bogus.err" | tr -d '\r' | grep -qxF 'Unknown switch: /bogus' ||
        { reason="/bogus is not named as unknown: $(head -n 1 "$out/setup-bogus.err")"; return 1; }
    setup_cleaned_up
}

# What a run leaves in %TEMP% (the program's own log and download cache apart).
temp_contents() {
    (cd "$temp_folder" && find . -path ./.korvane-installer -prune -o -print | LC_ALL=C sort)
}

# A run killed while its window is open leaves its folder; the next run removes it, and nothing
# else of either run stays in %TEMP%.
check_killed_setup_leaves_nothing() {
    local before code=0
    ensure_service || return 1
    forget_installation
    before=$(temp_contents)
    start_setup_with_service
    wait_window "$program_pid" || return 1
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    wine taskkill /f /im KorvaneInstaller.exe >/dev/null 2>&1 || true
    sleep 1
    [ -n "$(ls -A "$setup_runs" 2>/dev/null)" ] || { reason="the killed run left no folder to remove"; return 1; }
    timeout 120 wine "$setup" /quiet /dir= >"$out/setup-after-kill.out" 2>&1 || code=$?
    [ "$code" = 2 ] || { reason="the run after the kill ended with $code, expected 2"; return 1; }
    [ "$(temp_contents)" = "$before" ] ||
        { reason="left in %TEMP%: $(diff <(echo "$before") <(temp_contents) | grep '^[<>]' | head -n 5 | tr '\n' ' ')"; return 1; }
}

echo "== the one file users run"
run_check setup_file check_setup_file
run_check setup_switches check_setup_switches
run_check killed_setup_leaves_nothing check_killed_setup_leaves_nothing
