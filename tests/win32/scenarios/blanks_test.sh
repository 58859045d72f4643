#!/usr/bin/env bash
# A work directory with blanks in its path: TEMP is C:\Program Files Temp,
# and a planted C:\Program.exe records whether it is ever started. The
# setup program in C:\Program Files Temp\QBINST0 must start, and only it.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
rm -rf "$DRIVE_C/Program Files Temp" "$DRIVE_C/Program.exe"
mkdir -p "$DRIVE_C/Program Files Temp"
cp "$TEST_PROGRAMS/marker.exe" "$DRIVE_C/Program.exe"
at_exit 'rm -f "$DRIVE_C/Program.exe"; rm -rf "$DRIVE_C/Program Files Temp"'

src="$WINE_STATE/blanks-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE"

watch_profile
start_loader "$WINE_STATE/blanks.log" 'C:\Program Files Temp' 'C:\loader-test\PACKAGE.EXE'
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
tr -d '\r' <"$area/setup-report.txt" 2>/dev/null || true
expect "exit code 0" [ "$code" -eq 0 ]
expect "the setup program started from the path with blanks" \
  grep -qix 'self C:\\PROGRAM FILES TEMP\\QBINST0\\SETUP.EXE' <(tr -d '\r' <"$area/setup-report.txt")
expect "C:\\Program.exe never started" [ ! -e "$area/marker-started.txt" ]
expect "work directory removed" [ ! -e "$DRIVE_C/Program Files Temp/QBINST0" ]
