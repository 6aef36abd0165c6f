#!/usr/bin/env bash
# The local bootstrap service (scripts/bootstrap-service.sh) checked with the curl tool over HTTP/2 and
# HTTP/1.1: the metadata answers chosen by their query items, the files they name (digest and size),
# unknown queries, the stand-in launcher and updater, the faults, paced files, a restart on the same
# port, the owner watch and a stop that leaves nothing running.
#   tst_bootstrap_service.sh <path of bootstrap-service.sh>
set -euo pipefail

service=${1:?path of bootstrap-service.sh}
work=$(mktemp -d)
dir=$work/service
other=$work/other
failures=0

cleanup() {
    for folder in "$dir" "$other"; do bash "$service" stop --dir "$folder" >/dev/null 2>&1 || true; done
    [ -z "${launcher_pid:-}" ] || kill "$launcher_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() { # what, actual, expected
    [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

# Process ids of everything still running from the test's folder (nginx, the watch, launchers).
leftovers() {
    local cmdline stat proc
    for cmdline in $(grep -laF -- "$work" /proc/[0-9]*/cmdline 2>/dev/null); do
        proc=${cmdline%/cmdline}
        read -r stat 2>/dev/null <"$proc/stat" || continue
        stat=${stat##*) }
        [ "${stat%% *}" = Z ] || echo "${proc#/proc/}"
    done
}

start() { # folder, further arguments; sets the caller's environment from the printed lines
    local output
    output=$(bash "$service" start --dir "$@") || { fail "start $*"; return 1; }
    expect "lines printed by start" "$(grep -c . <<<"$output")" 2
    eval "$output"
}

# GET with the service's CA: the body into a file, "status version content-type" on stdout.
get() { # protocol (http2|http1.1), path, body file
    curl -sS "--$1" --cacert "$KORVANE_EXTRA_CA_FILE" -o "$3" -w '%{http_code} %{http_version} %{content_type}' \
        "https://$KORVANE_BOOTSTRAP_SERVICE$2"
}

# The members of a one-line answer into $link, $md5 and $size (empty when missing). Shell built-ins
# only, like digest_of: processes are slow to start on a busy machine, and the test makes many checks.
read_answer() {
    local json=""
    read -r json <"$1" || true
    link="" md5="" size=""
    [[ "$json" =~ \"download_link\":\ \"([^\"]*)\" ]] && link=${BASH_REMATCH[1]}
    [[ "$json" =~ \"md5\":\ \"([^\"]*)\" ]] && md5=${BASH_REMATCH[1]}
    [[ "$json" =~ \"size\":\ ([0-9]+) ]] && size=${BASH_REMATCH[1]}
    return 0
}

# A file's MD5 digest into $REPLY.
digest_of() {
    read -r REPLY _ < <(md5sum "$1")
}

declare -A file_of=([package]=korvane-runtime.zip [runner]=korvane-runner.exe [updater]=korvane-updater.exe)
declare -A query_of=(
    [package]="/v1/vcs/bootstrap/package?os_type=windows&os_arch=x86_64&package_type=zip"
    [runner]="/v1/vcs/bootstrap/executable?os_type=windows&os_arch=x86_64&exec_type=runner"
    [updater]="/v1/vcs/bootstrap/executable?os_type=windows&os_arch=x86_64&exec_type=updater"
)

# Fetches a type's answer and the file it names over PROTOCOL, checking both; leaves the answer in
# $work/<type>.json and the file in $work/<type>.download.
fetch() { # protocol, type, query (default the installer's)
    local protocol=$1 type=$2 query=${3:-${query_of[$2]}} version
    version=1.1
    [ "$protocol" = http1.1 ] || version=2
    expect "$type answer over $protocol" "$(get "$protocol" "$query" "$work/$type.json")" "200 $version application/json"
    read_answer "$work/$type.json"
    expect "$type link" "$link" "https://$KORVANE_BOOTSTRAP_SERVICE/files/${file_of[$type]}"
    expect "$type download over $protocol" "$(get "$protocol" "${link#https://$KORVANE_BOOTSTRAP_SERVICE}" "$work/$type.download")" \
        "200 $version application/$([ "$type" = package ] && echo zip || echo octet-stream)"
    expect "$type size" "$(stat -c %s "$work/$type.download")" "$size"
    [[ "$md5" =~ ^[0-9a-f]{32}$ ]] || fail "$type digest is not lower-case hexadecimal: $md5"
    digest_of "$work/$type.download"
    expect "$type digest" "$REPLY" "$md5"
}

# --- answers and files over both protocols ---
start "$dir" --owner-pid $$
port=${KORVANE_BOOTSTRAP_SERVICE#127.0.0.1:}
[[ "$KORVANE_BOOTSTRAP_SERVICE" =~ ^127\.0\.0\.1:[0-9]+$ ]] || fail "service address $KORVANE_BOOTSTRAP_SERVICE"
grep -q "BEGIN CERTIFICATE" "$KORVANE_EXTRA_CA_FILE" || fail "no CA at $KORVANE_EXTRA_CA_FILE"
for protocol in http2 http1.1; do
    for type in package runner updater; do fetch "$protocol" "$type"; done
done
# The query items count, not their order; both Windows architectures are served.
fetch http2 runner "/v1/vcs/bootstrap/executable?exec_type=runner&os_arch=aarch64&os_type=windows"
fetch http1.1 package "/v1/vcs/bootstrap/package?os_type=windows&os_arch=aarch64&package_type=zip"
grep -qF "HTTP/2.0 GET ${query_of[package]} 200" "$dir/access.log" || fail "access log lacks the package request"

for query in \
    "/v1/vcs/bootstrap/package?os_type=linux&os_arch=x86_64&package_type=zip" \
    "/v1/vcs/bootstrap/package?os_type=windows&os_arch=x86&package_type=zip" \
    "/v1/vcs/bootstrap/package?os_type=windows&os_arch=x86_64&package_type=tar" \
    "/v1/vcs/bootstrap/package?os_type=windows&os_arch=x86_64" \
    "/v1/vcs/bootstrap/package?os_type=windows&os_arch=x86_64&exec_type=runner" \
    "/v1/vcs/bootstrap/executable?os_type=windows&os_arch=x86_64&exec_type=installer" \
    "/v1/vcs/bootstrap/executable?os_type=windows&os_arch=x86_64&package_type=zip" \
    "/v1/vcs/bootstrap/executable" \
    "/v1/vcs/bootstrap/other?os_type=windows&os_arch=x86_64&exec_type=runner" \
    "/answers/runner.json" \
    "/"; do
    outcome=$(get http2 "$query" /dev/null)
    expect "unknown request $query" "${outcome%% *}" 404
done

# --- the generated files ---
unzip -Z1 "$work/package.download" bin/java.exe >/dev/null || fail "package lacks bin/java.exe"
chmod +x "$work/runner.download" "$work/updater.download"
"$work/updater.download" || fail "updater stand-in exited with $?"
KORVANE_LAUNCHER_RECORD=$work/starts.log "$work/runner.download" --handle-url='korvix://play?x=1' 2>/dev/null &
launcher_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/starts.log" ] && break; sleep 0.05; done
expect "launcher record" "$(cat "$work/starts.log" 2>/dev/null)" "started pid=$launcher_pid --handle-url=korvix://play\\?x=1"
sleep 0.2
kill -0 "$launcher_pid" 2>/dev/null || fail "launcher stand-in did not keep running"
kill "$launcher_pid"

# --- faults, then everything right again ---
read_answer "$work/runner.json"
right_md5=$md5
bash "$service" fault --dir "$dir" wrong-md5 runner
fetch http2 package
get http2 "${query_of[runner]}" "$work/runner.json" >/dev/null
read_answer "$work/runner.json"
[ "$md5" != "$right_md5" ] || fail "wrong-md5 served the right digest"
bash "$service" fault --dir "$dir" upper-md5 package
get http2 "${query_of[package]}" "$work/package.json" >/dev/null
read_answer "$work/package.json"
digest_of "$work/package.download"
expect "upper-case digest" "$md5" "${REPLY^^}"
bash "$service" fault --dir "$dir" corrupt-file updater
get http1.1 "${query_of[updater]}" "$work/updater.json" >/dev/null
get http1.1 "/files/korvane-updater.exe" "$work/corrupt" >/dev/null
read_answer "$work/updater.json"
expect "corrupt file size" "$(stat -c %s "$work/corrupt")" "$size"
digest_of "$work/corrupt"
[ "$REPLY" != "$md5" ] || fail "corrupt-file served the right file"
bash "$service" fault --dir "$dir" none
for type in package runner updater; do fetch http2 "$type"; done
read_answer "$work/runner.json"
expect "runner digest after the faults" "$md5" "$right_md5"

# --- paced files: the package (231 KB) takes seven seconds, then full speed again ---
bash "$service" pace --dir "$dir" on
curl -sS --max-time 2 --cacert "$KORVANE_EXTRA_CA_FILE" -o /dev/null "https://$KORVANE_BOOTSTRAP_SERVICE/files/korvane-runtime.zip" \
    2>/dev/null && fail "a paced package came within two seconds"
bash "$service" pace --dir "$dir" off
curl -sS --max-time 30 --cacert "$KORVANE_EXTRA_CA_FILE" -o /dev/null "https://$KORVANE_BOOTSTRAP_SERVICE/files/korvane-runtime.zip" ||
    fail "the package after pace off"

# --- stopped, then started again on the same port with the same CA and the right answers ---
cp "$KORVANE_EXTRA_CA_FILE" "$work/ca-before.pem"
bash "$service" fault --dir "$dir" wrong-md5 runner
bash "$service" stop --dir "$dir" 2>/dev/null
expect "status after stop" "$(bash "$service" status --dir "$dir" || true)" stopped
curl -sS --cacert "$work/ca-before.pem" "https://127.0.0.1:$port/" -o /dev/null 2>/dev/null && fail "stopped service still answers"
expect "processes left after stop" "$(leftovers)" ""
start "$dir"
expect "port after restart" "$KORVANE_BOOTSTRAP_SERVICE" "127.0.0.1:$port"
cmp -s "$KORVANE_EXTRA_CA_FILE" "$work/ca-before.pem" || fail "restart made a new CA"
fetch http2 runner
read_answer "$work/runner.json"
expect "runner digest after restart" "$md5" "$right_md5"

# --- a second service runs beside it and stops when its owner ends ---
sleep 60 &
owner=$!
mkdir "$other"
cp -a "$dir/tls" "$dir/files" "$other/" # saves making them again
start "$other" --owner-pid "$owner"
[ "$KORVANE_BOOTSTRAP_SERVICE" != "127.0.0.1:$port" ] || fail "two services share a port"
kill "$owner"
for ((i = 0; i < 60; i++)); do bash "$service" status --dir "$other" >/dev/null 2>&1 || break; sleep 0.1; done
expect "status after the owner ended" "$(bash "$service" status --dir "$other" || true)" stopped

bash "$service" stop --dir "$dir" 2>/dev/null
for ((i = 0; i < 30; i++)); do [ -z "$(leftovers)" ] && break; sleep 0.1; done
expect "processes left at the end" "$(leftovers)" ""

[ "$failures" -eq 0 ] && echo "bootstrap service: all checks passed"
exit $((failures > 0))
