#!/usr/bin/env bash
# Install benchmark. Builds the installer in release mode (folder build-bench), starts the local
# bootstrap service with its benchmark-size files (a 52 MB package of 1,557 files and two 10 MiB
# executables) and, in the same run, times:
#   - the unattended install, "KorvaneInstaller /quiet /dir=<folder>", as a user of its own;
#   - the bare pipeline on the same files: one curl fetching the three files in parallel over HTTP/2,
#     md5sum, unzip into bootstrap/, cp of the two executables.
# It prints the wall time of each and their ratio, and the peak resident memory of each (GNU time's
# maximum resident set size; for the pipeline that of its largest process), with the installer's idle
# footprint: its peak in a run that finds the completed installation and leaves it alone. Then the
# service makes a package of 1 GiB (--size large) and one more unattended install shows the peak
# above idle for it: files go to disk as they arrive, so the peak does not grow with the package.
# An optional argument sets the number of rounds (default 5); the figures are medians over the rounds,
# which alternate which of the two goes first. KORVANE_BENCH_LARGE=0 leaves the 1 GiB package out.
# KORVANE_BENCH_PACKAGE=runtime serves a runtime-sized package instead (bench/make-runtime-package.py:
# some 117 MB in 6,653 files, made once into build-bench/), KORVANE_BENCH_PACKAGE=large the 1 GiB one.
# KORVANE_BENCH_RATE=1gbit has the service send each file at 1 Gbit/s and times the installer against
# `curl -o` of the three files alone (aim: at most 1.02); nginx lets the first second's worth of a file
# go at once, so only the 1 GiB package is paced for most of its transfer. KORVANE_BENCH_INSTALLER=<program> times another build of the installer. Each figure comes with
# its CPU time (user + system) and the load average at the start and the end, and the installer's time
# is split into its phases from its log: download (the MD5 is formed on the way), unpack and swap.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/prepare.sh
bench_rounds run-install.sh "${1:-}"
bench_configure
cmake --build build-bench --target KorvaneInstaller
installer=${KORVANE_BENCH_INSTALLER:-$PWD/build-bench/src/KorvaneInstaller}
rate=${KORVANE_BENCH_RATE:-}
[ -z "$rate" ] || [ "$rate" = 1gbit ] || { echo "KORVANE_BENCH_RATE must be 1gbit" >&2; exit 2; }
package_args=() size=bench
case "${KORVANE_BENCH_PACKAGE:-}" in
    runtime)
        [ -s build-bench/runtime-package.zip ] || python3 bench/make-runtime-package.py build-bench/runtime-package.zip
        package_args=(--package "$PWD/build-bench/runtime-package.zip") ;;
    large) size=large ;;
    "") ;;
    *) echo "KORVANE_BENCH_PACKAGE must be runtime or large" >&2; exit 2 ;;
esac

service_dir=$PWD/build-bench/bootstrap-service
work=$(mktemp -d)
stop_all() {
    # Launcher stand-ins started by the installer runs, then the service.
    local line
    for record in "$work"/*/tmp/korvane-launcher-starts.log; do
        [ -f "$record" ] || continue
        while read -r line; do line=${line#started pid=}; kill "${line%% *}" 2>/dev/null || true; done <"$record"
    done
    bash scripts/bootstrap-service.sh stop --dir "$service_dir" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_all EXIT
service_env=$(bash scripts/bootstrap-service.sh start --dir "$service_dir" --size "$size" ${package_args[@]+"${package_args[@]}"} --owner-pid $$)
eval "$service_env"
[ -z "$rate" ] || bash scripts/bootstrap-service.sh pace --dir "$service_dir" "$rate"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
export KORVANE_BOOTSTRAP_SERVICE KORVANE_EXTRA_CA_FILE

# The three answers, read once: the pipeline gets the links and digests the installer asks for.
declare -A query_of=(
    [package]="package?os_type=windows&os_arch=x86_64&package_type=zip"
    [runner]="executable?os_type=windows&os_arch=x86_64&exec_type=runner"
    [updater]="executable?os_type=windows&os_arch=x86_64&exec_type=updater"
)
declare -A link_of size_of
for type in package runner updater; do
    answer=$(curl -sS --fail --cacert "$KORVANE_EXTRA_CA_FILE" "https://$KORVANE_BOOTSTRAP_SERVICE/v1/vcs/bootstrap/${query_of[$type]}")
    link_of[$type]=$(sed -n 's/.*"download_link": "\([^"]*\)".*/\1/p' <<<"$answer")
    size_of[$type]=$(sed -n 's/.*"size": \([0-9]*\).*/\1/p' <<<"$answer")
    echo "$(sed -n 's/.*"md5": "\([^"]*\)".*/\1/p' <<<"$answer")  ${link_of[$type]##*/}" >>"$work/digests"
done
largest=$(printf '%s\n' "${size_of[@]}" | sort -n | tail -1)
files_in_package=$(unzip -Z1 "$service_dir/files/korvane-runtime.zip" | grep -vc '/$')

# One measured command: "<wall seconds> <peak KiB> <user seconds> <system seconds>" into the named file.
measure() {
    local output=$1
    shift
    /usr/bin/time -f '%e %M %U %S' -o "$output" "$@"
}

# The installer's command line as a user of its own (home, temporary, data, configuration, cache and
# runtime folders), into the array "quiet_install".
installer_as() {
    local user=$1
    mkdir -p "$user"/{home,tmp,data,config,cache,runtime}
    chmod 700 "$user/runtime"
    quiet_install=(env HOME="$user/home" TMPDIR="$user/tmp" XDG_DATA_HOME="$user/data" XDG_CONFIG_HOME="$user/config"
        XDG_CACHE_HOME="$user/cache" XDG_RUNTIME_DIR="$user/runtime" QT_QPA_PLATFORM=offscreen
        KORVANE_LAUNCHER_RECORD="$user/tmp/korvane-launcher-starts.log" "$installer" /quiet "/dir=$user/install")
}

run_installer() {
    local round=$1 status=0
    installer_as "$work/user$round"
    measure "$work/installer.$round" "${quiet_install[@]}" 2>"$work/stderr.installer.$round" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "The unattended install failed (exit code $status):" >&2
        tail -20 "$work/stderr.installer.$round" >&2
        exit 1
    fi
    phases "$work/user$round" >"$work/phases.$round"
}

run_pipeline() {
    measure "$work/pipeline.$1" bash bench/install-pipeline.sh "$work/pipeline$1" "$work/digests" "$KORVANE_EXTRA_CA_FILE" \
        "${link_of[package]}" "${link_of[runner]}" "${link_of[updater]}" ${rate:+download-only}
}

# The installer's phases from its log, in seconds: "<download> <unpack> <swap>". The download runs
# from the first request for a file to the last file's verified digest, the unpacking from then to
# "Unpacked", the swap to "Unzipped". A build that does not log "Unpacked" gives unpack and swap as one.
phases() {
    awk '
    function at(line) { split(substr(line, 2, 12), t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
    /\[InstallManager\] Downloading / && !start { start = at($0) }
    /\[InstallManager\] MD5 check passed for / { verified = at($0) }
    /\[ZipHandler\] Unpacked / { unpacked = at($0) }
    /\[ZipHandler\] Unzipped / { unzipped = at($0) }
    END {
        if (!unpacked) unpacked = unzipped
        printf "%.2f %.2f %.2f\n", verified - start, unpacked - verified, unzipped - unpacked
    }' "$1/tmp/.korvane-installer/logs/korvane.debug.log"
}

echo "Install benchmark: $rounds rounds against https://$KORVANE_BOOTSTRAP_SERVICE/" >&2
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then run_pipeline "$round"; run_installer "$round"; else run_installer "$round"; run_pipeline "$round"; fi
    if [ "$round" -eq 1 ] && [ -z "$rate" ]; then
        # Both must have put the same files in place, or the comparison means nothing.
        diff -r "$work/pipeline1/install" "$work/user1/install" >/dev/null \
            || { echo "The installer's installation differs from the pipeline's:" >&2; diff -rq "$work/pipeline1/install" "$work/user1/install" >&2; exit 1; }
        # The idle footprint: a second start finds the completed installation (exit code 1) and does no transfer.
        installer_as "$work/user1"
        status=0
        measure "$work/idle" "${quiet_install[@]}" 2>"$work/stderr.idle" || status=$?
        [ "$status" -eq 1 ] || { echo "The idle run ended with exit code $status:" >&2; cat "$work/stderr.idle" >&2; exit 1; }
    fi
    rm -rf "$work/pipeline$round" "$work/user$round/install"
    echo "round $round: pipeline $(tail -n1 "$work/pipeline.$round") installer $(tail -n1 "$work/installer.$round")" \
        "(wall s, peak KiB, user s, system s); installer phases $(cat "$work/phases.$round") (download, unpack, swap s)" >&2
done

# GNU time puts "Command exited with non-zero status N" before the figures when a run fails (the idle
# run ends that way), so the figures are each file's last line.
median() { # field (1 wall, 2 peak, 3 user, 4 system) of files
    local field=$1 file
    shift
    for file; do tail -n1 "$file"; done | cut -d' ' -f"$field" | sort -n \
        | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
pipeline_wall=$(median 1 "$work"/pipeline.[0-9]*)
pipeline_peak=$(median 2 "$work"/pipeline.[0-9]*)
installer_wall=$(median 1 "$work"/installer.[0-9]*)
installer_peak=$(median 2 "$work"/installer.[0-9]*)
idle_peak=0
if [ -f "$work/idle" ]; then idle_peak=$(median 2 "$work/idle"); fi
cpu() { # user + system seconds, medians of each
    echo "$(median 3 "$@") $(median 4 "$@")" | awk '{ print $1 + $2 }'
}
pipeline_cpu=$(cpu "$work"/pipeline.[0-9]*)
installer_cpu=$(cpu "$work"/installer.[0-9]*)
phase_medians=""
for field in 1 2 3; do
    phase_medians+="$(for file in "$work"/phases.[0-9]*; do cut -d' ' -f"$field" "$file"; done | sort -n \
        | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }') "
done
load_at_end=$(cut -d' ' -f1-3 /proc/loadavg)

# The 1 GiB package: one unattended install, its peak against the same idle footprint.
large_peak="" large_package=""
if [ "${KORVANE_BENCH_LARGE:-1}" != 0 ] && [ -z "$rate" ] && [ -z "${KORVANE_BENCH_PACKAGE:-}" ]; then
    bash scripts/bootstrap-service.sh stop --dir "$service_dir" 2>/dev/null
    eval "$(bash scripts/bootstrap-service.sh start --dir "$service_dir" --size large --owner-pid $$)"
    large_package=$(stat -c %s "$service_dir/files/korvane-runtime.zip")
    installer_as "$work/large"
    status=0
    measure "$work/installer.large" "${quiet_install[@]}" 2>"$work/stderr.large" || status=$?
    [ "$status" -eq 0 ] || { echo "The 1 GiB install failed (exit code $status):" >&2; tail -20 "$work/stderr.large" >&2; exit 1; }
    large_peak=$(median 2 "$work/installer.large")
    rm -rf "$work/large/install"
fi

awk -v pw="$pipeline_wall" -v pp="$pipeline_peak" -v iw="$installer_wall" -v ip="$installer_peak" \
    -v idle="$idle_peak" -v largest="$largest" -v package="${size_of[package]}" -v runner="${size_of[runner]}" \
    -v updater="${size_of[updater]}" -v members="$files_in_package" -v rounds="$rounds" \
    -v large_peak="$large_peak" -v large_package="$large_package" -v pc="$pipeline_cpu" -v ic="$installer_cpu" \
    -v phases="$phase_medians" -v rate="$rate" -v load_start="$load_at_start" -v load_end="$load_at_end" -v cores="$(nproc)" '
function mib(kib) { return kib / 1024 }
BEGIN {
    MB = 1000 * 1000
    printf "Files: package %.1f MB (%d files), runner %.1f MB, updater %.1f MB; medians of %d rounds\n",
        package / MB, members, runner / MB, updater / MB, rounds
    printf "Load average (1, 5, 15 min) on %d cores: %s at the start, %s at the end\n", cores, load_start, load_end
    if (rate != "") printf "Files sent at %s each\n", rate
    printf "%-30s %10s %10s %16s\n", "", "wall (s)", "CPU (s)", "peak RSS (MiB)"
    printf "%-30s %10.2f %10.2f %16.1f\n", (rate != "" ? "curl -o" : "bare pipeline"), pw, pc, mib(pp)
    printf "%-30s %10.2f %10.2f %16.1f\n", "installer /quiet", iw, ic, mib(ip)
    if (rate == "") printf "%-30s %10s %10s %16.1f\n", "installer idle (no transfer)", "", "", mib(idle)
    split(phases, p, " ")
    printf "Installer phases: download and digest %.2f s, unpack %.2f s, swap %.2f s\n", p[1], p[2], p[3]
    aim = (rate != "" ? 1.02 : 1.05)
    ratio = iw / pw
    printf "Time: installer / %s = %.2f (aim at most %.2f)%s\n", (rate != "" ? "curl -o" : "pipeline"), ratio, aim, (ratio > aim ? "  OVER" : "")
    if (rate == "") printf "Memory: installer peak above idle = %.1f MiB, largest file %.1f MB (aim at most 32 MiB)%s\n",
        mib(ip - idle), largest / MB, (mib(ip - idle) > 32 ? "  OVER" : "")
    if (large_peak != "")
        printf "Memory with a %.1f MB package: installer peak %.1f MiB, above idle %.1f MiB (aim at most 32 MiB)%s\n",
            large_package / MB, mib(large_peak), mib(large_peak - idle), (mib(large_peak - idle) > 32 ? "  OVER" : "")
}'
