#!/usr/bin/env bash
# Generates the three files the local bootstrap service serves, into an output folder:
#   korvane-runtime.zip   a runtime-like tree with the Java runtime at "bin/java.exe"
#   korvane-runner.exe    the launcher stand-in (launcher.sh)
#   korvane-updater.exe   the updater stand-in (updater.sh)
#
#   make-files.sh small|bench|large OUTPUT_FOLDER
#
# small: a package of a few small files and the bare scripts, for tests.
# bench: a package of 52 MB in 1,557 files, and each stand-in padded to 10 MiB after its
#        last command (the shell never reads that far).
# large: the bench files with a package of 1 GiB (the bench tree and one large stored member).
# The output is the same on every run: contents come from fixed pseudo-random streams, sizes from a
# fixed-seed generator, and the archive gets fixed times and a sorted member order, so digests are stable.
set -euo pipefail

size=${1:?size: small or bench}
output=${2:?output folder}
here=$(cd "$(dirname "$0")" && pwd)
case "$size" in small | bench | large) ;; *) echo "make-files.sh: unknown size '$size'" >&2; exit 2 ;; esac

work=$(mktemp -d "$output/.make-files.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Writes N pseudo-random bytes of stream SEED (AES-CTR over zeros: fast and repeatable).
random_bytes() {
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -K "$(printf '%032x' "$2")" -iv 0 2>/dev/null
}

# Next value of a fixed-seed linear congruential generator, in [low, high], left in $next.
lcg_state=20240611
next_size() {
    lcg_state=$(((lcg_state * 1103515245 + 12345) % 2147483648))
    next=$(($1 + lcg_state % ($2 - $1 + 1)))
}

# The tree is first listed, one member a line: "binary BYTES PATH" (cut from the random pool in order)
# or "text PARAGRAPHS PATH" (compresses like licence texts and settings do). One process then writes
# every member, since a process per member would cost more than the writing.
member() { printf '%s %s %s\n' "$1" "$2" "$3" >>"$work/members"; }

small_tree() {
    member binary 16384 bin/java.exe
    member binary 16384 bin/javaw.exe
    member binary 65536 bin/server/jvm.dll
    member binary 131072 lib/modules
    member text 12 conf/security/java.security
    member text 20 legal/java.base/LICENSE
    member text 1 release
}

bench_tree() {
    local i j name
    for name in java javaw keytool jrunscript kinit klist ktab rmiregistry; do
        next_size 20000 60000; member binary "$next" "bin/$name.exe"
    done
    member binary $((8 * 1024 * 1024)) bin/server/jvm.dll
    for ((i = 0; i < 40; i++)); do next_size 60000 260000; member binary "$next" "bin/native$i.dll"; done
    member binary $((26 * 1024 * 1024)) lib/modules
    for ((i = 0; i < 30; i++)); do next_size 2000 60000; member binary "$next" "lib/data$i.dat"; done
    for ((i = 0; i < 60; i++)); do
        for ((j = 0; j < 15; j++)); do
            next_size 1000 16000; member binary "$next" "lib/classes/package$i/Class$j.class"
        done
    done
    for ((i = 0; i < 24; i++)); do member text $((1 + i % 5)) "conf/setting$i.properties"; done
    for ((i = 0; i < 69; i++)); do
        for name in LICENSE ASSEMBLY_EXCEPTION ADDITIONAL_LICENSE_INFO NOTICE COPYRIGHT README AUTHORS THIRD_PARTY; do
            member text $((2 + (i + ${#name}) % 9)) "legal/module$i/$name"
        done
    done
    member text 1 release
}

write_members() {
    perl -MFile::Path=make_path -MFile::Basename=dirname -e '
        my $paragraph = "This file is part of a runtime image produced for the Korvane launcher. "
            . "Redistribution and use in source and binary forms, with or without modification, are "
            . "permitted provided that the conditions of the licence that accompanies this component "
            . "are met and that this notice is retained in full.";
        open(my $pool, "<:raw", $ARGV[0]) or die "pool: $!";
        while (my $line = <STDIN>) {
            chomp $line;
            my ($kind, $amount, $path) = split / /, $line, 3;
            make_path(dirname($path));
            my $content;
            if ($kind eq "binary") {
                read($pool, $content, $amount) == $amount or die "random pool too small";
            } else {
                $content = "$path\n\n" . join("", map { "$paragraph ($_)\n\n" } 0 .. $amount - 1);
            }
            open(my $out, ">:raw", $path) or die "$path: $!";
            print $out $content;
            close($out) or die "$path: $!";
        }' "$work/pool" <"$work/members"
}

if [ "$size" = small ]; then small_tree; else bench_tree; fi
if [ "$size" = small ]; then pool=$((512 * 1024)); else pool=$((60 * 1024 * 1024)); fi
random_bytes "$pool" 1 >"$work/pool"
mkdir "$work/tree"
(cd "$work/tree" && write_members)
# Runtime images ship some files read-only; unpacked on Windows they carry the read-only attribute.
if [ "$size" = small ]; then
    chmod 0444 "$work/tree/legal/java.base/LICENSE"
fi
# The rest of the gibibyte in one member, stored as it is (random bytes do not compress).
[ "$size" != large ] || random_bytes $((1024 * 1024 * 1024 - 52 * 1000 * 1000)) 4 >"$work/tree/lib/large.bin"
find "$work/tree" -exec touch -h -d '2024-06-11 12:00:00 UTC' {} +
(cd "$work/tree" && find . -mindepth 1 | LC_ALL=C sort | TZ=UTC zip -q -X -n .bin -@ "$work/korvane-runtime.zip")

# The stand-ins, padded after their last command for the benchmark size.
standin() {
    local script=$1 target=$2 seed=$3
    cp "$here/$script" "$target"
    if [ "$size" != small ]; then
        random_bytes $((10 * 1024 * 1024 - $(stat -c %s "$target"))) "$seed" >>"$target"
    fi
    chmod 755 "$target"
}
standin launcher.sh "$work/korvane-runner.exe" 2
standin updater.sh "$work/korvane-updater.exe" 3

mv "$work/korvane-runtime.zip" "$work/korvane-runner.exe" "$work/korvane-updater.exe" "$output/"
