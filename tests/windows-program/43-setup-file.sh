# The one file (KorvaneSetup-<version>.exe) around the program: the program's exit code passed on,
# the copy of the release it keeps below %TEMP% (reused while complete, replaced when not), nothing
# else of a run left after the next run, also of a killed one, the setup tool's own switches (/S, a
# trailing /D=) in the program's words, every other argument as given, and the time its unpacking
# adds to the first start.

# Seconds (with fractions) that a run of "$@" takes.
seconds_of() {
    local started ended
    started=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    ended=$(date +%s.%N)
    python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$started" "$ended"
}

# A run of the one file that the program refuses at once (a bad folder): it must end with 2.
refused_setup_run() {
    local code=0
    timeout 120 wine "$setup" /quiet /dir= >>"$out/setup-file.out" 2>&1 || code=$?
    [ "$code" = 2 ] || { reason="$1: a bad folder through the one file ended with $code, expected 2"; return 1; }
}

check_setup_file() {
    local abandoned="$setup_runs/nsA1B2.tmp" other_release="$setup_runs/0.9.0-0123456789abcdef"
    local outside="$temp_folder/outside-setup" link
    # As a killed run leaves it: the program and a part of the release folder; and the copy an
    # earlier release kept.
    mkdir -p "$abandoned/qml" "$other_release"
    cp "$program" "$abandoned/KorvaneInstaller.exe"
    echo partial >"$abandoned/qml/qmldir"
    cp "$program" "$other_release/KorvaneInstaller.exe"
    # Links planted under the names the one file gives its folders, pointing at a folder of the
    # user's elsewhere: each goes itself, what it points to stays. Wine 8 makes no junction, but
    # shows a link of the host's file system as a reparse point, which is what a junction is to
    # the program.
    rm -rf "$outside"
    mkdir -p "$outside"
    echo "the user's" >"$outside/file"
    ln -sfn "$outside" "$setup_runs/nsb1C2.tmp"
    ln -sfn "$outside" "$setup_runs/0.8.0-fedcba9876543210"
    : >"$out/setup-file.out"
    refused_setup_run "the run after a killed one" || return 1
    [ "$(cat "$outside/file" 2>/dev/null)" = "the user's" ] ||
        { reason="a start emptied the folder a link below .korvane-setup points to"; return 1; }
    # Wine 8 removes no link of the host's (RemoveDirectoryW and DeleteFileW fail on it), so the
    # program's attempt is read from its log; on Windows the link goes.
    for link in nsb1C2.tmp 0.8.0-fedcba9876543210; do
        grep -F ".korvane-setup\\$link" "$log" 2>/dev/null | grep -qF "the link" ||
            { reason="the program did not take $link for a link"; return 1; }
        rm -f "$setup_runs/$link"
    done
    rm -rf "$outside"
    [ ! -e "$abandoned" ] || { reason="the folder of a killed run is still there"; return 1; }
    [ ! -e "$other_release" ] || { reason="the copy of another release is still there"; return 1; }
    setup_cleaned_up || return 1

    # The same quick refusal with and without the one file around it: the difference is its
    # unpacking at the first start, and the one file's own work alone at a later one.
    local alone first later
    alone=$(seconds_of wine "$program" /quiet /dir=)
    rm -rf "$setup_runs"
    first=$(seconds_of wine "$setup" /quiet /dir=)
    later=$(seconds_of wine "$setup" /quiet /dir=)
    echo "    start-up: the program alone $alone s, through the one file ($(du -h --apparent-size "$setup" | cut -f1))" \
        "$first s at the first start, $later s at a later one"
}

# Each file and folder below %TEMP%\.korvane-setup (a check's marker apart) with its modification
# time and file number: a start that writes anything there, a file of the kept copy again or a
# folder to unpack into, even one it removes again, changes them.
setup_runs_state() {
    (cd "$setup_runs" && find . ! -name marker -printf '%P %T@ %i\n' | LC_ALL=C sort)
}

# Damages the kept copy's file $1 as $2 says: removed, shorter or longer by a byte, or emptied.
damage_kept_file() {
    local file="$kept_copy/$1"
    [ -f "$file" ] || { reason="no $1 in the kept copy"; return 1; }
    case $2 in
        removed) rm "$file" ;;
        shorter) truncate -s -1 "$file" ;;
        longer) printf x >>"$file" ;;
        emptied) : >"$file" ;;
        *) reason="unknown damage: $2"; return 1 ;;
    esac
}

# A later start runs the program from the kept copy as it is: a file of its own dropped there stays,
# and nothing is written below %TEMP%\.korvane-setup. A copy that lacks a file of the release or
# holds one at another size (temporary-file cleaners remove single files they find old) is replaced
# by a complete one, and the run works.
check_kept_setup_copy() {
    local before after file damage
    : >"$out/setup-file.out"
    rm -rf "$setup_runs"
    refused_setup_run "the first start" || return 1
    setup_cleaned_up || return 1
    echo "the user's" >"$kept_copy/marker"
    before=$(setup_runs_state)
    refused_setup_run "a later start" || return 1
    [ -f "$kept_copy/marker" ] || { reason="a later start replaced the complete kept copy"; return 1; }
    after=$(setup_runs_state)
    [ "$after" = "$before" ] ||
        { reason="a later start wrote below .korvane-setup: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 2 | tr '\n' ' ')"; return 1; }

    while read -r file damage; do
        echo "the user's" >"$kept_copy/marker"
        damage_kept_file "$file" "$damage" || return 1
        refused_setup_run "$file $damage" || return 1
        [ ! -e "$kept_copy/marker" ] || { reason="$file $damage: the kept copy was not replaced"; return 1; }
        setup_cleaned_up || { reason="$file $damage: $reason"; return 1; }
    done <<'CASES'
Qt5Quick.dll removed
qml/QtQuick.2/qmldir removed
KorvaneInstaller.exe shorter
plugins/platforms/qwindows.dll longer
qt.conf emptied
CASES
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

# The folders below %TEMP%\.korvane-setup that hold a file.
filled_setup_folders() {
    find "$setup_runs" -mindepth 2 -maxdepth 2 -type f -printf '%h\n' 2>/dev/null | LC_ALL=C sort -u
}

# Starts the one file with no kept copy and kills it once it has written its first files; up to
# three tries, in case one finishes unpacking between two looks. Whenever it was killed, the kept
# copy's name holds a complete copy or nothing. Sets `part` to the folder of the killed unpacking.
kill_setup_while_unpacking() {
    local try pid
    for try in 1 2 3; do
        rm -rf "$setup_runs"
        wine "$setup" /quiet /dir= >>"$out/setup-killed.out" 2>&1 &
        pid=$!
        until [ -n "$(filled_setup_folders)" ] || ! kill -0 "$pid" 2>/dev/null; do
            sleep 0.01
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        wine taskkill /f /im KorvaneInstaller.exe >/dev/null 2>&1 || true
        if [ -e "$kept_copy" ]; then
            kept_copy_complete || { reason="a run killed while unpacking: $reason"; return 1; }
        fi
        part=$(filled_setup_folders | grep -vxF "$kept_copy" | head -n 1 || true)
        [ -z "$part" ] || return 0
    done
    reason="no run could be killed while it was unpacking"
    return 1
}

# A run killed while it unpacks leaves a part of the release in a folder of its own, never under
# the kept copy's name; a run killed while its window is open leaves the kept copy it runs from.
# The next run removes the part; after a last run %TEMP% holds exactly what it held before (the
# program's own log and cache apart) and the kept copy, complete.
check_killed_setup_leaves_nothing() {
    local before part after kept_name=${kept_copy##*/}
    ensure_service || return 1
    forget_installation
    rm -rf "$setup_runs"
    before=$(temp_contents)
    : >"$out/setup-killed.out"
    kill_setup_while_unpacking || return 1

    start_setup_with_service
    wait_window "$program_pid" || return 1
    # The program removes it beside its window, not before: a moment may pass.
    local waited
    for waited in $(seq 50); do
        [ -e "$part" ] || break
        sleep 0.2
    done
    [ ! -e "$part" ] || { reason="the part of the killed run is still there: ${part##*/}"; return 1; }
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    wine taskkill /f /im KorvaneInstaller.exe >/dev/null 2>&1 || true
    sleep 1
    kept_copy_complete || return 1

    : >"$out/setup-file.out"
    refused_setup_run "the run after the kills" || return 1
    setup_cleaned_up || return 1
    after=$(temp_contents | grep -vxF -e ./.korvane-setup -e "./.korvane-setup/$kept_name" |
        grep -vF "./.korvane-setup/$kept_name/" || true)
    [ "$after" = "$before" ] ||
        { reason="left in %TEMP%: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 5 | tr '\n' ' ')"; return 1; }
}

echo "== the one file users run"
run_check setup_file check_setup_file
run_check setup_switches check_setup_switches
run_check kept_setup_copy check_kept_setup_copy
run_check killed_setup_leaves_nothing check_killed_setup_leaves_nothing
