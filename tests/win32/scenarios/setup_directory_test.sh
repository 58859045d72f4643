#!/usr/bin/env bash
# The setup program runs in the work directory, never in the folder the
# package was started from: a download folder holds whatever a web page put
# there. A package started from C:\loader-test\Downloads as its current
# directory, with PLANTPROBE.DLL (planted.dll, which leaves a mark when it
# is loaded) beside it, runs dll_search.exe, which loads PLANTPROBE.DLL by
# its bare name through the default search: it finds none, and its
# current directory is the work directory.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
dir="$area/Downloads"
mkdir -p "$dir" "$area/TEMP"
src="$WINE_STATE/setup-directory-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/dll_search.exe" "$src/SETUP.EXE"
make_package "$dir/PACKAGE.EXE" "$src/SETUP.EXE"
cp "$TEST_PROGRAMS/planted.dll" "$dir/PLANTPROBE.DLL"

code=0
# Started from the package's own directory: the background program takes
# the current directory with it.
cd "$dir"
in_background wine "$TEST_PROGRAMS/launch.exe" 'TEMP=C:\loader-test\TEMP' -- 'C:\loader-test\Downloads\PACKAGE.EXE' \
  >"$WINE_STATE/setup-directory.log" 2>&1 </dev/null
LOADER_PID=$BACKGROUND_PID
cd - >/dev/null
wait_loader "$((LOOK_PERIOD + HANG))" || code=$?
cat "$WINE_STATE/setup-directory.log"
result=$(tr -d '\r' <"$area/dll-search.txt" 2>/dev/null || true)
echo "$result"
expect "loader exit code 0" [ "$code" -eq 0 ]
expect "the setup program ran" [ -n "$result" ]
expect "its current directory is the work directory" grep -qix 'cwd C:\\loader-test\\TEMP\\QBINST0' <<<"$result"
expect "the DLL beside the package was not found" grep -qx 'not found' <<<"$result"
expect "the planted DLL never ran" [ ! -e "$area/planted-loaded.txt" ]
