#!/bin/sh
# System calls per extracted file: instset extract beside tar -xf, counted
# by strace -c -f, on 4,000 small files of 2 to 11 KB (the small shape of
# create_extract.sh).
#
# usage: bench/syscalls.sh [INSTSET]
#   INSTSET    the instset binary (default: $INSTSET, else build/bench/bin/instset)
#   BENCH_DIR  where the payload goes (default: $TMPDIR or /tmp)
# needs: strace, tar
set -eu

instset=${1:-${INSTSET:-build/bench/bin/instset}}
[ -x "$instset" ] || { echo "bench: no instset at $instset (build it first)" >&2; exit 2; }
instset=$(cd "$(dirname "$instset")" && pwd)/$(basename "$instset")
for tool in strace tar; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/instset-syscalls-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/small"
"$(cd "$(dirname "$0")" && pwd)/small_files.sh" "$work/small"
cd "$work/small"
ls | sort >"$work/list"
# shellcheck disable=SC2046  # the file list is split on purpose
"$instset" create -o "$work/P.EXE" --stub "$instset" --required 0 $(cat "$work/list") >/dev/null
tar -cf "$work/set.tar" -T "$work/list"
cd "$work"

# count LABEL COMMAND...: total calls and calls per file, then the table.
count() {
    label=$1; shift
    rm -rf "$work/out"
    mkdir "$work/out"
    strace -c -f -o "$work/strace.txt" "$@" >/dev/null
    total=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
    echo "$label: $total calls, $(echo "$total" | awk '{ printf "%.2f", $1 / 4000 }') per file"
    awk 'NR > 2 && $NF != "total" && !/^-/ { printf "    %-12s %8s\n", $NF, $4 }' "$work/strace.txt" |
        sort -k2 -n -r | head -8
}

count "instset extract" "$instset" extract "$work/P.EXE" -C "$work/out"
diff -r "$work/small" "$work/out" >/dev/null || { echo "bench: extract gave other files" >&2; exit 1; }
count "tar -xf" tar -xf "$work/set.tar" -C "$work/out"
