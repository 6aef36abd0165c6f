# The elevated firewall program with a runtime path outside the ANSI code page (ansi_code_page: the
# unattended family).

# A runtime path outside the ANSI code page reaches the firewall as it stands: the program reads its
# wide arguments. Wine's firewall keeps no rule, but its debug channel shows the program each rule is for.
check_firewall_program_unicode_path() {
    local java='C:\Spiele\Ωμέγα Café\Korvane\bootstrap\bin\java.exe' shown output code_page
    code_page=$(ansi_code_page)
    python3 -c 'import sys; sys.argv[1].encode("cp" + sys.argv[2])' "$java" "$code_page" 2>/dev/null &&
        { reason="the path fits the ANSI code page $code_page, so it shows nothing"; return 1; }
    mkdir -p "$WINEPREFIX/drive_c/Spiele/Ωμέγα Café/Korvane/bootstrap/bin"
    printf 'MZ' >"$WINEPREFIX/drive_c/Spiele/Ωμέγα Café/Korvane/bootstrap/bin/java.exe"
    # As Wine's debugstr_w writes it: backslashes doubled, characters beyond ASCII as \NNNN.
    shown=$(python3 -c 'import sys; print("L\"" + "".join("\\\\" if c == "\\" else c if ord(c) < 128 else "\\%04x" % ord(c) for c in sys.argv[1]) + "\"")' "$java")
    output=$(WINEDEBUG=-all,fixme+hnetcfg wine "$source_dir/build-windows/release/KorvaneFirewall.exe" --exe "$java" 2>&1) || true
    echo "$output" >"$out/firewall-unicode.out"
    grep -qF -- "netfw_rule_put_ApplicationName" <<<"$output" ||
        { reason="Wine's firewall was handed no program: $(head -n 3 <<<"$output" | tr '\n' ' ')"; return 1; }
    [ "$(grep -F -- "netfw_rule_put_ApplicationName" <<<"$output" | grep -cvF -- "$shown")" = 0 ] ||
        { reason="Wine's firewall was handed another program than $shown: $(grep -m 1 -F ApplicationName <<<"$output")"; return 1; }
}

echo "== elevated firewall program, a path outside the ANSI code page"
run_check firewall_program_unicode_path check_firewall_program_unicode_path
