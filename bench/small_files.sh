#!/bin/sh
# The small shape the benchmarks share: 4,000 files F0000.DAT to F3999.DAT
# of 2048 to 11264 bytes of random data, sizes spread evenly (the same
# sizes every time), made in the empty directory DIR.
#
# usage: bench/small_files.sh DIR
set -eu
dir=$1
random=$dir/.random
head -c 30000000 /dev/urandom >"$random"
awk 'BEGIN { srand(7); for (i = 0; i < 4000; i++) printf "%d\n", 2048 + int(rand() * 9217) }' |
    (cd "$dir" && i=0 && while read -r size; do
        head -c "$size" <&3 >"$(printf 'F%04d.DAT' "$i")"
        i=$((i + 1))
    done) 3<"$random"
rm -f "$random"
