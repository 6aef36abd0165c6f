#!/usr/bin/env bash
# Checks the Windows release artifact that scripts/build-windows.sh writes:
#   - version-resource: the executable's version resource, read back with pefile, carries CMake's
#     project version (strings and numbers), company, product name, description, file names;
#   - release-zip: KorvaneInstaller-<version>-win64.zip holds exactly the release folder's files,
#     byte for byte, sorted, with one date, and its .sha256 (sha256sum's format) matches it;
#   - reproducible-zip: zipping a fresh copy of the folder gives the same bytes;
#   - setup-file: KorvaneSetup-<version>.exe (the one file users run) matches its .sha256, carries its
#     own version resource and a manifest that asks for no elevation;
#   - reproducible-build: two builds from clean folders (the program's build folder and the release
#     folder removed before each) give the same zip and the same one file, byte for byte;
#   - unsigned-by-default: without a certificate the executable carries no signature;
#   - publisher: the downloads' publisher compiled into the shipped KorvaneInstaller.exe is the one the
#     build was configured with (organisation and common name, both set);
#   - firewall-program-imports: KorvaneFirewall.exe, which runs elevated from a folder the user can
#     write, imports only DLLs on Windows' KnownDLLs list (read with pefile; a MinGW runtime DLL or any
#     other would be looked for in its folder first);
#   - signed: with a throwaway CA and code-signing certificate made here (a PFX with a password),
#     the packaging step signs every program file (SHA-256, no timestamp) before zipping the folder,
#     and the one file after making it: `osslsigncode verify` accepts each of them (the executable,
#     every DLL and plugin, the one file) against that CA, other files are left as they were, and
#     the zip holds the signed files (signing works on a copy of the release folder);
#   - setup-run-signed: the signed one file run under Wine (in a fresh prefix of its own), %TEMP%
#     watched throughout (tests/windows-release/capture_files.py keeps every file a run writes there,
#     also those it removes again) and Wine's list of the DLLs it loads: every program file the run
#     writes or loads (other than Wine's own) is listed, and `osslsigncode verify` accepts each;
#   - password-off-command-line: the password never was an argument of osslsigncode;
#   - tampered-copy-rejected: a copy with one byte of code changed fails verification;
#   - other-ca-rejected: the signed executable fails verification against another CA;
#   - wrong-password-stops: a wrong password stops the packaging before anything is zipped,
#     leaving the executable unsigned and no zip;
#   - timestamped: with KORVANE_SIGN_TIMESTAMP_URL naming a local RFC 3161 time-stamp server
#     (tests/windows-release/time_stamp_server.py, `openssl ts` with a TSA certificate of the same
#     CA), the signature carries a timestamp that `osslsigncode verify` accepts.
#   bash scripts/check-windows-release.sh [--reuse]
# builds with scripts/build-windows.sh first (without any signing variables); with --reuse it takes
# build-windows/ as the last build left it when it holds the release folder and its zip (CI, right
# after scripts/check-windows-program.sh has built). Signing works on copies, so no second build.
# Prints PASS or FAIL per check and ends with "N passed, N failed"; the checks' output and the
# certificates are kept in build-windows/release-checks/. KORVANE_RELEASE_CHECKS="name ..." runs only
# the named checks.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
started=$(date +%s)

build="$source_dir/build-windows"
release="$build/release"
version=$(sed -n 's/^project(KorvaneInstaller VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
artifact="KorvaneInstaller-$version-win64"
zip="$build/$artifact.zip"
setup="KorvaneSetup-$version.exe"
# The checks' build asks a test host; every run they make points at the local service instead.
export KORVANE_BOOTSTRAP_HOST=${KORVANE_BOOTSTRAP_HOST:-bootstrap.korvane.test}
# The default build is unsigned; the checks that sign name their own certificate.
unset KORVANE_SIGN_PFX KORVANE_SIGN_PASSWORD KORVANE_SIGN_TIMESTAMP_URL
# osslsigncode, pefile and unzip, also when the build is reused.
bash scripts/install-deps.sh --windows

if [ "${1:-}" = "--reuse" ] && [ -f "$zip" ] && [ -f "$release/KorvaneInstaller.exe" ]; then
    echo "check-windows-release: the build in $build as it stands"
else
    bash scripts/build-windows.sh
fi
built=$(date +%s)

out="$build/release-checks"
rm -rf "$out"
mkdir -p "$out"
# Debian's Python, which python3-pefile extends (a python3 earlier on PATH may be another).
python=/usr/bin/python3
inspect() {
    "$python" tests/windows-release/release_checks.py "$@"
}

passed=0
failed=0
run_check() {
    local name=$1
    shift
    if [ -n "${KORVANE_RELEASE_CHECKS:-}" ] && ! grep -qw -- "$name" <<<"$KORVANE_RELEASE_CHECKS"; then
        return
    fi
    local start=$SECONDS
    if "$@" >"$out/$name.log" 2>&1; then
        echo "PASS $name ($((SECONDS - start)) s)"
        passed=$((passed + 1))
    else
        echo "FAIL $name ($((SECONDS - start)) s): $(tail -n 1 "$out/$name.log")"
        failed=$((failed + 1))
    fi
}

# Packages the release folder below $1 into $1, as scripts/build-windows.sh does.
package() {
    bash scripts/windows/package-release.sh "$1/release" "$version" "$1"
}
# A copy of the release folder with fresh file dates.
copy_release() {
    mkdir -p "$1"
    cp -r "$release" "$1/release"
}
# A release folder holding only the executable: enough for signing, quick to zip.
executable_only() {
    mkdir -p "$1/release"
    cp "$release/KorvaneInstaller.exe" "$1/release/"
}

# The throwaway certificates: a CA, a code-signing certificate it issued (in a PFX with a
# password with spaces and shell characters), a time-stamping certificate it issued with the
# configuration of `openssl ts`, and another CA that issued nothing.
certs="$out/certificates"
password='throwaway "pass" word; $(not run)'
make_certificates() {
    mkdir -p "$certs"
    (
        cd "$certs"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
            -subj "/CN=Korvane release check CA" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
        openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
            -subj "/O=Zentrova/CN=Zentrova release check signer"
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
        openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile signer.ext -out signer.pem
        KORVANE_SIGN_PASSWORD=$password openssl pkcs12 -export -inkey signer.key -in signer.pem \
            -out signer.pfx -passout env:KORVANE_SIGN_PASSWORD
        openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr \
            -subj "/O=Zentrova/CN=Korvane release check time-stamp server"
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
        openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -days 2 -extfile tsa.ext -out tsa.pem
        echo 01 >tsa.serial
        cat >tsa.cnf <<TSA
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $certs/tsa.serial
crypto_device = builtin
signer_cert = $certs/tsa.pem
signer_key = $certs/tsa.key
certs = $certs/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.0.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
TSA
        openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 \
            -subj "/CN=Korvane release check other CA"
    ) >"$out/certificates.log" 2>&1
}

# osslsigncode as the packaging step finds it on PATH, recording its arguments first.
recorder="$out/recorder"
mkdir -p "$recorder"
cat >"$recorder/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$@" >>"$out/osslsigncode-arguments"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$recorder/osslsigncode"

check_version_resource() {
    [ -n "$version" ] || { echo "no project version in CMakeLists.txt"; return 1; }
    inspect version-resource "$release/KorvaneInstaller.exe" "$version"
}

check_publisher() {
    local cache="$build/program/CMakeCache.txt" organisation common_name
    organisation=$(sed -n 's/^KORVANE_PUBLISHER_ORGANIZATION:STRING=//p' "$cache")
    common_name=$(sed -n 's/^KORVANE_PUBLISHER_COMMON_NAME:STRING=//p' "$cache")
    inspect publisher "$release/KorvaneInstaller.exe" "$organisation" "$common_name"
}

check_firewall_program_imports() {
    inspect known-dlls-only "$release/KorvaneFirewall.exe"
}

check_release_zip() {
    [ -f "$zip" ] || { echo "no $zip"; return 1; }
    inspect zip-matches-folder "$zip" "$release" "$artifact" || return 1
    grep -Eq "^[0-9a-f]{64}  $artifact\.zip\$" "$zip.sha256" || { echo "$zip.sha256 is not one sha256sum line for the zip"; return 1; }
    (cd "$build" && sha256sum -c "$artifact.zip.sha256") || { echo "the zip does not match its .sha256"; return 1; }
}

check_reproducible_zip() {
    copy_release "$out/unsigned"
    # The build's date (its last commit's), which may have moved on since.
    SOURCE_DATE_EPOCH=$(inspect zip-date "$zip") package "$out/unsigned" || return 1
    cmp "$zip" "$out/unsigned/$artifact.zip" || { echo "a fresh copy of the folder zips to other bytes"; return 1; }
}

check_setup_file() {
    [ -f "$build/$setup" ] || { echo "no $build/$setup"; return 1; }
    (cd "$build" && sha256sum -c "$setup.sha256") || { echo "the one file does not match its .sha256"; return 1; }
    inspect version-resource "$build/$setup" "$version" "$setup" || return 1
    inspect manifest-as-invoker "$build/$setup"
}

# Twice: the build folder of the program and the release folder removed, then built again. The
# unpacked dependency archive stays. Compiling goes through ccache (scripts/build-windows.sh), so
# the objects of the second build are those the same compiler command gave the first time: that
# could hide only a compiler that is not deterministic itself. What varied before (the PE time
# stamps of the linker and of strip, the generated sources such as the ahead-of-time compiled scene,
# the zip, the one file) is made anew each time and compared.
check_reproducible_build() {
    local round
    for round in 1 2; do
        rm -rf "$build/program" "$build/release"
        bash scripts/build-windows.sh >"$out/build-$round.log" 2>&1 || { echo "build $round failed (build-$round.log)"; return 1; }
        (cd "$build" && sha256sum "$artifact.zip" "$setup" && cd release && find . -type f -print0 | sort -z |
            xargs -0 sha256sum) >"$out/build-$round.sha256"
    done
    head -n 2 "$out/build-1.sha256"
    diff "$out/build-1.sha256" "$out/build-2.sha256" || { echo "two builds of the same commit differ"; return 1; }
}

check_unsigned_by_default() {
    local size
    size=$(inspect signature-size "$release/KorvaneInstaller.exe") || return 1
    echo "signature table: $size bytes"
    [ "$size" = 0 ] || { echo "the default build is signed"; return 1; }
}

signed="$out/signed"
signed_exe="$signed/release/KorvaneInstaller.exe"
check_signed() {
    make_certificates || { echo "making the certificates failed (certificates.log)"; return 1; }
    copy_release "$signed"
    PATH="$recorder:$PATH" KORVANE_SIGN_PFX="$certs/signer.pfx" KORVANE_SIGN_PASSWORD=$password package "$signed" ||
        { echo "packaging with a certificate failed"; return 1; }
    local file files=()
    while IFS= read -r -d '' file; do files+=("$file"); done < <(cd "$signed" && find release -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
    [ "${#files[@]}" -ge 30 ] || { echo "only ${#files[@]} program files in the release folder"; return 1; }
    for file in "${files[@]}" "$setup"; do
        osslsigncode verify -CAfile "$certs/ca.pem" -in "$signed/$file" >"$out/verify-signed.txt" 2>&1 ||
            { cat "$out/verify-signed.txt"; echo "osslsigncode verify rejects the signed $file"; return 1; }
        [ "$file" = "$setup" ] ||
            unzip -p "$signed/$artifact.zip" "$artifact/${file#release/}" | cmp - "$signed/$file" ||
            { echo "the zip does not hold the signed $file"; return 1; }
    done
    echo "verified: ${#files[@]} program files of the folder and $setup"
    cmp "$release/qt.conf" "$signed/release/qt.conf" || { echo "qt.conf was changed"; return 1; }
    osslsigncode verify -CAfile "$certs/ca.pem" -in "$signed_exe" >"$out/verify-signed.txt" 2>&1 ||
        { cat "$out/verify-signed.txt"; echo "osslsigncode verify rejects the signed executable"; return 1; }
    cat "$out/verify-signed.txt"
    grep -q "^Message digest algorithm *: SHA256" "$out/verify-signed.txt" || { echo "not signed with SHA-256"; return 1; }
    grep -q "Subject: /O=Zentrova/CN=Zentrova release check signer" "$out/verify-signed.txt" || { echo "another signer"; return 1; }
    grep -q "Timestamp is not available" "$out/verify-signed.txt" || { echo "timestamped though no server was named"; return 1; }
    (cd "$signed" && sha256sum -c "$artifact.zip.sha256") || { echo "the signed zip does not match its .sha256"; return 1; }
}

# The signed one file, run as an administrator's script runs it (a bad folder: the program starts,
# loads its libraries and ends with 2), in a Wine prefix of its own without a display.
check_setup_run_signed() {
    [ -f "$signed/$setup" ] || { echo "no signed $setup"; return 1; }
    local prefix="$out/wine-prefix" capture="$out/setup-run-files" temp watcher code=0 file link path count=0
    rm -rf "$prefix" "$capture"
    (
        export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
        unset DISPLAY
        wineboot -i >/dev/null 2>&1 && wineserver -w
    ) || { echo "the Wine prefix could not be made"; return 1; }
    temp=$(WINEPREFIX="$prefix" WINEDEBUG=-all winepath -u "$(WINEPREFIX="$prefix" WINEDEBUG=-all wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')")
    mkdir -p "$temp"
    "$python" tests/windows-release/capture_files.py "$temp" "$capture" &
    watcher=$!
    for _ in $(seq 100); do [ -e "$capture/ready" ] && break; sleep 0.1; done
    [ -e "$capture/ready" ] || { kill "$watcher"; echo "the watcher did not start"; return 1; }
    (
        export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all,+loaddll WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
        unset DISPLAY
        timeout 120 wine "$signed/$setup" /quiet /dir= >"$out/setup-run.out" 2>"$out/setup-run.loaddll"
    ) || code=$?
    WINEPREFIX="$prefix" wineserver -w
    kill -TERM "$watcher"
    wait "$watcher" || true
    [ "$code" = 2 ] || { echo "the one file ended with $code, expected 2"; return 1; }

    # Every file the run wrote that is a program file (it begins with "MZ"), verified.
    : >"$out/setup-run-verified.txt"
    while IFS=$'\t' read -r link path; do
        [ "$(head -c 2 "$capture/$link" | tr -d '\0')" = MZ ] || continue
        osslsigncode verify -CAfile "$certs/ca.pem" -in "$capture/$link" >"$out/verify-setup-run.txt" 2>&1 ||
            { cat "$out/verify-setup-run.txt"; echo "written by the run and not signed: %TEMP%\\$path"; return 1; }
        echo "$path" >>"$out/setup-run-verified.txt"
        count=$((count + 1))
    done <"$capture/files.txt"
    echo "program files the run wrote below %TEMP%, each verified: $count"
    cat "$out/setup-run-verified.txt"
    [ "$count" -ge 30 ] || { echo "only $count program files were seen"; return 1; }
    # Every program file the run loaded: Wine's own (builtin) apart, the one file itself and each of
    # the verified ones.
    local temp_windows setup_windows below loaded=0
    temp_windows=$(WINEPREFIX="$prefix" WINEDEBUG=-all wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
    setup_windows=$(WINEPREFIX="$prefix" WINEDEBUG=-all winepath -w "$signed/$setup")
    osslsigncode verify -CAfile "$certs/ca.pem" -in "$signed/$setup" >"$out/verify-setup-run.txt" 2>&1 ||
        { cat "$out/verify-setup-run.txt"; echo "the one file is not signed"; return 1; }
    while IFS= read -r path; do
        loaded=$((loaded + 1))
        [ "${path,,}" != "${setup_windows,,}" ] || continue
        case "${path,,}" in
            "${temp_windows,,}"\\*) ;;
            *) echo "loaded from outside %TEMP%: $path"; return 1 ;;
        esac
        below=${path:${#temp_windows}+1}
        grep -qixF -- "${below//\\//}" "$out/setup-run-verified.txt" ||
            { echo "loaded and not among the verified files: $path"; return 1; }
    done < <(sed -n 's/.*Loaded L"\(.*\)" at [0-9A-Fa-f]*: native$/\1/p' "$out/setup-run.loaddll" | sed 's/\\\\/\\/g')
    echo "program files the run loaded (not Wine's own), each among them: $loaded"
    [ "$loaded" -ge 5 ] || { echo "Wine listed only $loaded loaded program files"; return 1; }
}

check_password_off_command_line() {
    [ -s "$out/osslsigncode-arguments" ] || { echo "osslsigncode was not run"; return 1; }
    cat "$out/osslsigncode-arguments"
    ! grep -qF -- "$password" "$out/osslsigncode-arguments" || { echo "the password was an argument"; return 1; }
}

check_tampered_copy_rejected() {
    [ -f "$signed_exe" ] || { echo "no signed executable"; return 1; }
    cp "$signed_exe" "$out/tampered.exe"
    inspect flip-code-byte "$out/tampered.exe" || return 1
    if osslsigncode verify -CAfile "$certs/ca.pem" -in "$out/tampered.exe"; then
        echo "osslsigncode verify accepts the tampered copy"
        return 1
    fi
}

check_other_ca_rejected() {
    [ -f "$signed_exe" ] || { echo "no signed executable"; return 1; }
    if osslsigncode verify -CAfile "$certs/other-ca.pem" -in "$signed_exe"; then
        echo "osslsigncode verify accepts the signature against a CA that did not issue it"
        return 1
    fi
}

check_wrong_password_stops() {
    [ -f "$certs/signer.pfx" ] || { echo "no certificate"; return 1; }
    local folder="$out/wrong-password"
    executable_only "$folder"
    echo "an earlier run's zip" >"$folder/$artifact.zip"
    if KORVANE_SIGN_PFX="$certs/signer.pfx" KORVANE_SIGN_PASSWORD="not the password" package "$folder" 2>&1 |
            tee "$out/wrong-password.txt"; then
        echo "packaging with a wrong password succeeded"
        return 1
    fi
    grep -q "Failed to parse PKCS#12 file" "$out/wrong-password.txt" || { echo "it failed for another reason"; return 1; }
    cmp "$release/KorvaneInstaller.exe" "$folder/release/KorvaneInstaller.exe" || { echo "the executable was changed"; return 1; }
    [ ! -e "$folder/$artifact.zip" ] || { echo "a zip is left behind"; return 1; }
}

time_stamp_server=""
trap '[ -z "$time_stamp_server" ] || kill "$time_stamp_server" 2>/dev/null || true' EXIT
check_timestamped() {
    [ -f "$certs/tsa.cnf" ] || { echo "no certificates"; return 1; }
    "$python" tests/windows-release/time_stamp_server.py "$certs/tsa.cnf" "$out/time-stamp-server.port" \
        2>"$out/time-stamp-server.log" &
    time_stamp_server=$!
    local _
    for _ in $(seq 100); do [ -s "$out/time-stamp-server.port" ] && break; sleep 0.1; done
    [ -s "$out/time-stamp-server.port" ] || { echo "the time-stamp server did not start"; return 1; }
    local folder="$out/timestamped"
    executable_only "$folder"
    NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 KORVANE_SIGN_PFX="$certs/signer.pfx" KORVANE_SIGN_PASSWORD=$password \
        KORVANE_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$out/time-stamp-server.port")" package "$folder" ||
        { echo "packaging with a time-stamp server failed"; return 1; }
    cat "$out/time-stamp-server.log"
    osslsigncode verify -CAfile "$certs/ca.pem" -TSA-CAfile "$certs/ca.pem" -in "$folder/release/KorvaneInstaller.exe" \
        >"$out/verify-timestamped.txt" 2>&1 || { cat "$out/verify-timestamped.txt"; echo "osslsigncode verify rejects it"; return 1; }
    cat "$out/verify-timestamped.txt"
    grep -q "^Timestamp Server Signature verification: ok" "$out/verify-timestamped.txt" ||
        { echo "the signature carries no verified timestamp"; return 1; }
}

checks_started=$(date +%s)
run_check version-resource check_version_resource
run_check publisher check_publisher
run_check firewall-program-imports check_firewall_program_imports
run_check release-zip check_release_zip
run_check reproducible-zip check_reproducible_zip
run_check setup-file check_setup_file
run_check reproducible-build check_reproducible_build
run_check unsigned-by-default check_unsigned_by_default
run_check signed check_signed
run_check setup-run-signed check_setup_run_signed
run_check password-off-command-line check_password_off_command_line
run_check tampered-copy-rejected check_tampered_copy_rejected
run_check other-ca-rejected check_other_ca_rejected
run_check wrong-password-stops check_wrong_password_stops
run_check timestamped check_timestamped
finished=$(date +%s)

echo "Times: build $((built - started)) s, checks $((finished - checks_started)) s"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
