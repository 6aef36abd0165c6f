#!/usr/bin/env bash
# The bare install pipeline that bench/run-install.sh measures the installer against: one curl fetching
# the three files in parallel over HTTP/2, md5sum, unzip of the package into bootstrap/, cp of the two
# executables to the names the installer gives them.
#   install-pipeline.sh TARGET DIGESTS CA PACKAGE_LINK RUNNER_LINK UPDATER_LINK [download-only]
# DIGESTS is an md5sum list of the three files by the last component of their links. download-only ends
# after curl.
set -euo pipefail
target=$1 digests=$2 ca=$3 package=$4 runner=$5 updater=$6 mode=${7:-}

mkdir -p "$target/cache" "$target/install/bootstrap"
cd "$target/cache"
curl -sS --no-progress-meter --fail --parallel --parallel-immediate --http2 --cacert "$ca" \
    -o "${package##*/}" "$package" -o "${runner##*/}" "$runner" -o "${updater##*/}" "$updater"
[ "$mode" != download-only ] || exit 0
md5sum --quiet -c "$digests"
unzip -q "${package##*/}" -d "$target/install/bootstrap"
cp "${runner##*/}" "$target/install/Korvane.exe"
cp "${updater##*/}" "$target/install/Updater.exe"
