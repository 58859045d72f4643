#!/bin/sh
# The cost of checking the manifest, in one run on the same files:
#   instset extract of the set without a manifest (unverified) and of the
#   same set with one (verified: every header against its record, every
#   file's data through SHA-256 as it is copied), tar -xf of the same files;
#   and for the hash throughput, instset verify of the set with a manifest
#   (reads and hashes every file) beside openssl dgst -sha256 of the same
#   files, plus openssl speed -evp sha256 for OpenSSL's bare rate.
# Shapes: large, 1 GiB in four files; small, 4,000 files of 2 to 11 KB.
# Each tool runs RUNS times (default 5), in a new shuffled order in each
# round, sync before each; medians, and each ratio the median of the
# round's time over the reference's in the same round.
#
# usage: bench/manifest.sh [INSTSET]
#   INSTSET    the instset binary (default: $INSTSET, else build/bench/bin/instset)
#   BENCH_DIR  where payloads and outputs go (default: $TMPDIR or /tmp);
#              needs about 3 GiB free
#   RUNS       rounds per shape (default 5)
#   SHAPES     payloads to run (default "large small")
# needs: tar, openssl, cc (for bench/run_measured.c and bench/sha256_rate.c,
#        which links nettle-dev)
set -eu

instset=${1:-${INSTSET:-build/bench/bin/instset}}
[ -x "$instset" ] || { echo "bench: no instset at $instset (build it first)" >&2; exit 2; }
instset=$(cd "$(dirname "$instset")" && pwd)/$(basename "$instset")
for tool in tar openssl cc; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
shapes=${SHAPES:-large small}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/manifest-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cc -O2 -o "$work/run_measured" "$here/run_measured.c"

run_once() {  # COMMAND...: sets $seconds and $cpu
    "$work/run_measured" "$work/time.txt" "$@" >/dev/null
    read -r seconds cpu _ <"$work/time.txt"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                     else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio TOOL REFERENCE: the median over the rounds of TOOL's wall time over
# REFERENCE's in the same round.
ratio() {
    awk -v t="$1" -v r="$2" '$1 == r { ref[$4] = $2 } $1 == t { own[$4] = $2 }
        END { for (k in own) if ((k in ref) && ref[k] > 0) print own[k] / ref[k] }' "$work/results" |
        median | awk '{ if ($1 == "-") print ""; else printf "%.2fx", $1 }'
}

run_tool() {
    case $1 in
        unverified) run_once "$instset" extract "$work/plain/P.EXE" -C "$work/out" ;;
        verified) run_once "$instset" extract "$work/checked/P.EXE" -C "$work/out" ;;
        tar) run_once tar -xf "$work/set.tar" -C "$work/out" ;;
        verify) run_once "$instset" verify "$work/checked/P.EXE" ;;
        openssl) run_once sh -c 'cd "$1" && shift && exec openssl dgst -sha256 "$@"' sh "$payload" $(cat "$work/list") ;;
    esac
}

run_payload() {
    name=$1
    payload=$work/$name
    cd "$payload"
    ls | sort >"$work/list"
    bytes=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    echo "$name: $(wc -l <"$work/list") files, $bytes bytes"
    mkdir -p "$work/plain" "$work/checked"
    # shellcheck disable=SC2046  # the file list is split on purpose
    "$instset" create -o "$work/plain/P.EXE" --stub "$instset" --required 0 --no-manifest $(cat "$work/list") >/dev/null
    # shellcheck disable=SC2046
    "$instset" create -o "$work/checked/P.EXE" --stub "$instset" --required 0 $(cat "$work/list") >/dev/null
    tar -cf "$work/set.tar" -T "$work/list"
    sync
    tools="unverified verified tar verify openssl"
    : >"$work/results"
    round=0
    while [ "$round" -lt "$runs" ]; do
        order=$(echo $tools | awk -v r="$round" '{ srand(r + 1); for (i = NF; i > 1; i--) {
            j = int(rand() * i) + 1; t = $i; $i = $j; $j = t } print }')
        for tool in $order; do
            rm -rf "$work/out"
            mkdir "$work/out"
            sync
            run_tool "$tool"
            echo "$tool $seconds $cpu $round" >>"$work/results"
        done
        round=$((round + 1))
    done
    for tool in $tools; do
        t=$(awk -v t="$tool" '$1 == t { print $2 }' "$work/results" | median)
        c=$(awk -v t="$tool" '$1 == t { print $3 }' "$work/results" | median)
        rate=$(echo "$bytes $t" | awk '{ if ($2 > 0) printf "%.0f", $1 / $2 / 1048576; else print "-" }')
        case $tool in
            unverified) label="instset extract, no manifest"; vs="" ;;
            verified) label="instset extract, manifest"; vs="$(ratio verified unverified) of unverified" ;;
            tar) label="tar -xf"; vs="" ;;
            verify) label="instset verify (read + SHA-256)"; vs="$(ratio verify openssl) of openssl dgst" ;;
            openssl) label="openssl dgst -sha256"; vs="" ;;
        esac
        printf '  %-34s %7s s %7s s %6s MiB/s  %s\n' "$label (median of $runs)" "$t" "$c" "$rate" "$vs"
    done
    cd "$work"
    rm -rf "$work/plain" "$work/checked" "$work/set.tar" "$work/out" "$payload"
}

echo "instset: $instset"
echo "machine: $(uname -srm), $(nproc) CPUs; sha_ni: $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no)"
# The bare hash rates, one core, alternating so that a busy machine moves
# both: Nettle (bench/sha256_rate.c, the loader's library, 4 KiB calls as
# the loader makes them) and OpenSSL (openssl speed, 4 KiB blocks).
cc -O2 -o "$work/sha256_rate" "$here/sha256_rate.c" -lnettle
: >"$work/rates"
for i in 1 2 3 4 5; do
    echo "nettle $("$work/sha256_rate" 4096 1024)" >>"$work/rates"
    echo "openssl $(openssl speed -evp sha256 -bytes 4096 -seconds 1 2>/dev/null |
        awk '/^sha256|^SHA256/ { sub(/k$/, "", $2); printf "%.0f", $2 / 1000 }')" >>"$work/rates"
done
nettle=$(awk '$1 == "nettle" { print $2 }' "$work/rates" | median)
openssl=$(awk '$1 == "openssl" { print $2 }' "$work/rates" | median)
echo "SHA-256, 4 KiB blocks, median of 5: Nettle $nettle MB/s, OpenSSL $openssl MB/s" \
    "($(echo "$nettle $openssl" | awk '{ printf "%.2f", $1 / $2 }')x)"
printf '  %-34s %9s %9s %12s\n' "step" "wall" "cpu" "rate"
for shape in $shapes; do
    mkdir "$work/$shape"
    case $shape in
        large) for i in 1 2 3 4; do head -c 256M /dev/urandom >"$work/large/PART$i.DAT"; done ;;
        small) "$here/small_files.sh" "$work/small" ;;
        *) echo "bench: no shape $shape" >&2; exit 2 ;;
    esac
    run_payload "$shape"
done
