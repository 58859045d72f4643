#!/usr/bin/env bash
# The back end's checks on the real API (backend_check.exe), with a
# program named _zurad.exe as the deleter whose process GetModuleHandle
# must find.
set -euo pipefail
source "$(dirname "$0")/../../scripts/wine-harness.sh"

fresh_test_area
mkdir -p "$DRIVE_C/loader-test/scratch"
cp "$TEST_PROGRAMS/sleeper.exe" "$DRIVE_C/loader-test/_zurad.exe"
wine "$TEST_PROGRAMS/backend_check.exe" 'C:\loader-test\scratch' 'C:\loader-test\_zurad.exe' \
  </dev/null | tr -d '\r' | tee "$WINE_STATE/backend_check.out"
grep -qx '0 failed' "$WINE_STATE/backend_check.out" || fail "back end checks"
echo "ok: back end checks"
