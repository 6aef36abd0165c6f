#!/usr/bin/env bash
# A local bootstrap service for development, tests and the demo: nginx on 127.0.0.1 over HTTPS
# (HTTP/2 and HTTP/1.1) with a CA of its own, answering the installer's three metadata requests and
# serving the files it generates (tools/bootstrap-service/make-files.sh).
#
#   bootstrap-service.sh start  [--dir DIR] [--port PORT] [--size small|bench|large] [--runner FILE] [--updater FILE]
#                               [--package FILE]
#                               [--signature KIND] [--owner-pid PID]
#   bootstrap-service.sh stop   [--dir DIR]
#   bootstrap-service.sh status [--dir DIR]
#   bootstrap-service.sh env    [--dir DIR]
#   bootstrap-service.sh fault  [--dir DIR] wrong-md5|upper-md5|corrupt-file|small-size package|runner|updater
#   bootstrap-service.sh fault  [--dir DIR] cut package|runner|updater BYTES [REQUESTS [OPTION]]
#   bootstrap-service.sh fault  [--dir DIR] none
#   bootstrap-service.sh pace   [--dir DIR] on|1gbit|off
#   bootstrap-service.sh signature [--dir DIR] unsigned|publisher|tampered|untrusted|other-subject
#
# DIR is the service's state folder (default build/bootstrap-service): certificates, generated files,
# configuration, logs ("access.log" has one line per request: protocol, method, URI, status, bytes, and
# the Range asked for or "-").
# start prints, one "NAME=value" line each (shell-quoted where needed), what a client needs:
#   KORVANE_BOOTSTRAP_SERVICE=127.0.0.1:<port>
#   KORVANE_EXTRA_CA_FILE=<DIR>/tls/ca.pem
# The port is a free one chosen at random, or --port; a later start with the same DIR keeps it.
# Every start serves the right answers and files again. --size picks the generated files (small, the
# default, bench: a 52 MB package of 1,557 files and two 10 MiB executables, or large: the same with a
# package of 1 GiB); a start without it keeps the last size. --runner FILE serves FILE as the launcher
# in place of the generated stand-in (a Windows program for the Wine runs, say); a start without it
# serves the generated one; --updater FILE does the same for the updater, --package FILE for the package.
# --owner-pid stops the service once that process has ended (checked every second).
# fault makes the service answer a wrong or an upper-case digest for a file, or a size of 1 byte, or serve
# the file with one byte changed (same size); "fault cut" makes the first REQUESTS (default 1) requests
# for the file end the connection after BYTES bytes of the body (whole file or range), with nginx's own
# headers, so a client can be seen resuming. An OPTION lasts until "fault none": ignore-ranges (every
# answer is the whole file, whatever the Range asks), ignore-if-range (a Range is honoured even when
# If-Range names another version of the file), wrong-rest (a 206 with the right headers carries the
# file's beginning in place of its rest) or unavailable (every answer is 503). "fault none" makes
# everything right again. Faults need no restart.
# pace on sends the files at 32 KiB a second (the small package then takes about seven seconds), so that
# a client's progress can be watched; pace off, or a new start, sends them at full speed. Transfers
# already under way keep their speed. pace 1gbit sends each file at 1 Gbit/s (125,000,000 bytes a second).
# signature (or start --signature; a start without it serves them unsigned) serves the launcher and
# the updater Authenticode-signed (osslsigncode, SHA-256), the answers naming the signed files' digests:
#   unsigned       as generated or given;
#   publisher      by the publisher "O=Zentrova, CN=Zentrova", issued by the CA <DIR>/signing/ca.pem,
#                  the one a test machine trusts;
#   tampered       the same, then one byte changed (the middle one of the unsigned file);
#   untrusted      by a publisher certificate of the same subject from a second CA that no machine trusts;
#   other-subject  by "O=Somebody Else, CN=Somebody Else", issued by the trusted CA.
# Both must then be Windows programs (--runner and --updater). Needs no restart; "fault none" keeps it.
set -euo pipefail

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
tools=$(cd "$(dirname "$0")/../tools/bootstrap-service" && pwd)
nginx=$(command -v nginx || echo /usr/sbin/nginx)

declare -A file_of=([package]=korvane-runtime.zip [runner]=korvane-runner.exe [updater]=korvane-updater.exe)

fail() {
    echo "bootstrap-service: $*" >&2
    exit 1
}

# --- state folder ------------------------------------------------------------------------------------

use_dir() {
    mkdir -p "$1"
    dir=$(cd "$1" && pwd -P)
    # The path is written into nginx's configuration inside double quotes, where these would not be literal.
    case "$dir" in *[\"\\\$]* | *$'\n'*) fail "the state folder path must not hold quotes, backslashes, '\$' or line breaks: $dir" ;; esac
}

# True when PID is a live process (a zombie counts as ended).
alive() {
    local stat
    [ -n "$1" ] && read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# First line of a state file into $REPLY (read, not a process: these scripts run often in tests).
read_state() {
    REPLY=""
    read -r REPLY 2>/dev/null <"$dir/$1"
}

# The process id of this folder's nginx master, if it runs.
running_pid() {
    local pid
    read_state nginx.pid || return 1
    pid=$REPLY
    alive "$pid" && grep -qaF -- "$dir/nginx.conf" "/proc/$pid/cmdline" && echo "$pid"
}

print_env() {
    read_state port || fail "no service has been started in $dir"
    printf 'KORVANE_BOOTSTRAP_SERVICE=127.0.0.1:%s\n' "$REPLY"
    printf 'KORVANE_EXTRA_CA_FILE=%q\n' "$dir/tls/ca.pem"
}

# --- certificates ------------------------------------------------------------------------------------

# A CA of the service's own and a server certificate for 127.0.0.1 and localhost, valid for 30 days;
# made again when missing or valid for less than a day.
ensure_certificates() {
    local tls=$dir/tls
    if openssl x509 -checkend 86400 -noout -in "$tls/ca.pem" >/dev/null 2>&1 \
        && openssl x509 -checkend 86400 -noout -in "$tls/server.pem" >/dev/null 2>&1; then
        return
    fi
    echo "bootstrap-service: making a CA and a server certificate in $tls" >&2
    rm -rf "$tls"
    (
        umask 077
        mkdir -p "$tls"
        cd "$tls"
        openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout ca.key -out ca.pem \
            -subj "/CN=Korvane Local Bootstrap Service CA" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
        openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost
        printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
            "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" \
            "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid,issuer" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
            -extfile server.ext -out server.pem
        rm server.csr server.ext
        chmod 644 ca.pem
    ) >/dev/null 2>"$dir/openssl.log" || fail "openssl failed: $(cat "$dir/openssl.log")"
    rm -f "$dir/openssl.log"
}

# --- served files and answers ------------------------------------------------------------------------

ensure_files() {
    local size=$1 runner=$2 updater=$3 package=${4:-} runner_id=generated
    [ -z "$runner" ] || runner_id=$(md5sum <"$runner" | cut -d' ' -f1)
    [ -z "$updater" ] || runner_id="$runner_id $(md5sum <"$updater" | cut -d' ' -f1)"
    [ -z "$package" ] || runner_id="$runner_id package $(md5sum <"$package" | cut -d' ' -f1)"
    if read_state files/size && [ "$REPLY" = "$size" ] && read_state files/runner && [ "$REPLY" = "$runner_id" ] &&
        [ -s "$dir/files/digests" ] && [ -d "$dir/files/unsigned" ]; then
        return
    fi
    echo "bootstrap-service: generating the $size files in $dir/files" >&2
    rm -rf "$dir/files" "$dir/files.new"
    mkdir -p "$dir/files.new"
    bash "$tools/make-files.sh" "$size" "$dir/files.new"
    [ -z "$runner" ] || cp "$runner" "$dir/files.new/${file_of[runner]}"
    [ -z "$updater" ] || cp "$updater" "$dir/files.new/${file_of[updater]}"
    [ -z "$package" ] || cp "$package" "$dir/files.new/${file_of[package]}"
    echo "$runner_id" >"$dir/files.new/runner"
    # The executables as generated or given, for signing anew.
    mkdir "$dir/files.new/unsigned"
    cp "$dir/files.new/${file_of[runner]}" "$dir/files.new/${file_of[updater]}" "$dir/files.new/unsigned/"
    echo unsigned >"$dir/files.new/signature"
    write_digests "$dir/files.new"
    echo "$size" >"$dir/files.new/size"
    mv "$dir/files.new" "$dir/files"
}

write_digests() {
    (cd "$1" && md5sum "${file_of[@]}" | while read -r md5 name; do
        echo "$md5 $(stat -c %s "$name") $name"
    done | replace_file digests)
}

# --- Authenticode signatures of the launcher and the updater -----------------------------------------

# Two CAs, valid for 30 days (made again when missing or valid for less than a day): the trusted one
# issued the publisher's certificate and another subject's; the second issued a certificate with the
# publisher's subject.
ensure_signing_certificates() {
    local signing=$dir/signing
    if openssl x509 -checkend 86400 -noout -in "$signing/ca.pem" >/dev/null 2>&1 &&
        openssl x509 -checkend 86400 -noout -in "$signing/other-ca.pem" >/dev/null 2>&1; then
        return
    fi
    echo "bootstrap-service: making code-signing certificates in $signing" >&2
    rm -rf "$signing"
    (
        umask 077
        mkdir -p "$signing"
        cd "$signing"
        local ca signer
        for ca in ca other-ca; do
            openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout "$ca.key" -out "$ca.pem" \
                -subj "/CN=Korvane Local Code Signing ${ca^^}" \
                -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
        done
        printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning \
            subjectKeyIdentifier=hash authorityKeyIdentifier=keyid,issuer >signer.ext
        # name, issuing CA, subject
        while read -r signer ca subject; do
            openssl req -newkey rsa:2048 -nodes -keyout "$signer.key" -out "$signer.csr" -subj "$subject"
            openssl x509 -req -in "$signer.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 30 \
                -extfile signer.ext -out "$signer.pem"
            # What the signature carries: the signer's certificate and its CA's.
            cat "$signer.pem" "$ca.pem" >"$signer.chain.pem"
            rm "$signer.csr"
        done <<'SIGNERS'
publisher ca /O=Zentrova/CN=Zentrova
other-subject ca /O=Somebody Else/CN=Somebody Else
untrusted other-ca /O=Zentrova/CN=Zentrova
SIGNERS
        rm signer.ext
        chmod 644 ca.pem
    ) >/dev/null 2>"$dir/openssl.log" || fail "openssl failed: $(cat "$dir/openssl.log")"
    rm -f "$dir/openssl.log"
}

# Signs file $1 into $2 with signer $3's certificate.
sign_file() {
    local output
    output=$(osslsigncode sign -certs "$dir/signing/$3.chain.pem" -key "$dir/signing/$3.key" -h sha256 \
        -n Korvane -in "$1" -out "$2" 2>&1) || fail "osslsigncode cannot sign $1: $output"
}

# The launcher and the updater as signature kind $1 in files/, their digests recorded anew.
sign_files() {
    local kind=$1 type name source target offset byte
    case "$kind" in unsigned | publisher | tampered | untrusted | other-subject) ;;
        *) fail "signature: unsigned, publisher, tampered, untrusted or other-subject" ;; esac
    read_state files/signature && [ "$REPLY" = "$kind" ] && return 0
    if [ "$kind" != unsigned ]; then
        command -v osslsigncode >/dev/null || fail "signing needs osslsigncode (scripts/install-deps.sh --windows)"
        ensure_signing_certificates
    fi
    for type in runner updater; do
        name=${file_of[$type]}
        source=$dir/files/unsigned/$name
        target=$dir/files/$name.new
        rm -f "$target"
        case "$kind" in
            unsigned) cp "$source" "$target" ;;
            publisher | tampered) sign_file "$source" "$target" publisher ;;
            *) sign_file "$source" "$target" "$kind" ;;
        esac
        if [ "$kind" = tampered ]; then
            offset=$(($(stat -c %s "$source") / 2))
            byte=$(od -An -tu1 -j "$offset" -N1 "$target")
            printf "\\$(printf %03o $((255 - byte)))" | dd of="$target" bs=1 seek="$offset" conv=notrunc status=none
        fi
        mv -f "$target" "$dir/files/$name"
    done
    write_digests "$dir/files"
    echo "$kind" >"$dir/files/signature"
}

signature() {
    [ -s "$dir/files/digests" ] || fail "no service has been started in $dir"
    sign_files "${1:-}"
    serve_original runner
    serve_original updater
}

# The generated file's digest and size into $md5 and $size.
original() {
    local name
    while read -r md5 size name; do
        [ "$name" = "$1" ] && return
    done <"$dir/files/digests"
    fail "no digest recorded for $1"
}

# Writes a file through a temporary one and a rename, so a request never sees half of it.
replace_file() {
    local target=$1
    cat >"$target.new"
    mv -f "$target.new" "$target"
}

# type, digest[, size]: the answer naming the type's file; the file's own size unless given.
write_answer() {
    local type=$1 answer_md5=$2 name=${file_of[$1]} md5 size
    original "$name"
    size=${3:-$size}
    read_state port
    printf '{"download_link": "https://127.0.0.1:%s/files/%s", "md5": "%s", "size": %s}\n' \
        "$REPLY" "$name" "$answer_md5" "$size" | replace_file "$dir/www/answers/$type.json"
}

serve_original() {
    local type=$1 name=${file_of[$1]} md5 size
    if [ ! "$dir/www/files/$name" -ef "$dir/files/$name" ]; then
        ln -f "$dir/files/$name" "$dir/www/files/$name.new"
        mv -f "$dir/www/files/$name.new" "$dir/www/files/$name"
    fi
    original "$name"
    write_answer "$type" "$md5"
}

# The file with its middle byte inverted: same size, another digest.
serve_corrupt() {
    local name=${file_of[$1]} md5 size offset byte
    original "$name"
    offset=$((size / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$dir/files/$name")
    # A fresh copy: writing into a left-over link would change the original.
    rm -f "$dir/www/files/$name.new"
    cp "$dir/files/$name" "$dir/www/files/$name.new"
    printf "\\$(printf %03o $((255 - byte)))" \
        | dd of="$dir/www/files/$name.new" bs=1 seek="$offset" conv=notrunc status=none
    mv -f "$dir/www/files/$name.new" "$dir/www/files/$name"
}

# --- the cut fault: a small server nginx hands the file's requests to while the file's mark exists ----

cut_server_pid() {
    read_state cut.pid || return 1
    alive "$REPLY" && grep -qaF -- "$dir" "/proc/$REPLY/cmdline" && echo "$REPLY"
}

start_cut_server() {
    local python i
    [ -z "$(cut_server_pid)" ] || return 0
    python=$(command -v /usr/bin/python3 || command -v python3) || fail "fault cut needs python3"
    rm -f "$dir/cut.sock"
    setsid "$python" "$tools/cut-server.py" "$dir" </dev/null >>"$dir/cut-server.log" 2>&1 &
    echo $! >"$dir/cut.pid"
    for ((i = 0; i < 400; i++)); do
        [ -S "$dir/cut.sock" ] && return 0
        sleep 0.025
    done
    fail "the cut server did not start; see $dir/cut-server.log"
}

stop_cut_server() {
    local pid
    rm -rf "$dir/cut"
    pid=$(cut_server_pid) && kill "$pid" 2>/dev/null || true
    rm -f "$dir/cut.pid" "$dir/cut.sock"
}

fault_cut() {
    local type=$1 bytes=${2:-} requests=${3:-1} option=${4:-}
    [[ "$bytes" =~ ^[0-9]+$ && "$requests" =~ ^[1-9][0-9]*$ ]] || fail "fault cut $type: give BYTES [REQUESTS] as numbers"
    case "$option" in
        "" | ignore-ranges | ignore-if-range | wrong-rest | unavailable) ;;
        *) fail "fault cut $type: unknown option '$option'" ;;
    esac
    start_cut_server
    mkdir -p "$dir/cut/files"
    echo "$bytes $requests $option" | replace_file "$dir/cut/files/${file_of[$type]}"
}

fault() {
    local kind=${1:-} type=${2:-} md5 size
    if [ "$kind" = none ]; then
        stop_cut_server
        for type in "${!file_of[@]}"; do serve_original "$type"; done
        return
    fi
    [ -n "$type" ] && [ -n "${file_of[$type]:-}" ] || fail "fault $kind: name package, runner or updater"
    original "${file_of[$type]}"
    case "$kind" in
        wrong-md5) write_answer "$type" "$(printf 'not %s' "${file_of[$type]}" | md5sum | cut -d' ' -f1)" ;;
        upper-md5) write_answer "$type" "${md5^^}" ;;
        corrupt-file) serve_corrupt "$type" ;;
        small-size) write_answer "$type" "$md5" 1 ;;
        cut) fault_cut "$type" "${3:-}" "${4:-}" "${5:-}" ;;
        *) fail "unknown fault '$kind' (wrong-md5, upper-md5, corrupt-file, small-size, cut or none)" ;;
    esac
}

pace() {
    case "${1:-}" in
        on) rm -f "$dir/paced-1gbit"; touch "$dir/paced" ;;
        1gbit) rm -f "$dir/paced"; touch "$dir/paced-1gbit" ;;
        off) rm -f "$dir/paced" "$dir/paced-1gbit" ;;
        *) fail "pace: on, 1gbit or off" ;;
    esac
}

# --- nginx -------------------------------------------------------------------------------------------

write_config() {
    local port=$1 config user=""
    config=$(<"$tools/nginx.conf.in")
    # As root nginx would hand its workers to "nobody", who may not read a private state folder.
    [ "$EUID" -ne 0 ] || user="user $(id -un) $(id -gn);"
    config=${config//@USER@/"$user"}
    config=${config//@STATE@/"$dir"}
    config=${config//@PORT@/"$port"}
    printf '%s\n' "$config" >"$dir/nginx.conf"
}

# Starts nginx on PORT; returns 2 when the port is taken.
start_nginx() {
    local port=$1 output i
    write_config "$port"
    echo "$port" >"$dir/port"
    for type in "${!file_of[@]}"; do serve_original "$type"; done
    pace off
    rm -f "$dir/nginx.pid"
    if ! output=$("$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" 2>&1); then
        grep -q "Address already in use" <<<"$output" && return 2
        fail "nginx did not start: $output"
    fi
    # The daemon writes its process id just after the command returned.
    for ((i = 0; i < 200; i++)); do
        running_pid >/dev/null && return 0
        sleep 0.025
    done
    fail "nginx started but wrote no process id; see $dir/error.log"
}

start_watchdog() {
    local owner=$1 i
    rm -f "$dir/watchdog.pid"
    setsid bash -c 'echo $$ >"$1/watchdog.pid"
                    while kill -0 "$2" 2>/dev/null && [ -e "$1/nginx.pid" ]; do sleep 1; done
                    KORVANE_SERVICE_WATCHDOG=1 exec bash "$3" stop --dir "$1"' \
        watchdog "$dir" "$owner" "$script" </dev/null >/dev/null 2>&1 &
    for ((i = 0; i < 200; i++)); do
        [ -s "$dir/watchdog.pid" ] && return
        sleep 0.025
    done
}

stop_watchdog() {
    local pid
    [ -z "${KORVANE_SERVICE_WATCHDOG:-}" ] || return 0
    read_state watchdog.pid || return 0
    pid=$REPLY
    # It leads a process group of its own: this ends its sleep too.
    if alive "$pid" && grep -qaF -- "$dir" "/proc/$pid/cmdline"; then
        kill -- "-$pid" 2>/dev/null || true
    fi
    rm -f "$dir/watchdog.pid"
}

start() {
    local port="" size="" owner="" runner="" updater="" package="" kind=unsigned candidates=() status
    while [ $# -gt 0 ]; do
        case "$1" in
            --port) port=${2:?}; shift 2 ;;
            --size) size=${2:?}; shift 2 ;;
            --runner) runner=${2:?}; shift 2 ;;
            --updater) updater=${2:?}; shift 2 ;;
            --package) package=${2:?}; shift 2 ;;
            --signature) kind=${2:?}; shift 2 ;;
            --owner-pid) owner=${2:?}; shift 2 ;;
            *) fail "start: unknown argument '$1'" ;;
        esac
    done
    [ -x "$nginx" ] || fail "nginx is not installed (scripts/install-deps.sh installs it)"
    [ -z "$owner" ] || alive "$owner" || fail "--owner-pid $owner is not a running process"
    [ -z "$port" ] || [[ "$port" =~ ^[1-9][0-9]{0,4}$ && "$port" -le 65535 ]] || fail "--port must be a port number"
    read_state port || true
    [ -z "$(running_pid)" ] || fail "already running in $dir (port $REPLY); stop it first"
    if [ -z "$size" ]; then
        read_state files/size || true
        size=${REPLY:-small}
    fi
    case "$size" in small | bench | large) ;; *) fail "--size must be small, bench or large" ;; esac
    [ -z "$runner" ] || [ -f "$runner" ] || fail "--runner $runner is not a file"
    [ -z "$updater" ] || [ -f "$updater" ] || fail "--updater $updater is not a file"
    [ -z "$package" ] || [ -f "$package" ] || fail "--package $package is not a file"

    stop_cut_server
    rm -rf "$dir/www"
    mkdir -p "$dir/www/files" "$dir/www/answers" "$dir/temp"
    ensure_certificates
    ensure_files "$size" "$runner" "$updater" "$package"
    sign_files "$kind"

    if [ -n "$port" ]; then
        candidates=("$port")
    elif read_state port; then
        candidates=("$REPLY")
    else
        # Below Linux's range for outgoing connections, so a client's own port is rarely in the way.
        for ((i = 0; i < 20; i++)); do candidates+=($((20000 + RANDOM % 12000))); done
    fi
    for port in "${candidates[@]}"; do
        status=0
        start_nginx "$port" || status=$?
        [ "$status" -eq 0 ] && break
    done
    if [ "$status" -ne 0 ]; then
        # A port of its own choosing is not kept for the next start.
        [ ${#candidates[@]} -eq 1 ] || rm -f "$dir/port"
        fail "cannot listen on 127.0.0.1 port ${candidates[*]}: taken"
    fi
    [ -z "$owner" ] || start_watchdog "$owner"
    print_env | tee "$dir/env"
    echo "bootstrap-service: serving https://127.0.0.1:$port/ ($size files) from $dir" >&2
}

stop() {
    local pid i
    stop_watchdog
    stop_cut_server
    pid=$(running_pid) || { rm -f "$dir/nginx.pid"; return 0; }
    # nginx's fast shutdown ends open transfers at once; a master that hangs is ended with its workers.
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 400; i++)); do
        alive "$pid" || break
        sleep 0.025
    done
    if alive "$pid"; then
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/nginx.pid"
    echo "bootstrap-service: stopped the service in $dir" >&2
}

status() {
    local pid port
    if pid=$(running_pid); then
        read_state port || true
        port=$REPLY
        read_state files/size || true
        echo "running: process $pid, https://127.0.0.1:$port/, $REPLY files"
    else
        echo "stopped"
        return 3
    fi
}

usage() {
    sed -n '2,/^set -euo/p' "$script" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

command=${1:-}
[ $# -eq 0 ] || shift
dir_arg=$(dirname "$script")/../build/bootstrap-service
arguments=()
while [ $# -gt 0 ]; do
    if [ "$1" = --dir ]; then
        dir_arg=${2:?--dir needs a folder}
        shift 2
    else
        arguments+=("$1")
        shift
    fi
done
set -- "${arguments[@]}"
case "$command" in
    start) use_dir "$dir_arg"; start "$@" ;;
    stop) use_dir "$dir_arg"; stop ;;
    status) use_dir "$dir_arg"; status ;;
    env) use_dir "$dir_arg"; print_env ;;
    fault) use_dir "$dir_arg"; fault "$@" ;;
    pace) use_dir "$dir_arg"; pace "$@" ;;
    signature) use_dir "$dir_arg"; signature "$@" ;;
    *) usage ;;
esac
