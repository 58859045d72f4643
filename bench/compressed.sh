#!/bin/sh
# Compressed packages beside their peers, side by side in one run on the
# same real files: a copy of /usr/share/doc and /usr/lib/x86_64-linux-gnu
# (regular files only, symbolic links left out and a hard link's file
# taken once, of names of plain characters, no
# two paths that differ only in case), the documentation first, each in
# byte order of the paths, up to PAYLOAD_MIB (default 256) MiB, and a setup program of 1 MiB.
#   sizes:      instset create --compress (the shipped loader as the stub)
#               against makeself's default package (gzip -9) and the 7-Zip
#               console SFX (7zCon.sfx, LZMA, default level), each with its
#               stub and without (the makeself header, the SFX module and
#               the loader taken off)
#   extraction: the shipped loader from its start to its setup program
#               running, of the compressed set, of the same files stored
#               (no --compress), and of the stored set made and run by the
#               build BEFORE (the uncompressed path as it was), against
#               makeself --noexec --target DIR and the SFX's x -y -oDIR
# Each extraction runs RUNS times (default 5), in a new shuffled order in
# each round, sync before each; the median wall time, CPU time and peak
# resident memory. The files the peers extract are compared with the
# payload in the first round, and so are those of the loader's compressed
# set (through instset extract, which is the same copy).
#
# usage: bench/compressed.sh [BUILD [BEFORE]]
#   BUILD      the build with bin/loader and bin/instset (default build/bench)
#   BEFORE     a build of the code before compression, for the uncompressed
#              path as it was (optional: left out without it)
#   BENCH_DIR  where payloads and outputs go (default $TMPDIR or /tmp); needs
#              about 2 GiB free
# needs: cc, makeself, 7z and 7zCon.sfx (bench/setup installs them).
set -eu

build=${1:-build/bench}
before=${2:-}
loader=$(cd "$build/bin" && pwd)/loader
instset=$(cd "$build/bin" && pwd)/instset
[ -x "$loader" ] && [ -x "$instset" ] || { echo "bench: build $build first" >&2; exit 2; }
if [ -n "$before" ]; then
    oldLoader=$(cd "$before/bin" && pwd)/loader
    oldInstset=$(cd "$before/bin" && pwd)/instset
fi
sfx=
for f in /usr/lib/p7zip/7zCon.sfx /usr/lib/7zip/7zCon.sfx; do [ -f "$f" ] && sfx=$f && break; done
[ -n "$sfx" ] && command -v 7z >/dev/null && command -v makeself >/dev/null ||
    { echo "bench: needs makeself, 7z and 7zCon.sfx (bench/setup)" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
limit=$((${PAYLOAD_MIB:-256} * 1048576))
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/compressed-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cc -O2 -o "$work/run_measured" "$here/run_measured.c"
cc -O2 -o "$work/until_setup" "$here/until_setup.c"
mkdir -p "$work/windows" "$work/temp"
export LOADER_DRIVES="C=/;T=$work/temp"
export LOADER_WINDIR="$work/windows"
unset TEMP
mkfifo "$work/ran"
export BENCH_FIFO="$work/ran"

# ---- the payload
payload=$work/payload
mkdir "$payload"
# /usr/share/doc first, then the libraries, each in byte order.
(cd / && for d in usr/share/doc usr/lib/x86_64-linux-gnu; do
    find "$d" -type f -readable -printf '%i %s %p\n' | LC_ALL=C sort -k3; done) |
    awk -v limit="$limit" '
        { inode = $1; size = $2; rest = substr($0, index($0, " ") + 1); path = substr(rest, index(rest, " ") + 1) }
        inode in linked { next }
        { linked[inode] = 1 }
        path !~ /^[A-Za-z0-9._+\/-]+$/ || path ~ /\.\// || path ~ /\.$/ { next }
        { key = tolower(path); if (key in seen) next; seen[key] = 1 }
        total + size > limit { exit }
        { total += size; print path }' >"$work/files"
(cd / && tar -cf - -T "$work/files") | tar -xf - -C "$payload"
mkdir -p "$payload/usr/share/doc" "$payload/usr/lib/x86_64-linux-gnu"
mv "$payload/usr/share/doc" "$payload/doc"
mv "$payload/usr/lib/x86_64-linux-gnu" "$payload/lib"
rm -rf "$payload/usr"
printf '#!/bin/sh\necho $$ >"$BENCH_FIFO"\nexec sleep 100000\n' >"$payload/SETUP.SH"
head -c 786432 /dev/urandom | base64 -w 76 | sed 's/^/#/' | head -c $((1048576 - $(wc -c <"$payload/SETUP.SH"))) >>"$payload/SETUP.SH"
chmod +x "$payload/SETUP.SH"
files=$(find "$payload" -type f | wc -l)
bytes=$(find "$payload" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

echo "build: $build${before:+, before: $before}"
echo "machine: $(uname -srm), $(nproc) CPUs usable, $(df -T "$work" | awk 'NR == 2 { print $2 }') at $work; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "payload: $files files in $(find "$payload" -mindepth 1 -type d | wc -l) folders, $bytes bytes"

# ---- the packages, each timed as it is made
made() {  # LABEL COMMAND...
    label=$1
    shift
    "$work/run_measured" "$work/time.txt" "$@" >/dev/null
    read -r s c r <"$work/time.txt"
    printf '  made %-34s %8s s\n' "$label" "$s"
}
cd "$payload"
mkdir "$work/comp" "$work/plain" "$work/old"
made "instset create --compress" "$instset" create -o "$work/comp/P.EXE" --stub "$loader" --required 0 --compress SETUP.SH doc lib
made "instset create" "$instset" create -o "$work/plain/P.EXE" --stub "$loader" --required 0 SETUP.SH doc lib
[ -n "$before" ] && made "instset create (before)" "$oldInstset" create -o "$work/old/P.EXE" --stub "$oldLoader" --required 0 SETUP.SH doc lib
made "makeself (gzip)" makeself --quiet "$payload" "$work/set.run" bench ./SETUP.SH
made "7z a -m0=LZMA -sfx7zCon.sfx" 7z a -bd -m0=LZMA "-sfx$sfx" "$work/set7.exe" SETUP.SH doc lib
chmod +x "$work/set7.exe"
cd "$work"
sync

# ---- sizes
size() { stat -c %s "$1"; }
header=$(head -n "$(sed -n 's/^skip="\([0-9]*\)"$/\1/p' "$work/set.run" | head -n 1)" "$work/set.run" | wc -c)
printf '\n  %-40s %14s %14s\n' "package" "with stub" "without"
printf '  %-40s %14s %14s\n' "instset create --compress" "$(size comp/P.EXE)" "$(($(size comp/P.EXE) - $(size "$loader")))"
printf '  %-40s %14s %14s\n' "instset create (stored)" "$(size plain/P.EXE)" "$(($(size plain/P.EXE) - $(size "$loader")))"
printf '  %-40s %14s %14s\n' "makeself (gzip -9)" "$(size set.run)" "$(($(size set.run) - header))"
printf '  %-40s %14s %14s\n' "7-Zip SFX (LZMA)" "$(size set7.exe)" "$(($(size set7.exe) - $(size "$sfx")))"
printf '  stubs: loader %s bytes, makeself header %s, 7zCon.sfx %s\n' "$(size "$loader")" "$header" "$(size "$sfx")"

# ---- extraction
run_tool() {  # TOOL: one extraction; sets $seconds $cpu $rss
    case $1 in
        comp | plain | old)
            "$work/until_setup" "$work/ran" "$work/time.txt" "$work/$1/P.EXE" ;;
        makeself) "$work/run_measured" "$work/time.txt" "$work/set.run" --quiet --noexec --target "$work/out" >/dev/null ;;
        7z) "$work/run_measured" "$work/time.txt" "$work/set7.exe" x -y "-o$work/out" >/dev/null ;;
    esac
    read -r seconds cpu rss <"$work/time.txt"
}
label_of() {
    case $1 in
        comp) echo "loader, compressed set" ;;
        plain) echo "loader, stored set" ;;
        old) echo "loader, stored set (before)" ;;
        makeself) echo "makeself --noexec --target" ;;
        7z) echo "7-Zip SFX x -y -o" ;;
    esac
}
tools="comp plain makeself 7z"
[ -n "$before" ] && tools="$tools old"
mkdir "$work/check"
"$instset" extract "$work/comp/P.EXE" -C "$work/check" >/dev/null
diff -r "$payload" "$work/check" >/dev/null || { echo "bench: the compressed set gave other files" >&2; exit 1; }
rm -rf "$work/check"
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
        case $tool in makeself | 7z)
            if [ "$round" -eq 0 ] && ! diff -r "$payload" "$work/out" >/dev/null; then
                echo "bench: $tool gave other files" >&2
                exit 1
            fi ;;
        esac
    done
    round=$((round + 1))
done
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                     else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '\n  %-40s %10s %10s %12s\n' "extraction ($runs rounds)" "wall" "cpu" "peak RSS"
for tool in $tools; do
    t=$(awk -v t="$tool" '$1 == t { print $2 }' "$work/results" | median)
    c=$(awk -v t="$tool" '$1 == t { print $3 }' "$work/results" | median)
    m=$(awk -v t="$tool" '$1 == t { print $4 }' "$work/results" | median)
    printf '  %-40s %8s s %8s s %8s KiB\n' "$(label_of "$tool")" "$t" "$c" "$m"
done
if [ -n "$before" ]; then
    awk '$1 == "plain" { p[$5] = $2 } $1 == "old" { o[$5] = $2 }
        END { for (k in p) if ((k in o) && o[k] > 0) print p[k] / o[k] }' "$work/results" | median |
        awk '{ printf "  stored set, now / before, paired by round: %.3f\n", $1 }'
fi
