# The elevated firewall mode: its argument table.

# Expected exit code, whether the missing-parameter warning is expected, then the arguments.
firewall_case() {
    local expected=$1 warning=$2 code=0 output
    shift 2
    output=$(WINEDEBUG=-all,warn+seh wine "$program" "$@" 2>&1) || code=$?
    if [ "$code" != "$expected" ]; then
        reason="exit code $code for ($*), expected $expected"
        return 1
    fi
    # A windowless program's warnings go to the debugger channel, which Wine shows under "seh".
    if grep -q 'Missing parameters for firewall rule.' <<<"$output"; then
        [ "$warning" = yes ] || { reason="warning for ($*)"; return 1; }
    else
        [ "$warning" = no ] || { reason="no missing-parameter warning for ($*)"; return 1; }
    fi
}

check_firewall_mode() {
    local java='C:\Apps\Korvane\bootstrap\bin\java.exe'
    firewall_case 1 yes --add-firewall-rules &&
        firewall_case 1 yes --add-firewall-rules --exe "$java" &&
        firewall_case 1 yes --add-firewall-rules --name Korvane --exe &&
        firewall_case 1 yes --add-firewall-rules --exe '""' --name Korvane &&
        firewall_case 1 yes --add-firewall-rules --exe "" --name Korvane &&
        firewall_case 0 no --add-firewall-rules --exe "$java" --name Korvane &&
        firewall_case 0 no --name Korvane --unrelated --exe 'C:\Program Files\Korvane\java.exe' --add-firewall-rules ||
        return 1
    if [ -e "$log_folder" ]; then
        reason="the elevated mode made the log folder $log_folder"
        return 1
    fi
}

echo "== elevated firewall mode (new prefix)"
run_check firewall_mode_arguments check_firewall_mode
