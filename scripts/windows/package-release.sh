#!/usr/bin/env bash
# Turns a laid-out release folder into the release artifact:
#   bash scripts/windows/package-release.sh <release folder> <version> <output folder>
# 1. Signs every program file of the folder in place when a certificate is given (below): the
#    executable, the DLLs and the plugins, so that Windows and antivirus programs see one publisher
#    for every file that runs; unsigned otherwise.
# 2. Zips the folder reproducibly as <output>/KorvaneInstaller-<version>-win64.zip, its files below
#    one top-level folder KorvaneInstaller-<version>-win64/, dated at SOURCE_DATE_EPOCH or else at the
#    last commit, and writes <zip>.sha256 beside it in sha256sum's format.
# 3. Packs the folder with NSIS into the one file users run, <output>/KorvaneSetup-<version>.exe
#    (scripts/windows/setup.nsi), signed like the folder's files, and writes its .sha256 too. The
#    folder's content key (scripts/windows/nsis_files.py: the files, signed or not, and their paths)
#    names the copy the one file keeps unpacked below %TEMP%.
# Signing (Authenticode, SHA-256, with osslsigncode):
#   KORVANE_SIGN_PFX             a PKCS#12 file with the code-signing certificate and its private key
#   KORVANE_SIGN_PASSWORD        its password, handed to osslsigncode through a pipe, never as an
#                                argument (arguments are visible to every user in the process list)
#   KORVANE_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server; without one the signature
#                                carries no timestamp (and is trusted only while the certificate is valid)
# A signing failure stops the script before anything is zipped; an earlier zip is removed first.
set -euo pipefail

[ $# -eq 3 ] && [ -n "$2" ] || { echo "usage: package-release.sh <release folder> <version> <output folder>" >&2; exit 2; }
release=$1
version=$2
output=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

executable="$release/KorvaneInstaller.exe"
artifact="KorvaneInstaller-$version-win64"
setup="KorvaneSetup-$version.exe"
# What Windows shows as the program's name in the elevation prompt of a signed executable.
signed_description="Korvane installer"

fail() {
    echo "package-release: $*" >&2
    exit 1
}

# osslsigncode's signing command for file $1 with the password options given ("${@:2}"). Its output
# is shown only when it fails (some versions write their errors to the standard output).
run_osslsigncode() {
    local file=$1 timestamp=() output
    shift
    if [ -n "${KORVANE_SIGN_TIMESTAMP_URL:-}" ]; then
        timestamp=(-ts "$KORVANE_SIGN_TIMESTAMP_URL")
    fi
    if ! output=$(osslsigncode sign -pkcs12 "$KORVANE_SIGN_PFX" "$@" -h sha256 -n "$signed_description" \
            "${timestamp[@]}" -in "$file" -out "$file.signed" 2>&1); then
        printf '%s\n' "$output" >&2
        return 1
    fi
}

# Signs file $1 in place; a failure leaves it as it was and stops the script.
sign_file() {
    local file=$1 result=0
    rm -f "$file.signed"
    if [ -n "$KORVANE_SIGN_PASSWORD" ]; then
        # printf is a shell builtin: the password reaches the pipe without a process of its own.
        # The pipe lives as long as the command it is written into.
        run_osslsigncode "$file" -readpass <(printf '%s' "$KORVANE_SIGN_PASSWORD") || result=$?
    else
        run_osslsigncode "$file" -pass "" || result=$?
    fi
    if [ "$result" != 0 ]; then
        rm -f "$file.signed"
        fail "signing $file failed"
    fi
    mv -f "$file.signed" "$file"
}

check_certificate_settings() {
    [ -f "$KORVANE_SIGN_PFX" ] || fail "KORVANE_SIGN_PFX names no file: $KORVANE_SIGN_PFX"
    [ -n "${KORVANE_SIGN_PASSWORD+set}" ] || fail "KORVANE_SIGN_PFX is set but KORVANE_SIGN_PASSWORD is not"
}

# Every program file below the folder (.exe and .dll), in a fixed order.
program_files() {
    find "$release" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z
}

sign_folder() {
    local file count=0
    while IFS= read -r -d '' file; do
        sign_file "$file"
        count=$((count + 1))
    done < <(program_files)
    echo "package-release: signed $count program files in $release${KORVANE_SIGN_TIMESTAMP_URL:+ (timestamped by $KORVANE_SIGN_TIMESTAMP_URL)}"
}

[ -f "$executable" ] || fail "no $executable"
# An artifact of an earlier run must not outlive a failed one.
rm -f "$output/$artifact.zip" "$output/$artifact.zip.sha256" "$output/$setup" "$output/$setup.sha256"
if [ -n "${KORVANE_SIGN_PFX:-}" ]; then
    check_certificate_settings
    sign_folder
fi

date=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}
mkdir -p "$output"
python3 "$source_dir/scripts/windows/zip_folder.py" --folder "$release" --top "$artifact" --date "$date" \
    --out "$output/$artifact.zip"
(cd "$output" && sha256sum "$artifact.zip" >"$artifact.zip.sha256")
echo "package-release: $output/$artifact.zip ($(du -h --apparent-size "$output/$artifact.zip" | cut -f1)) and its .sha256"

# The version resource wants four numbers; those the version leaves out are 0.
IFS=. read -r major minor patch tweak <<<"$version"
numbers="${major:-0}.${minor:-0}.${patch:-0}.${tweak:-0}"
# makensis reads paths relative to the script's folder: give it whole ones.
output_dir=$(cd "$output" && pwd)
files_list="$output_dir/$setup.files.nsh"
checks_list="$output_dir/$setup.checks.nsh"
# The folder's content key names the copy the one file keeps unpacked between starts.
release_key=$(python3 "$source_dir/scripts/windows/nsis_files.py" --folder "$release" --files "$files_list" \
    --checks "$checks_list")
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION_NUMBERS="$numbers" -DRELEASE_KEY="$release_key" \
    -DFILES="$files_list" -DCHECKS="$checks_list" -DICON="$source_dir/qml/assets/icos/korvaneIcon.ico" \
    -DOUTFILE="$output_dir/$setup.partial" "$source_dir/scripts/windows/setup.nsi" >/dev/null
rm -f "$files_list" "$checks_list"
if [ -n "${KORVANE_SIGN_PFX:-}" ]; then
    sign_file "$output/$setup.partial"
fi
mv -f "$output/$setup.partial" "$output/$setup"
(cd "$output" && sha256sum "$setup" >"$setup.sha256")
echo "package-release: $output/$setup ($(du -h --apparent-size "$output/$setup" | cut -f1)) and its .sha256"
