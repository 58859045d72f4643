#!/usr/bin/env bash
# A run ended at once in the middle of extraction (its process terminated,
# as taskkill /F or a power loss would end it) leaves its work directory;
# the next run, the session's only one, removes it before it makes its own
# (from the record the first one left in the user's temporary directory),
# extracts into QBINST0 again, and leaves neither directory nor record.
# The package: setup_probe.exe as the setup program (it reports its own
# path and speaks the handshake) and 300 data files of 256 KiB, so that
# extraction takes many steps.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/killed-src"
at_exit 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true; rm -rf "$src" "$area/PACKAGE.EXE"'
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP.EXE"
files=("$src/SETUP.EXE")
for n in $(seq 300); do
  head -c 262144 /dev/zero >"$src/D$n.BIN"
  files+=("$src/D$n.BIN")
done
make_package "$area/PACKAGE.EXE" "${files[@]}"
temp_dos='C:\loader-test\TEMP'
temp="$area/TEMP"
mkdir -p "$temp"
# The records lie in the user's own temporary directory, as the system
# gives it (TMP before TEMP), whatever TEMP the run is given.
records_dos=$(wine cmd /c 'echo %TMP%' </dev/null 2>/dev/null | tr -d '\r')
records_dir=$(unix_of "$records_dos")
[ -d "$records_dir" ] || fail "no temporary directory $records_dos ($records_dir)"
rm -f "$records_dir"/loader-run.*
records() { ls -A "$records_dir" | grep '^loader-run\.' || true; }

start_loader "$WINE_STATE/killed1.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
expect "extraction begun" wait_until "$HANG" test -e "$temp/QBINST0/D1.BIN"
expect "the run ended at once" wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader
wait_loader "$HANG" || true
expect "its work directory left" [ -d "$temp/QBINST0" ]
expect "the setup program never started" [ ! -e "$area/setup-report.txt" ]
expect "one record of the run" [ "$(records | wc -l)" -eq 1 ]

watch_profile
start_loader "$WINE_STATE/killed2.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
release_setup
code=0
wait_loader "$((HANG + LOOK_PERIOD))" || code=$?
cat "$WINE_STATE/killed2.log"
expect "the next run exits 0" [ "$code" -eq 0 ]
expect "its setup program ran from QBINST0" grep -qiF "self $temp_dos\\QBINST0\\SETUP.EXE" "$area/setup-report.txt"
expect "no message box" [ -z "$(probe "$CAPTION")" ]
expect "no work directory left" [ -z "$(ls -A "$temp" | grep -i '^qbinst' || true)" ]
expect "no record left" [ -z "$(records)" ]
