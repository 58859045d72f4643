#!/bin/sh
# instset create and instset extract beside tar, cp -r and unzip on the same
# payloads, in one run:
#   large: a set of a few large files (4 x 256 MiB)
#   tiny:  the same shape at 10 MB (4 x 2.5 MB), for the memory comparison
#   small: 4,000 small files of 2 to 11 KB each (about 26 MB)
#   many:  20,000 small files of 5000 bytes each (about 95 MiB)
# create is measured once beside tar -cf; each extraction is run RUNS times,
# the tools in a new shuffled order in each round, and the
# median wall time and peak resident memory are printed with the ratio to
# tar -xf. Where a C compiler is found, bench/bare_extract.c runs beside
# them: the bare system calls of an extraction of the tar, once with the
# loader's 4096-byte writes and its stamp after the close, once with
# 128 KiB writes and the stamp on the descriptor.
#
# usage: bench/create_extract.sh [INSTSET]
#   INSTSET    the instset binary (default: $INSTSET, else build/bench/bin/instset)
#   BENCH_DIR  where payloads and outputs go (default: $TMPDIR or /tmp);
#              needs about 4 GiB free.
#   RUNS       rounds of extraction per payload (default 5)
#   SHAPES     payloads to run (default "large tiny small many")
#   SETTLE     seconds to wait after the clean-up before each extraction
#              (default 0); on a virtual machine whose host takes freed
#              memory back, a few seconds make every run meet the same state
# needs: tar, zip, unzip, GNU time (/usr/bin/time -v) for the memory column;
#        cc for the bare peers (skipped without it)
set -eu

instset=${1:-${INSTSET:-build/bench/bin/instset}}
[ -x "$instset" ] || { echo "bench: no instset at $instset (build it first)" >&2; exit 2; }
instset=$(cd "$(dirname "$instset")" && pwd)/$(basename "$instset")
for tool in tar zip unzip; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
settle=${SETTLE:-0}
shapes=${SHAPES:-large tiny small many}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/instset-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# With a C compiler the bench's own helpers are built: the bare peers, and
# run_measured, which gives the CPU time (user and system, to the
# microsecond) beside the wall time and the peak memory.
bare=
measured=
if command -v cc >/dev/null; then
    cc -O2 -o "$work/bare_extract" "$here/bare_extract.c" && bare="bare bare-fd"
    cc -O2 -o "$work/run_measured" "$here/run_measured.c" && measured="$work/run_measured"
fi

have_time_v=no
if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then have_time_v=yes; fi

# run_once COMMAND...: runs the command, sets $seconds, $cpu (seconds, or -)
# and $rss (KiB, or -).
run_once() {
    if [ -n "$measured" ]; then
        "$measured" "$work/time.txt" "$@" >/dev/null
        read -r seconds cpu rss <"$work/time.txt"
        return
    fi
    # GNU time gives the memory; its clock counts only hundredths, so the
    # wall time is taken around it (the same small overhead for every tool).
    cpu=-
    start=$(date +%s.%N)
    if [ "$have_time_v" = yes ]; then
        /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
        rss=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    else
        "$@" >/dev/null
        rss=-
    fi
    end=$(date +%s.%N)
    seconds=$(echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }')
}

median() {  # of the numbers on standard input
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                     else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

line() {  # LABEL SECONDS CPU RSS [RATIO] [CPU RATIO]
    rate=$(echo "$bytes $2" | awk '{ if ($2 > 0) printf "%.0f", $1 / $2 / 1048576; else print "-" }')
    printf '  %-34s %7s s %7s s %6s MiB/s %8s KiB %6s %6s\n' "$1" "$2" "$3" "$rate" "$4" "${5:-}" "${6:-}"
}

# paired_ratio TOOL FIELD: the median over the rounds of TOOL's FIELD (2 for
# the wall time, 3 for the CPU time) over tar's in the same round.
paired_ratio() {
    awk -v t="$1" -v f="$2" '$1 == "tar" { tar[$5] = $f } $1 == t { own[$5] = $f }
        END { for (r in own) if ((r in tar) && tar[r] > 0 && own[r] != "-") print own[r] / tar[r] }' \
        "$work/results" | median | awk '{ if ($1 == "-") print ""; else printf "%.2fx", $1 }'
}

# extract_with TOOL DEST: one extraction of the payload into DEST.
extract_with() {
    case $1 in
        instset) run_once "$instset" extract "$work/set/P.EXE" -C "$2" ;;
        tar) run_once tar -xf "$work/set.tar" -C "$2" ;;
        cp) run_once cp -r "$payload/." "$2" ;;
        unzip) run_once unzip -q "$work/set.zip" -d "$2" ;;
        bare) run_once "$work/bare_extract" "$work/set.tar" "$2" 4096 after ;;
        bare-fd) run_once "$work/bare_extract" "$work/set.tar" "$2" 131072 fd ;;
    esac
}

run_payload() {
    name=$1
    payload=$work/$name
    cd "$payload"
    ls | sort >"$work/list"
    bytes=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    count=$(wc -l <"$work/list")
    echo "$name: $count files, $bytes bytes"
    mkdir -p "$work/set"
    # shellcheck disable=SC2046  # the file list is split on purpose
    run_once "$instset" create -o "$work/set/P.EXE" --stub "$instset" --required 0 $(cat "$work/list")
    line "instset create (syncs its volumes)" "$seconds" "$cpu" "$rss"
    run_once tar -cf "$work/set.tar" -T "$work/list"
    line "tar -cf" "$seconds" "$cpu" "$rss"
    zip -q -0 "$work/set.zip" -@ <"$work/list"  # stored, as the set is
    sync

    tools="instset tar cp unzip $bare"
    : >"$work/results"
    round=0
    while [ "$round" -lt "$runs" ]; do
        # The order is shuffled in each round (the same shuffles in every
        # run): a rotation would give each tool the same predecessor every
        # time, and what the one before left to the kernel (a gigabyte of
        # pages just freed, writeback) can slow the next one down.
        order=$(echo $tools | awk -v r="$round" '{ srand(r + 1); for (i = NF; i > 1; i--) {
            j = int(rand() * i) + 1; t = $i; $i = $j; $j = t } print }')
        for tool in $order; do
            rm -rf "$work/out"
            mkdir "$work/out"
            sync
            [ "$settle" = 0 ] || sleep "$settle"
            extract_with "$tool" "$work/out"
            echo "$tool $seconds $cpu $rss $round" >>"$work/results"
            if [ "$round" -eq 0 ] && [ "$tool" != cp ] && ! diff -r "$payload" "$work/out" >/dev/null; then
                echo "bench: $tool gave other files" >&2
                exit 1
            fi
        done
        round=$((round + 1))
    done
    for tool in $tools; do
        t=$(awk -v t="$tool" '$1 == t { print $2 }' "$work/results" | median)
        c=$(awk -v t="$tool" '$1 == t { print $3 }' "$work/results" | median)
        m=$(awk -v t="$tool" '$1 == t { print $4 }' "$work/results" | median)
        # The ratios pair each run with tar's in the same round, so that a
        # machine that slows down or speeds up between rounds moves both.
        ratio=$(paired_ratio "$tool" 2)
        cpu_ratio=$(paired_ratio "$tool" 3)
        case $tool in
            instset) label="instset extract" ;;
            tar) label="tar -xf" ;;
            cp) label="cp -r" ;;
            unzip) label="unzip (stored)" ;;
            bare) label="bare, 4 KiB writes" ;;
            bare-fd) label="bare, 128 KiB writes" ;;
        esac
        line "$label (median of $runs)" "$t" "$c" "$m" "$ratio" "$cpu_ratio"
        [ "$tool" = instset ] && echo "$name $m" >>"$work/instset_rss"
    done
    cd "$work"
    rm -rf "$work/set" "$work/set.tar" "$work/set.zip" "$work/out" "$payload"
}

echo "instset: $instset"
fs=$(df -T "$work" | awk 'NR == 2 { print $2 }')
echo "machine: $(uname -srm), $(nproc) CPUs, $fs at $work"
echo "page cache warm; sync before each extraction; wall clock and CPU (user + system) times;"
echo "the ratios are medians of each round's time over tar -xf's in the same round"
printf '  %-34s %9s %9s %12s %12s %13s\n' "" "" "" "" "" "vs tar -xf"
printf '  %-34s %9s %9s %12s %12s %6s %6s\n' "step" "wall" "cpu" "rate" "peak RSS" "wall" "cpu"
: >"$work/instset_rss"

for shape in $shapes; do
    mkdir "$work/$shape"
    case $shape in
        large) for i in 1 2 3 4; do head -c 256M /dev/urandom >"$work/large/PART$i.DAT"; done ;;
        tiny) for i in 1 2 3 4; do head -c 2500000 /dev/urandom >"$work/tiny/PART$i.DAT"; done ;;
        small) "$here/small_files.sh" "$work/small" ;;
        many) head -c 100000000 /dev/urandom | (cd "$work/many" && split -b 5000 -d -a 5 - F) ;;
        *) echo "bench: no shape $shape" >&2; exit 2 ;;
    esac
    run_payload "$shape"
done

large=$(awk '$1 == "large" { print $2 }' "$work/instset_rss")
tiny=$(awk '$1 == "tiny" { print $2 }' "$work/instset_rss")
if [ -n "$large" ] && [ -n "$tiny" ] && [ "$large" != - ]; then
    echo "instset extract peak memory: 1 GiB set $large KiB, 10 MB set $tiny KiB," \
        "$((large - tiny)) KiB apart"
fi
