#!/bin/sh
# Extraction beside its peers, side by side in one run on the same files:
#   tar -xf (the reference), the 7-Zip console SFX (7zCon.sfx, stored:
#   -mx0, run as `x -y -oDIR`), cp -r of the payload directory, unzipsfx of
#   a stored zip, makeself (--nocomp, run with --noexec --target DIR),
#   instset extract of the set with its manifest and of the same files made
#   with --no-manifest, and the shipped loader from its start to its setup
#   program running (with the manifest).
# Shapes (SHAPES, default "large small"): large, four files of 64 MiB of
# random bytes and a setup program of 1 MiB; small, the 4,000 files of 2 to
# 11 KB of small_files.sh and the same setup program.
# Each tool runs RUNS times (default 5), in a new shuffled order in each
# round (the same shuffles in every run), sync before each; the median wall
# time, CPU time and peak resident memory of each, and the median over the
# rounds of its time over tar's in the same round. Run it under
# `taskset -c 0,1` for two cores.
#
# usage: bench/peers.sh [BUILD]
#   BUILD      the build directory with bin/loader and bin/instset
#              (default: build/bench, the bench preset's)
#   BENCH_DIR  where payloads and outputs go (default: $TMPDIR or /tmp);
#              needs about 2 GiB free
#   RUNS       rounds per shape (default 5)
#   SHAPES     payloads to run (default "large small")
# needs: tar, cc, and the peers bench/setup installs (7z and 7zCon.sfx from
#        p7zip-full, makeself, zip with unzipsfx); a peer that is missing
#        is left out with a note.
set -eu

build=${1:-build/bench}
loader=$(cd "$build/bin" && pwd)/loader
instset=$(cd "$build/bin" && pwd)/instset
[ -x "$loader" ] && [ -x "$instset" ] || { echo "bench: build $build first" >&2; exit 2; }
for tool in tar cc; do
    command -v "$tool" >/dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
shapes=${SHAPES:-large small}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/peers-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cc -O2 -o "$work/run_measured" "$here/run_measured.c"
cc -O2 -o "$work/until_setup" "$here/until_setup.c"

sfx=
for f in /usr/lib/p7zip/7zCon.sfx /usr/lib/7zip/7zCon.sfx; do [ -f "$f" ] && sfx=$f && break; done
tools="tar instset plain loader cp"
if [ -n "$sfx" ] && command -v 7z >/dev/null; then tools="$tools 7z"; else echo "note: no 7z or 7zCon.sfx (bench/setup)"; fi
if command -v unzipsfx >/dev/null && command -v zip >/dev/null; then tools="$tools unzipsfx"; else echo "note: no unzipsfx"; fi
if command -v makeself >/dev/null; then tools="$tools makeself"; else echo "note: no makeself (bench/setup)"; fi

# The loader's drives and Windows directory, as in bench/loader_run.sh: the
# work directory goes to T:, which lies in the bench's directory.
mkdir -p "$work/windows" "$work/temp"
export LOADER_DRIVES="C=/;T=$work/temp"
export LOADER_WINDIR="$work/windows"
unset TEMP
mkfifo "$work/ran"
export BENCH_FIFO="$work/ran"

# The setup program: tells until_setup that it runs (its process id), then
# waits to be killed. The padding after it makes it 1 MiB; the shell never
# reads that far.
make_setup() {
    printf '#!/bin/sh\necho $$ >"$BENCH_FIFO"\nexec sleep 100000\n' >"$1"
    head -c 786432 /dev/urandom | base64 -w 76 | sed 's/^/#/' | head -c $((1048576 - $(wc -c <"$1"))) >>"$1"
    chmod +x "$1"
}

run_once() {  # COMMAND...: sets $seconds, $cpu, $rss
    "$work/run_measured" "$work/time.txt" "$@" >/dev/null
    read -r seconds cpu rss <"$work/time.txt"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                     else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio TOOL: the median over the rounds of TOOL's wall time over tar's in
# the same round.
ratio() {
    awk -v t="$1" '$1 == "tar" { ref[$5] = $2 } $1 == t { own[$5] = $2 }
        END { for (k in own) if ((k in ref) && ref[k] > 0) print own[k] / ref[k] }' "$work/results" |
        median | awk '{ if ($1 == "-") print ""; else printf "%.2f", $1 }'
}

run_tool() {  # TOOL: one extraction into $work/out
    case $1 in
        tar) run_once tar -xf "$work/set.tar" -C "$work/out" ;;
        instset) run_once "$instset" extract "$work/checked/P.EXE" -C "$work/out" ;;
        plain) run_once "$instset" extract "$work/plain/P.EXE" -C "$work/out" ;;
        loader)
            "$work/until_setup" "$work/ran" "$work/time.txt" "$work/run/P.EXE"
            read -r seconds cpu rss <"$work/time.txt" ;;
        cp) run_once cp -r "$payload/." "$work/out" ;;
        7z) run_once "$work/set7.exe" x -y "-o$work/out" ;;
        unzipsfx) run_once sh -c 'cd "$1" && exec "$2" -q' sh "$work/out" "$work/setzip.exe" ;;
        makeself) run_once "$work/set.run" --quiet --noexec --target "$work/out" ;;
    esac
}

label_of() {
    case $1 in
        tar) echo "tar -xf" ;;
        instset) echo "instset extract (manifest)" ;;
        plain) echo "instset extract (--no-manifest)" ;;
        loader) echo "loader: start to setup running" ;;
        cp) echo "cp -r" ;;
        7z) echo "7-Zip SFX (7zCon.sfx, -mx0)" ;;
        unzipsfx) echo "unzipsfx (stored zip)" ;;
        makeself) echo "makeself --noexec (--nocomp)" ;;
    esac
}

run_payload() {
    name=$1
    payload=$work/$name
    make_setup "$payload/SETUP.SH"
    cd "$payload"
    # The setup program first: the loader starts the first file.
    { echo SETUP.SH; ls | grep -v '^SETUP\.SH$' | sort; } >"$work/list"
    bytes=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    echo "$name: $(wc -l <"$work/list") files, $bytes bytes"
    mkdir -p "$work/plain" "$work/checked" "$work/run"
    # shellcheck disable=SC2046  # the file list is split on purpose
    "$instset" create -o "$work/plain/P.EXE" --stub "$instset" --required 0 --no-manifest $(cat "$work/list") >/dev/null
    # shellcheck disable=SC2046
    "$instset" create -o "$work/checked/P.EXE" --stub "$instset" --required 0 $(cat "$work/list") >/dev/null
    # shellcheck disable=SC2046
    "$instset" create -o "$work/run/P.EXE" --stub "$loader" --required 0 $(cat "$work/list") >/dev/null
    tar -cf "$work/set.tar" -T "$work/list"
    case " $tools " in *" 7z "*)
        7z a -bd -mx0 "-sfx$sfx" "$work/set7.exe" "@$work/list" >/dev/null && chmod +x "$work/set7.exe" ;; esac
    case " $tools " in *" unzipsfx "*)
        zip -q -0 "$work/set.zip" -@ <"$work/list"
        cat "$(command -v unzipsfx)" "$work/set.zip" >"$work/setzip.exe"
        zip -q -A "$work/setzip.exe" && chmod +x "$work/setzip.exe" ;; esac
    case " $tools " in *" makeself "*)
        makeself --quiet --nocomp "$payload" "$work/set.run" bench ./SETUP.SH >/dev/null ;; esac
    sync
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
            echo "$tool $seconds $cpu $rss $round" >>"$work/results"
            if [ "$round" -eq 0 ] && [ "$tool" != loader ] && ! diff -r "$payload" "$work/out" >/dev/null; then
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
        printf '  %-36s %8s s %8s s %8s KiB %6s\n' "$(label_of "$tool") ($runs)" "$t" "$c" "$m" "$(ratio "$tool")"
    done
    li=$(awk '$1 == "loader" { l[$5] = $2 } $1 == "instset" { i[$5] = $2 }
        END { for (k in l) if ((k in i) && i[k] > 0) print l[k] / i[k] }' "$work/results" | median)
    echo "  loader / instset extract (manifest), paired: $li"
    cd "$work"
    rm -rf "$work/plain" "$work/checked" "$work/run" "$work/set.tar" "$work/set7.exe" "$work/set.zip" \
        "$work/setzip.exe" "$work/set.run" "$work/out" "$payload"
}

echo "build: $build"
echo "machine: $(uname -srm), $(nproc) CPUs usable, $(df -T "$work" | awk 'NR == 2 { print $2 }') at $work; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-36s %10s %10s %12s %6s\n' "extraction" "wall" "cpu" "peak RSS" "/ tar"
for shape in $shapes; do
    mkdir "$work/$shape"
    case $shape in
        large) for i in 1 2 3 4; do head -c 64M /dev/urandom >"$work/large/PART$i.DAT"; done ;;
        small) "$here/small_files.sh" "$work/small" ;;
        *) echo "bench: no shape $shape" >&2; exit 2 ;;
    esac
    run_payload "$shape"
done
