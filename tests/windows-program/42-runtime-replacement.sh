# The runtime folder replaced over an installation: a package holding a read-only entry (its file gets
# the read-only attribute), installed again over itself; then with bin\java.exe held open by a running
# program, which fails cleanly with the old runtime whole; then again once that program has ended.

# The records only, so that the next /quiet installs into the folder that is still there.
forget_records() {
    local key
    for key in "$uninstall_key" "$root_key" "$scheme_key"; do
        wine reg delete "$key" /f >/dev/null 2>&1 || true
    done
}

# Every file below the runtime folder with its digest, and what stands beside it.
runtime_state() {
    (cd "$1/bootstrap" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum)
    LC_ALL=C ls -A "$1"
}

# Whether Wine reports the read-only attribute for the Windows path $1.
read_only_attribute() {
    wine cmd /c attrib "$1" 2>/dev/null | tr -d '\r' | cut -c1-11 | grep -q R
}

quiet_install() {
    local output=$1 code=0
    KORVANE_BOOTSTRAP_SERVICE="$service_address" timeout 300 wine "$program" /quiet >"$output" 2>&1 || code=$?
    echo "$code"
}

check_runtime_replaced_whole() {
    local folder folder_unix license code before holder
    ensure_service || return 1
    forget_installation
    folder=$(default_folder)
    folder_unix=$(winepath -u "$folder")
    license="$folder\bootstrap\legal\java.base\LICENSE"

    code=$(quiet_install "$out/runtime-first.out")
    [ "$code" = 0 ] || { reason="the first install ended with $code: $(tail -n 1 "$out/runtime-first.out")"; return 1; }
    read_only_attribute "$license" || { reason="$license does not carry the read-only attribute"; return 1; }

    # Over itself: the read-only entry is replaced too; the user's file beside the package stays.
    echo "the user's" >"$folder_unix/bootstrap/notes.txt"
    forget_records
    code=$(quiet_install "$out/runtime-again.out")
    [ "$code" = 0 ] || { reason="the install over a read-only entry ended with $code: $(tail -n 1 "$out/runtime-again.out")"; return 1; }
    installed_into "$folder" || return 1
    [ "$(cat "$folder_unix/bootstrap/notes.txt")" = "the user's" ] || { reason="notes.txt was not kept"; return 1; }
    read_only_attribute "$license" || { reason="$license lost its read-only attribute"; return 1; }

    # java.exe held open: refused before anything moved, the old runtime exactly as it was.
    echo "an older runtime's modules" >"$folder_unix/bootstrap/lib/modules"
    before=$(runtime_state "$folder_unix")
    rm -f "$out/hold-release" "$out/hold-release.held"
    wine "$out/hold_file.exe" "$folder\bootstrap\bin\java.exe" "$(winepath -w "$out/hold-release")" &
    holder=$!
    for _ in $(seq 100); do [ -e "$out/hold-release.held" ] && break; sleep 0.2; done
    [ -e "$out/hold-release.held" ] || { reason="hold_file.exe did not open java.exe"; kill "$holder"; return 1; }
    forget_records
    code=$(quiet_install "$out/runtime-held.out")
    touch "$out/hold-release"
    wait "$holder" || true
    [ "$code" = 6 ] || { reason="the install with java.exe held open ended with $code, expected 6"; return 1; }
    tail -n 1 "$out/runtime-held.out" | tr -d '\r' | grep -qF "$folder\bootstrap\bin\java.exe is in use" ||
        { reason="the failure does not name the file in use: $(tail -n 1 "$out/runtime-held.out")"; return 1; }
    [ "$(runtime_state "$folder_unix")" = "$before" ] ||
        { reason="the old runtime changed: $(diff <(echo "$before") <(runtime_state "$folder_unix") | head -n 5)"; return 1; }

    # The program has ended: the retry replaces the runtime.
    forget_records
    code=$(quiet_install "$out/runtime-released.out")
    [ "$code" = 0 ] || { reason="the install after java.exe was closed ended with $code: $(tail -n 1 "$out/runtime-released.out")"; return 1; }
    installed_into "$folder" || return 1
    unzip -p "$service/files/korvane-runtime.zip" lib/modules | cmp -s - "$folder_unix/bootstrap/lib/modules" ||
        { reason="lib/modules is not the package's"; return 1; }
    # The lock file stays for good beside the runtime; nothing of the unpacking does.
    [ "$(LC_ALL=C ls -A "$folder_unix")" = "$(printf '%s\n' .bootstrap.lock Korvane.exe Updater.exe bootstrap)" ] ||
        { reason="left beside the runtime: $(LC_ALL=C ls -A "$folder_unix" | tr '\n' ' ')"; return 1; }
}

echo "== the runtime folder replaced as a whole, over an installation"
run_check runtime_replaced_whole check_runtime_replaced_whole
