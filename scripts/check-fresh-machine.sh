#!/usr/bin/env bash
# Tries the README's set-up commands as a new user on a fresh Debian 12 machine would, in a minimal
# Debian 12 root made anew with mmdebstrap (the "minbase" variant: no ca-certificates, git, sudo,
# python3 or fonts) from the mirror of this machine's own apt sources. A clone of the current commit
# goes into the root's /root/korvane, and there, as root, one after the other:
#   bash scripts/run-tests.sh                 the whole suite must pass
#   bash scripts/run-installer.sh             no display: exit 0 and the summary of what went where
#   bash scripts/install-deps.sh --windows    must succeed
# Everything these need is installed by the project's own scripts, never by this check. Packages
# already downloaded on this machine (/var/cache/apt/archives) are linked into the root so that they
# need not be fetched again; apt still installs every one of them. The steps run as mmdebstrap's
# last hook, with /proc, /sys and /dev (with /dev/pts and /dev/shm) mounted and services kept from
# starting; the root itself is a plain folder, not a mount point, as in a chroot.
# Needs root or sudo (mmdebstrap makes the root as root) and installs mmdebstrap if missing.
# Prints PASS or FAIL and the time of each step, and ends with "N passed, N failed". The steps' logs
# are left in build-fresh-machine/; the root is removed at the end.
set -euo pipefail

readonly suite=bookworm
readonly package_cache=/var/cache/apt/archives
readonly checkout=/root/korvane
readonly steps=(
    "bash scripts/run-tests.sh"
    "bash scripts/run-installer.sh"
    "bash scripts/install-deps.sh --windows"
)

script=$(realpath "$0")
cd "$(dirname "$script")/.."
repo=$PWD
work=$repo/build-fresh-machine
root=$work/root
clone=$work/clone
results=$work/results

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# --- inside mmdebstrap's customize hook: the steps, in the finished root ---------------------------

# What a new user's login shell has; nothing from this process's environment.
run_in_root() {
    local root=$1 command=$2
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 \
        TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "cd $checkout && $command" </dev/null
}

# The unattended install's summary names a folder that exists, and its records.
installer_summary_complete() {
    local root=$1 log=$2 folder
    folder=$(sed -n 's/^== Installation folder: //p' "$log" | tail -n 1)
    [ -n "$folder" ] && [ "$folder" != "(none)" ] && [ -d "$root$folder" ] \
        && grep -q '^== Records' "$log" && grep -q '^   HKEY_CURRENT_USER' "$log"
}

run_steps() {
    local root=$1 index=0 command log start status seconds
    date +%s >"$work/root-ready"
    cp -R "$clone" "$root$checkout"
    for command in "${steps[@]}"; do
        index=$((index + 1))
        log=$work/step-$index.log
        echo "== Step $index in the fresh root: $command"
        start=$(date +%s)
        status=0
        run_in_root "$root" "$command" 2>&1 | tee "$log" || status=$?
        seconds=$(($(date +%s) - start))
        if [ "$status" -eq 0 ] && [ "$command" = "bash scripts/run-installer.sh" ] \
            && ! installer_summary_complete "$root" "$log"; then
            echo "(exit code 0, but the summary does not name an installed folder and its records)" | tee -a "$log"
            status=1
        fi
        if [ "$status" -eq 0 ]; then
            echo "PASS  $command  ($(minutes "$seconds"))" | tee -a "$results"
        else
            echo "FAIL  $command  ($(minutes "$seconds"), exit code $status, log: $log)" | tee -a "$results"
        fi
    done
}

if [ "${1:-}" = --steps ]; then
    run_steps "$2"
    exit 0
fi

# --- on this machine: the root, then the steps as its last hook --------------------------------------

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

fail() {
    echo "check-fresh-machine: $*" >&2
    exit 1
}

if ! command -v mmdebstrap >/dev/null; then
    echo "check-fresh-machine: installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null \
        || fail "could not install mmdebstrap with apt-get; install it and run this again"
fi

# "<suite> <URI>" for every binary entry of this machine's apt sources, in either format.
source_entries() {
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) while (i < NF && $i !~ /\]$/) i++
                       if ($i ~ /^\[/ || $i ~ /\]$/) i++
                       print $(i + 1), $i }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'function stanza_end() { if (binary) for (s in suites) for (u in uris) print s, u
                                     binary = 0; delete suites; delete uris }
             /^[[:space:]]*$/ { stanza_end(); next }
             /^[[:space:]]*#/ { next }
             tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1 }
             tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[$i] = 1 }
             tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[$i] = 1 }
             END { stanza_end() }' "$file"
    done
}

# The fresh machine's sources.list, in the one-line format Debian's installer writes: the main suite
# and its updates from this machine's Debian mirror, the security suite from its security mirror.
fresh_sources() {
    local entries mirror security
    entries=$(source_entries)
    mirror=$(awk -v suite="$suite" '$1 == suite { print $2; exit }' <<<"$entries")
    security=$(awk -v suite="$suite-security" '$1 == suite { print $2; exit }' <<<"$entries")
    [ -n "$mirror" ] || return 1
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    [ -z "$security" ] || echo "deb $security $suite-security main"
}
mapfile -t sources < <(fresh_sources) || true
[ ${#sources[@]} -gt 0 ] \
    || fail "found no Debian entry for $suite in /etc/apt/sources.list or /etc/apt/sources.list.d;" \
        "this check takes its package mirror from there"

# Nothing from an earlier run: whatever an interrupted run left mounted below the root is unmounted
# before anything is removed, and the removal never crosses into another file system.
remove_root() {
    [ -e "$root" ] || return 0
    local mounts
    mounts=$(awk -v root="$root/" 'index($5, root) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
    [ -z "$mounts" ] || printf '%s\n' "$mounts" | "${sudo[@]}" xargs -d '\n' umount --recursive --lazy
    "${sudo[@]}" rm -rf --one-file-system "$root"
}
remove_root
"${sudo[@]}" rm -rf "$work"
mkdir -p "$work"
: >"$results"
trap remove_root EXIT

# Made here, as the user who runs the check (git refuses, as root, a repository that is not root's),
# and copied into the root once mmdebstrap has made it.
git clone --quiet --no-checkout "$repo" "$clone"
git -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"

echo "check-fresh-machine: making a minimal Debian 12 root in $root"
start=$(date +%s)
status=0
# The cache is linked (copied when on another file system) before mmdebstrap downloads anything.
"${sudo[@]}" mmdebstrap --mode=root --variant=minbase \
    --setup-hook="mkdir -p \"\$1$package_cache\" && { cp -l $package_cache/*.deb \"\$1$package_cache/\" 2>/dev/null || cp $package_cache/*.deb \"\$1$package_cache/\" 2>/dev/null || true; }" \
    --customize-hook="bash \"$script\" --steps \"\$1\"" \
    "$suite" "$root" "${sources[@]}" </dev/null || status=$?
finish=$(date +%s)

if [ -f "$work/root-ready" ]; then
    ready=$(cat "$work/root-ready")
    echo "Fresh root made in $(minutes $((ready - start))) (mmdebstrap, minbase); the steps took $(minutes $((finish - ready)))"
fi
[ "$status" -eq 0 ] || echo "FAIL  mmdebstrap ended with exit code $status" | tee -a "$results"
cat "$results"
passed=$(grep -c '^PASS' "$results" || true)
failed=$(grep -c '^FAIL' "$results" || true)
echo "Total $(minutes $((finish - start)))"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -eq ${#steps[@]} ]
