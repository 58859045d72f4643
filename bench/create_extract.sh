#!/bin/sh
# Throughput of instset create and instset extract beside tar -cf and
# tar -xf on the same payloads, in one run:
#   large: a 1 GiB set of a few large files (4 x 256 MiB)
#   small: a set of 20,000 small files (5000 bytes each, about 95 MiB)
# Prints wall time and peak resident memory of every step.
#
# usage: bench/create_extract.sh [INSTSET]
#   INSTSET   the instset binary (default: $INSTSET, else build/bin/instset)
#   BENCH_DIR where payloads and outputs go (default: $TMPDIR or /tmp);
#             needs about 3 GiB free.
set -eu

instset=${1:-${INSTSET:-build/bin/instset}}
[ -x "$instset" ] || { echo "bench: no instset at $instset (build it first)" >&2; exit 2; }
instset=$(cd "$(dirname "$instset")" && pwd)/$(basename "$instset")
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/instset-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

have_time_v=no
if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then have_time_v=yes; fi

# measure LABEL COMMAND...: runs the command in the payload directory and
# prints one line of the table.
measure() {
    label=$1; shift
    if [ "$have_time_v" = yes ]; then
        /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
        wall=$(sed -n 's/^.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
        rss=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        seconds=$(to_seconds "$wall")
        rss="$rss KiB"
    else
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        seconds=$(echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }')
        rss="(no /usr/bin/time -v)"
    fi
    rate=$(echo "$bytes $seconds" |
        awk '{ if ($2 > 0) printf "%.0f", $1 / $2 / 1048576; else print "-" }')
    printf '  %-32s %8s s %8s MiB/s %14s\n' "$label" "$seconds" "$rate" "$rss"
}

to_seconds() {  # m:ss.cc or h:mm:ss -> seconds
    echo "$1" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'
}

run_payload() {
    name=$1
    payload=$work/$name
    cd "$payload"
    files=$(ls | sort)
    bytes=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    count=$(echo "$files" | wc -l)
    echo "$name: $count files, $bytes bytes"
    mkdir -p "$work/set" "$work/x1" "$work/x2"
    # shellcheck disable=SC2086  # the file list is split on purpose
    measure "instset create" "$instset" create -o "$work/set/P.EXE" --stub "$instset" \
        --required 0 $files
    measure "tar -cf" tar -cf "$work/set.tar" $files
    measure "tar -cf, then sync the archive" \
        sh -c 'tar -cf "$0" "$@" && sync "$0"' "$work/set2.tar" $files
    measure "instset extract" "$instset" extract "$work/set/P.EXE" -C "$work/x1"
    measure "tar -xf" tar -xf "$work/set.tar" -C "$work/x2"
    if ! diff -r "$payload" "$work/x1" >/dev/null; then
        echo "bench: extract gave other files" >&2
        exit 1
    fi
    cd "$work"
    rm -rf "$work/set" "$work/set.tar" "$work/set2.tar" "$work/x1" "$work/x2" "$payload"
}

echo "instset: $instset"
fs=$(df -T "$work" | awk 'NR == 2 { print $2 }')
echo "machine: $(uname -srm), $(nproc) CPUs, $fs at $work"
echo "page cache warm; instset create syncs what it writes, tar does not"
printf '  %-32s %10s %14s %14s\n' "step" "wall" "rate" "peak RSS"

mkdir "$work/large"
for i in 1 2 3 4; do head -c 256M /dev/urandom >"$work/large/PART$i.DAT"; done
run_payload large

mkdir "$work/small"
head -c 100000000 /dev/urandom | (cd "$work/small" && split -b 5000 -d -a 5 - F)
run_payload small
