#!/usr/bin/env bash
# The profile case table on the real profile functions: every row written
# fresh into C:\windows, read and edited by its bare name. The POSIX tests
# run the same table on our own profile code.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

out="$WINE_STATE/profile_conformance.out"
status=0
wine "$TEST_PROGRAMS/profile_conformance.exe" </dev/null | tr -d '\r' | tee "$out" || status=$?
grep -Eq '^[0-9]+ passed, 0 failed$' "$out" || fail "profile cases (exit $status)"
expect "no row's file is left in C:\\windows" bash -c "! ls '$DRIVE_C/windows' | grep -qi '^pcase[0-9]*\.ini$'"
echo "ok: profile cases"
