#!/bin/sh
# Instructions and cycles, in user space and in the kernel, of extracting
# 4,000 small files of 2 to 11 KB (the small shape of create_extract.sh):
# each instset given, tar -xf and the bare extractor (bench/bare_extract.c,
# the loader's sequence of system calls and nothing else). Instruction
# counts hardly move between runs where wall times on a shared machine move
# by 10 % and more, so they show what a change to the code saves.
#
# usage: bench/instructions.sh [INSTSET...]
#   INSTSET    instset binaries (default: $INSTSET, else build/bench/bin/instset);
#              give an older build beside the new one to compare them
#   BENCH_DIR  where the payload goes (default: $TMPDIR or /tmp)
#   RUNS       runs per tool, the median printed (default 5)
# needs: perf (with access to the counters), tar, cc
set -eu

[ $# -gt 0 ] || set -- "${INSTSET:-build/bench/bin/instset}"
binaries=
for instset in "$@"; do
    [ -x "$instset" ] || { echo "bench: no instset at $instset (build it first)" >&2; exit 2; }
    binaries="$binaries $(cd "$(dirname "$instset")" && pwd)/$(basename "$instset")"
done
for tool in perf tar cc; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done
perf stat -x, -e instructions:u true >/dev/null 2>&1 ||
    { echo "bench: perf cannot read the counters here (perf_event_paranoid?)" >&2; exit 2; }
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/instset-instructions-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cc -O2 -o "$work/bare_extract" "$here/bare_extract.c"

mkdir "$work/small"
"$here/small_files.sh" "$work/small"
first=${binaries# }
first=${first%% *}
cd "$work/small"
ls | sort >"$work/list"
# shellcheck disable=SC2046  # the file list is split on purpose
"$first" create -o "$work/P.EXE" --stub "$first" --required 0 $(cat "$work/list") >/dev/null
tar -cf "$work/set.tar" -T "$work/list"
cd "$work"

# measure LABEL COMMAND...: the median run (by total cycles) of RUNS.
measure() {
    label=$1
    shift
    : >"$work/runs"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir "$work/out"
        sync
        perf stat -x, -e instructions:u,instructions:k,cycles:u,cycles:k -o "$work/stat.txt" "$@" >/dev/null
        awk -F, '/instructions:u/ { iu = $1 } /instructions:k/ { ik = $1 } /cycles:u/ { cu = $1 }
                 /cycles:k/ { ck = $1 } END { printf "%d %d %d %d %d\n", (cu + ck) / 1e6, iu / 1e6, ik / 1e6, cu / 1e6, ck / 1e6 }' \
            "$work/stat.txt" >>"$work/runs"
        i=$((i + 1))
    done
    diff -r "$work/small" "$work/out" >/dev/null || { echo "bench: $label gave other files" >&2; exit 1; }
    sort -n "$work/runs" | awk -v n="$runs" -v l="$label" 'NR == int((n + 1) / 2) {
        printf "  %-52s %8d %8d %8d %8d\n", l, $2, $3, $4, $5 }'
}

echo "4000 files of 2 to 11 KB; millions; the run with the median cycles of $runs"
printf '  %-52s %8s %8s %8s %8s\n' "" "instr:u" "instr:k" "cycles:u" "cycles:k"
for instset in $binaries; do
    measure "instset extract ($instset)" "$instset" extract "$work/P.EXE" -C "$work/out"
done
measure "tar -xf" tar -xf "$work/set.tar" -C "$work/out"
measure "bare, 4 KiB writes, stamp after the close" "$work/bare_extract" "$work/set.tar" "$work/out" 4096 after
