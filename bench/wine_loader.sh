#!/usr/bin/env bash
# The Windows loader under Wine beside the POSIX loader, on the same four
# files of 64 MiB: the time from the start of the program file to its setup
# program running. Under Wine the setup program is tests/win32's marker.exe
# (it leaves a mark and ends), the time runs from `wine launch.exe` to the
# mark (looked for every 10 ms), and Wine's own start is measured apart on
# a package of the marker alone: the difference is the extraction (with
# the manifest, and of the same files made with --no-manifest). The
# POSIX loader runs as in bench/peers.sh (bench/until_setup.c).
#
# usage: bench/wine_loader.sh [WIN32_BUILD] [BUILD]
#   WIN32_BUILD  the win32 preset's build (default build/win32)
#   BUILD        the build with bin/loader and bin/instset (default build/bench)
#   RUNS         rounds (default 5); medians
# needs: wine, Xvfb (scripts/setup), cc
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win32=$(cd "${1:-build/win32}" && pwd)
build=$(cd "${2:-build/bench}" && pwd)
runs=${RUNS:-5}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/wine-bench-XXXXXX")
export WINE_STATE=$work/wine
"$here/../tests/win32/wine-session" start >/dev/null
trap '"$here/../tests/win32/wine-session" stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT INT TERM
# shellcheck source=../tests/win32/wine-harness.sh
source "$here/../tests/win32/wine-harness.sh"
TEST_PROGRAMS=$win32/bin
cc -O2 -o "$work/until_setup" "$here/until_setup.c"

mkdir -p "$work/src"
for i in 1 2 3 4; do head -c 64M /dev/urandom >"$work/src/PART$i.DAT"; done
area=$DRIVE_C/loader-bench
rm -rf "$area" && mkdir -p "$area/temp"
cp "$win32/bin/marker.exe" "$work/src/MARKER.EXE"
(cd "$work/src" && "$build/bin/instset" create -o "$area/BIG.EXE" --stub "$win32/bin/loader.exe" --required 0 \
    MARKER.EXE PART1.DAT PART2.DAT PART3.DAT PART4.DAT >/dev/null)
(cd "$work/src" && "$build/bin/instset" create -o "$area/PLAIN.EXE" --stub "$win32/bin/loader.exe" --required 0 \
    --no-manifest MARKER.EXE PART1.DAT PART2.DAT PART3.DAT PART4.DAT >/dev/null)
(cd "$work/src" && "$build/bin/instset" create -o "$area/TINY.EXE" --stub "$win32/bin/loader.exe" --required 0 \
    MARKER.EXE >/dev/null)

# The POSIX loader's set of the same files, its setup program a script.
printf '#!/bin/sh\necho $$ >"$BENCH_FIFO"\nexec sleep 100000\n' >"$work/src/SETUP.SH"
chmod +x "$work/src/SETUP.SH"
(cd "$work/src" && "$build/bin/instset" create -o "$work/POSIX.EXE" --stub "$build/bin/loader" --required 0 \
    SETUP.SH PART1.DAT PART2.DAT PART3.DAT PART4.DAT >/dev/null)
mkdir -p "$work/windows" "$work/temp"
mkfifo "$work/ran"

wine_once() {  # PACKAGE: prints the seconds from the start to the mark
  local mark="$DRIVE_C/loader-test/marker-started.txt" start end
  mkdir -p "$DRIVE_C/loader-test" && rm -f "$mark"
  rm -rf "$area/temp" && mkdir -p "$area/temp"
  sync
  start=$(date +%s.%N)
  wine "$TEST_PROGRAMS/launch.exe" 'TEMP=C:\loader-bench\temp' -- "C:\\loader-bench\\$1" >/dev/null 2>&1 </dev/null &
  local pid=$!
  until [ -s "$mark" ]; do sleep 0.01; done
  end=$(date +%s.%N)
  # The loader waits for a handshake that never comes: its session ends.
  wineserver -k >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

posix_once() {
  rm -rf "$work/temp" && mkdir -p "$work/temp"
  sync
  LOADER_DRIVES="C=/;T=$work/temp" LOADER_WINDIR="$work/windows" BENCH_FIFO="$work/ran" \
    env -u TEMP "$work/until_setup" "$work/ran" "$work/time.txt" "$work/POSIX.EXE"
  awk '{ printf "%.3f", $1 }' "$work/time.txt"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

wine_once TINY.EXE >/dev/null  # the first start of the prefix is slower
big=() plain=() tiny=() posix=()
for _ in $(seq "$runs"); do
  tiny+=("$(wine_once TINY.EXE)")
  big+=("$(wine_once BIG.EXE)")
  plain+=("$(wine_once PLAIN.EXE)")
  posix+=("$(posix_once)")
done
echo "machine: $(uname -srm), $(nproc) CPUs; $(wine --version)"
echo "Windows loader under Wine, 256 MiB in 4 files + marker: $(median "${big[@]}") s (runs: ${big[*]})"
echo "the same without a manifest (--no-manifest):         $(median "${plain[@]}") s (runs: ${plain[*]})"
echo "Windows loader under Wine, the marker alone:             $(median "${tiny[@]}") s (runs: ${tiny[*]})"
echo "Windows loader, the extraction (the difference of the medians): $(awk -v a="$(median "${big[@]}")" -v b="$(median "${tiny[@]}")" 'BEGIN { printf "%.3f", a - b }') s"
echo "Windows loader, the extraction without a manifest: $(awk -v a="$(median "${plain[@]}")" -v b="$(median "${tiny[@]}")" 'BEGIN { printf "%.3f", a - b }') s"
echo "POSIX loader, the same files, start to setup running:  $(median "${posix[@]}") s (runs: ${posix[*]})"
