# The one file (KorvaneSetup-<version>.exe) around the program: the program's exit code passed on,
# its folder below %TEMP% removed after the run, one left by a killed run removed by the next run,
# and the time its unpacking adds to the start.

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

echo "== the one file users run"
run_check setup_file check_setup_file
