# Downloaded programs placed only when the publisher signed them: the service serves the launcher and
# the updater signed in each way, and an unattended install (the program's /quiet) places them, or
# fails naming what was wrong and places neither. The window's quick install (50) starts the launcher
# signed by the publisher.

# The signature kind $1 served for one unattended install; its exit code into `code`, its last line
# into `outcome`. The service serves the publisher's files again afterwards.
install_with_signature() {
    local kind=$1
    code=0
    outcome=""
    ensure_service || return 1
    forget_installation
    serve_signature "$kind" || return 1
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$program" /quiet \
        >"$out/signature-$kind.out" 2>&1 || code=$?
    outcome=$(tail -n 1 "$out/signature-$kind.out" | tr -d '\r')
    serve_signature publisher
}

# A subject of organisation $1 and common name $2 as a pattern: Wine names its attributes in the
# order the certificate holds them, Windows in the reverse one.
subject_pattern() {
    echo "(O=$1, CN=$2|CN=$2, O=$1)"
}

# The log has a line matching the extended pattern $1.
log_matches() {
    grep -qE -- "$1" "$log" 2>/dev/null || { reason="the log has no line matching: $1"; return 1; }
}

check_signed_by_publisher() {
    local name
    install_with_signature publisher || return 1
    [ "$code" = 0 ] || { reason="exit code $code, expected 0: $outcome"; return 1; }
    installed_into "$(default_folder)" &&
        log_has "Downloaded programs must be signed by Zentrova; certificate revocation is not checked over the network" ||
        return 1
    for name in Korvane Updater; do
        log_matches "\[INFO \] \[InstallManager\] Downloaded $name\.exe is signed by $(subject_pattern Zentrova Zentrova)"$'\r?$' ||
            return 1
    done
}

# Kind $1 refused: exit code 6, the failure naming the file and, after "is not signed by Zentrova: ",
# what matches the pattern $2; neither executable in the folder.
check_refused() {
    local kind=$1 pattern=$2 folder_unix
    install_with_signature "$kind" || return 1
    [ "$code" = 6 ] || { reason="exit code $code, expected 6 (installation failed): $outcome"; return 1; }
    [[ "$outcome" =~ ^"Installation failed: Downloaded "(Korvane|Updater)".exe is not signed by Zentrova: "$pattern$ ]] ||
        { reason="the failure does not say what was wrong: $outcome"; return 1; }
    echo "    $kind: ${outcome#Installation failed: }"
    folder_unix=$(winepath -u "$(default_folder)")
    [ ! -e "$folder_unix/Korvane.exe" ] && [ ! -e "$folder_unix/Updater.exe" ] ||
        { reason="a refused file was placed: $(ls "$folder_unix" | tr '\n' ' ')"; return 1; }
}

echo "== downloaded programs and their publisher's signature"
run_check signature_publisher check_signed_by_publisher
run_check signature_tampered check_refused tampered 'its contents changed after it was signed \(0x80096010\)'
run_check signature_unsigned check_refused unsigned 'it carries no signature'
run_check signature_untrusted check_refused untrusted \
    "the certificate chain of its signer $(subject_pattern Zentrova Zentrova) is not trusted \\(.*\\)"
run_check signature_other_subject check_refused other-subject \
    "signed by $(subject_pattern 'Somebody Else' 'Somebody Else')"
