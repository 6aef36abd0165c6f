# The elevated firewall step: KorvaneFirewall.exe, the program the installer starts through the
# elevation prompt, and the installer's refusal of the switch of its own former elevated mode.

firewall_program="$source_dir/build-windows/release/KorvaneFirewall.exe"
drive_c="$WINEPREFIX/drive_c"

# Expected exit code, then the arguments; the output (Wine's firewall channel and the program's own
# reason on its error stream) kept in $firewall_output.
firewall_case() {
    local expected=$1 code=0
    shift
    firewall_output=$(WINEDEBUG=-all,fixme+hnetcfg,+loaddll wine "$firewall_program" "$@" 2>&1) || code=$?
    echo "== $* -> $code" >>"$out/firewall-program.out"
    echo "$firewall_output" >>"$out/firewall-program.out"
    if [ "$code" != "$expected" ]; then
        reason="exit code $code for ($*), expected $expected: $(grep -m 1 KorvaneFirewall <<<"$firewall_output")"
        return 1
    fi
}

# Refused with exit code 2 before the firewall is reached.
refused_case() {
    firewall_case 2 "$@" || return 1
    if grep -q hnetcfg <<<"$firewall_output"; then
        reason="($*) reached the firewall: $(grep -m 1 hnetcfg <<<"$firewall_output")"
        return 1
    fi
}

check_firewall_program() {
    local java='C:\Apps\Korvane\bootstrap\bin\java.exe'
    mkdir -p "$drive_c/Apps/Korvane/bootstrap/bin" "$drive_c/Folder/bootstrap/bin/java.exe"
    printf 'MZ' >"$drive_c/Apps/Korvane/bootstrap/bin/java.exe"
    # A link on the way: Wine 8 makes no junction, but shows a link of the host's file system as a
    # reparse point, which is what a junction is to the program.
    ln -sfn "$drive_c/Apps" "$drive_c/Linked"

    refused_case || return 1
    refused_case --exe || return 1
    refused_case --add-firewall-rules --exe "$java" --name Korvane || return 1
    refused_case --exe "$java" --name Other || return 1
    refused_case --exe 'C:\windows\system32\cmd.exe' || return 1
    refused_case --exe 'Apps\Korvane\bootstrap\bin\java.exe' || return 1
    refused_case --exe '\\localhost\C$\Apps\Korvane\bootstrap\bin\java.exe' || return 1
    refused_case --exe "\\\\?\\$java" || return 1
    refused_case --exe 'C:\Apps\Korvane\bootstrap\..\bootstrap\bin\java.exe' || return 1
    refused_case --exe 'C:\Missing\bootstrap\bin\java.exe' || return 1
    refused_case --exe 'C:\Folder\bootstrap\bin\java.exe' || return 1
    refused_case --exe 'C:\Linked\Korvane\bootstrap\bin\java.exe' || return 1
    grep -q 'C:\\Linked is a link or junction' <<<"$firewall_output" ||
        { reason="the link was refused for another reason: $(grep -m 1 KorvaneFirewall <<<"$firewall_output")"; return 1; }

    # The runtime's own path reaches the firewall, both rules under the program's own names. Wine's
    # firewall keeps no rule, so reading them back fails: exit code 1 here (0 on Windows).
    firewall_case 1 --exe "$java" || return 1
    local name
    for name in 'Korvane' 'Korvane (Outbound)'; do
        tr -d '\r' <<<"$firewall_output" | grep -F 'netfw_rule_put_Name' | grep -qF ", L\"$name\"" ||
            { reason="no rule named $name was handed to the firewall"; return 1; }
    done
    grep -qF 'netfw_rule_put_ApplicationName' <<<"$firewall_output" ||
        { reason="the firewall was handed no program"; return 1; }
    # Nothing is loaded from the program's own folder: every DLL is Wine's (builtin, also when Wine
    # names a same-named file beside the program, as it does for zlib1.dll) or the system's.
    local elsewhere
    elsewhere=$(grep -i 'loaddll' <<<"$firewall_output" | grep -iv 'system32\|builtin\|KorvaneFirewall\.exe' || true)
    [ -z "$elsewhere" ] || { reason="a DLL loaded from elsewhere: $(head -n 1 <<<"$elsewhere")"; return 1; }
}

# The installer's own elevated mode is gone: its switch is refused with the usage, exit code 2.
check_installer_refuses_firewall_switch() {
    local output code=0
    output=$(wine "$program" --add-firewall-rules --exe 'C:\Apps\Korvane\bootstrap\bin\java.exe' --name Korvane 2>&1) ||
        code=$?
    [ "$code" = 2 ] || { reason="exit code $code, expected 2"; return 1; }
    grep -q 'Unknown switch: --add-firewall-rules' <<<"$output" || { reason="no refusal: $(head -n 2 <<<"$output")"; return 1; }
    grep -q '/quiet' <<<"$output" || { reason="no usage after the refusal"; return 1; }
}

echo "== elevated firewall program (new prefix)"
run_check firewall_program check_firewall_program
run_check installer_refuses_firewall_switch check_installer_refuses_firewall_switch
