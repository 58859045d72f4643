#!/usr/bin/env bash
# A WM_CLOSE from outside while the loader extracts, as taskkill without /F
# sends it: a package of marker.exe as the setup program and 300 data files
# of 256 KiB, so that extraction takes many steps. closer.exe posts WM_CLOSE
# to the hidden window (class ZefLoader) as soon as the first file appears
# in the work directory, and then looks for the last one: absent, the close
# came before extraction had ended, and the run must end cancelled (exit
# code 4, no message box, the setup program never started, the work
# directory and every file removed, its parent kept). Present, the close
# may have come too late to tell; closer.exe has ended that loader, and the
# run is tried again. Then a close while the directory prompt asks.
set -euo pipefail
source "$(dirname "$0")/wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/close-src"
trap 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true; rm -rf "$src" "$area/PACKAGE.EXE"' EXIT
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
files=("$src/SETUP.EXE")
for n in $(seq 300); do
  head -c 262144 /dev/zero >"$src/D$n.BIN"
  files+=("$src/D$n.BIN")
done
make_package "$area/PACKAGE.EXE" "${files[@]}"

# Each attempt has a TEMP of its own: a setup program that an inconclusive
# attempt started names that one in the marker.
never_started_in() { ! grep -qiF "$1\\QBINST0\\SETUP.EXE" "$area/marker-started.txt" 2>/dev/null; }

# closer.exe looks for the first file before the loader starts.
conclusive=""
for attempt in 1 2 3; do
  temp_dos="C:\\loader-test\\TEMP$attempt"
  temp="$area/TEMP$attempt"
  mkdir -p "$temp"
  closer_log="$WINE_STATE/closer$attempt.log"
  wine "$TEST_PROGRAMS/closer.exe" close ZefLoader "$temp_dos\\QBINST0\\SETUP.EXE" \
    "$temp_dos\\QBINST0\\D300.BIN" >"$closer_log" 2>/dev/null </dev/null &
  closer_pid=$!
  wait_until "$HANG" eval 'grep -q "^waiting" "$closer_log" 2>/dev/null || ! kill -0 "$closer_pid" 2>/dev/null' || true
  start_loader "$WINE_STATE/close$attempt.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
  said=0
  wait "$closer_pid" || said=$?
  tr -d '\r' <"$closer_log"
  [ "$said" -eq 0 ] && { conclusive=yes; break; }
  [ "$said" -eq 3 ] || fail "closer.exe failed ($said)"
  echo "attempt $attempt: extraction may have ended before the close; again"
  wait_loader "$HANG" || true
done
[ -n "$conclusive" ] || fail "every close came after the last file had appeared"

code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/close$attempt.log"
expect "loader exit code 4 (cancelled) after the close" [ "$code" -eq 4 ]
expect "no message box" [ -z "$(probe "$CAPTION")" ]
expect "the setup program never started" never_started_in "$temp_dos"
expect "work directory and every file removed" [ ! -e "$temp/QBINST0" ]
expect "its parent kept" [ -d "$temp" ]
expect "nothing left in it" [ -z "$(ls -A "$temp")" ]

# ---- a close while the prompt asks (TEMP names a missing directory): the
# prompt's modal loop delivers it; once the user has confirmed a parent,
# the run ends cancelled without creating anything there.
mkdir -p "$area/PARENT"
start_loader "$WINE_STATE/close-prompt.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
dialog=$(probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an')
[ -n "$dialog" ] || fail "the prompt did not open"
expect "WM_CLOSE posted while the prompt asks" wine "$TEST_PROGRAMS/closer.exe" close ZefLoader
click $(echo "$dialog" | control_centre 10000)
xdotool key --delay 20 End $(for _ in $(seq 30); do printf 'BackSpace '; done)
xdotool type --delay 30 'c:\loader-test\parent'
click $(echo "$dialog" | control_centre 1)
code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/close-prompt.log"
expect "loader exit code 4 (cancelled) after the prompt" [ "$code" -eq 4 ]
expect "no message box after the prompt" [ -z "$(probe "$CAPTION")" ]
expect "the setup program never started after the prompt" never_started_in 'C:\loader-test\PARENT'
expect "the parent kept" [ -d "$area/PARENT" ]
expect "nothing created in the parent" [ -z "$(ls -A "$area/PARENT")" ]
