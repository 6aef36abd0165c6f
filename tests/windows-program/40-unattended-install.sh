# Unattended installs (/quiet) against the local bootstrap service over Schannel.

# Through the one file, as an administrator's script runs it: its exit codes are the program's.
check_unattended_install() {
    local folder code=0
    ensure_service || return 1
    forget_installation
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$setup" /quiet \
        >"$out/unattended.out" 2>&1 || code=$?
    [ "$code" = 0 ] || { reason="exit code $code: $(tail -n 2 "$out/unattended.out" | tr -d '\r')"; return 1; }

    folder=$(default_folder)
    installed_into "$folder" && shortcut_points_at "$profile/Desktop/Korvane.lnk" "$folder\Korvane.exe" || return 1
    # libcurl with nghttp2, HTTP/2 agreed by ALPN through Schannel: every request went out as HTTP/2.
    [ "$(grep -c '^HTTP/2.0 GET .* 200 ' "$service/access.log")" = 6 ] ||
        { reason="expected six HTTP/2.0 requests answered 200: $(cat "$service/access.log")"; return 1; }
    # The next unattended start finds the installation and leaves it alone.
    code=0
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 120 wine "$setup" /quiet \
        >>"$out/unattended.out" 2>&1 || code=$?
    [ "$code" = 1 ] || { reason="a second unattended start ended with $code, expected 1 (already installed)"; return 1; }
    code=0
    timeout 120 wine "$setup" /quiet /silent >>"$out/unattended.out" 2>&1 || code=$?
    [ "$code" = 2 ] || { reason="an unknown switch through the one file ended with $code, expected 2"; return 1; }
    setup_cleaned_up
}

# The system's ANSI code page as Wine set it up for the prefix (1252 under an English or C locale).
ansi_code_page() {
    wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
        tr -d '\r' | sed -n 's/.*REG_SZ *\([0-9]*\).*/\1/p'
}

# /dir= with Greek letters and an accented one: an 8-bit argument would turn them into "?" (a bad
# folder, exit 2) or into look-alikes (another folder); read from the wide command line they arrive
# intact. A drive that does not exist is reported as such, before any download.
check_unattended_unicode_folder() {
    local code_page folder='C:\Spiele\Ωμέγα Café\Korvane' folder_unix code=0
    code_page=$(ansi_code_page)
    [ -n "$code_page" ] || { reason="the ANSI code page cannot be read"; return 1; }
    python3 -c 'import sys; sys.argv[1].encode("cp" + sys.argv[2])' "$folder" "$code_page" 2>/dev/null &&
        { reason="the folder name fits the ANSI code page $code_page, so it shows nothing"; return 1; }
    ensure_service || return 1
    forget_installation

    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$program" /quiet "/dir=$folder" \
        >"$out/unattended-unicode.out" 2>&1 || code=$?
    [ "$code" = 0 ] || { reason="exit code $code: $(tail -n 2 "$out/unattended-unicode.out" | tr -d '\r')"; return 1; }
    folder_unix="$WINEPREFIX/drive_c/Spiele/Ωμέγα Café/Korvane"
    [ -f "$folder_unix/Korvane.exe" ] && [ -f "$folder_unix/bootstrap/bin/java.exe" ] ||
        { reason="nothing installed in $folder_unix: $(ls "$WINEPREFIX/drive_c/Spiele" 2>&1 | tr '\n' ' ')"; return 1; }
    log_has "Target installation path set to: $folder" || { reason="the log names another folder"; return 1; }
    # The output, redirected to a file, is UTF-8 with the folder's name intact.
    tail -n 1 "$out/unattended-unicode.out" | tr -d '\r' | grep -qxF "Korvane was installed in $folder" ||
        { reason="the outcome line does not name the folder: $(tail -n 1 "$out/unattended-unicode.out")"; return 1; }

    [ ! -e "$WINEPREFIX/dosdevices/q:" ] || { reason="the prefix has a drive Q:"; return 1; }
    forget_installation
    code=0
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 120 wine "$program" /quiet '/dir=Q:\Games\Korvane' \
        >>"$out/unattended-unicode.out" 2>&1 || code=$?
    [ "$code" = 6 ] || { reason="a folder on a missing drive ended with $code, expected 6"; return 1; }
    tail -n 1 "$out/unattended-unicode.out" | tr -d '\r' |
        grep -qF 'Installation failed: The installation folder Q:\Games\Korvane cannot be created: the drive Q: does not exist' ||
        { reason="a missing drive is not reported as such: $(tail -n 1 "$out/unattended-unicode.out")"; return 1; }
    rm -rf "$WINEPREFIX/drive_c/Spiele"
}

# /? with the output redirected: the usage in the file of the standard output, exit code 0, nothing
# else done; through the one file the usage names that file and its own switches. An unknown switch
# goes to the error stream, the usage after it.
check_usage() {
    local code=0
    timeout 120 wine "$program" /? >"$out/usage.out" 2>"$out/usage.err" || code=$?
    [ "$code" = 0 ] || { reason="/? ended with $code, expected 0"; return 1; }
    grep -qF '  2  a bad command line' "$out/usage.out" ||
        { reason="no exit-code table in the standard output: $(head -c 300 "$out/usage.out")"; return 1; }
    ! grep -qF 'Usage:' "$out/usage.err" || { reason="the usage went to the error stream"; return 1; }

    code=0
    timeout 120 wine "$setup" /? >"$out/setup-usage.out" 2>"$out/setup-usage.err" || code=$?
    [ "$code" = 0 ] || { reason="/? through the one file ended with $code, expected 0"; return 1; }
    head -n 1 "$out/setup-usage.out" | tr -d '\r' | grep -qxF "Usage: $(basename "$setup") [/quiet [/dir=<folder>]] [/?]" ||
        { reason="the usage does not name the one file: $(head -n 1 "$out/setup-usage.out")"; return 1; }
    grep -qF '  /D=<folder>     the same as /dir=<folder>' "$out/setup-usage.out" &&
        grep -qF '  /S              the same as /quiet' "$out/setup-usage.out" ||
        { reason="the one file's usage lacks /S or /D="; return 1; }

    code=0
    timeout 120 wine "$program" /quiet /bogus >"$out/bogus.out" 2>"$out/bogus.err" || code=$?
    [ "$code" = 2 ] || { reason="/quiet /bogus ended with $code, expected 2"; return 1; }
    [ ! -s "$out/bogus.out" ] || { reason="an unknown switch wrote to the standard output: $(head -n 1 "$out/bogus.out")"; return 1; }
    head -n 1 "$out/bogus.err" | tr -d '\r' | grep -qxF 'Unknown switch: /bogus' ||
        { reason="the error stream does not begin with the unknown switch: $(head -n 1 "$out/bogus.err")"; return 1; }
}

echo "== unattended install against the local bootstrap service over Schannel"
run_check usage check_usage
run_check unattended_install check_unattended_install
run_check unattended_unicode_folder check_unattended_unicode_folder
