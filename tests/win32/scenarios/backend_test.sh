#!/usr/bin/env bash
# The back end's checks on the real API (backend_check.exe), with a
# program named _zurad.exe as the deleter whose process GetModuleHandle
# must find, and a second copy in a directory with blanks for the elevated
# start, where a planted C:\loader-test\Elevated.exe records whether the
# path was ever split at its blank; args_probe.exe beside it reports the
# arguments that each way of starting gives it.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
mkdir -p "$DRIVE_C/loader-test/scratch/USE"
cp "$TEST_PROGRAMS/planted.dll" "$DRIVE_C/loader-test/scratch/USE/LIB.DLL"
cp "$TEST_PROGRAMS/sleeper.exe" "$DRIVE_C/loader-test/_zurad.exe"
mkdir -p "$DRIVE_C/loader-test/Elevated Start"
cp "$TEST_PROGRAMS/sleeper.exe" "$DRIVE_C/loader-test/Elevated Start/_zurad.exe"
cp "$TEST_PROGRAMS/marker.exe" "$DRIVE_C/loader-test/Elevated.exe"
cp "$TEST_PROGRAMS/args_probe.exe" "$DRIVE_C/loader-test/Elevated Start/ARGS.EXE"
wine "$TEST_PROGRAMS/backend_check.exe" 'C:\loader-test\scratch' 'C:\loader-test\_zurad.exe' \
  'C:\loader-test\Elevated Start\_zurad.exe' 'C:\loader-test\Elevated Start\ARGS.EXE' </dev/null | tr -d '\r' | tee "$WINE_STATE/backend_check.out"
grep -qx '0 failed' "$WINE_STATE/backend_check.out" || fail "back end checks"
expect "the path with blanks was never split" [ ! -e "$DRIVE_C/loader-test/marker-started.txt" ]
echo "ok: back end checks"
