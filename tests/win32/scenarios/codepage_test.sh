#!/usr/bin/env bash
# Names in the ANSI code page: a package made on this host from files named
# in UTF-8 ("Überblick.txt", "café.txt"), whose names instset stores in
# Windows-1252, run by loader.exe under Wine. The setup probe lists its
# directory through the ANSI API: the names must come back as 1252 bytes of
# the same characters, and the host sees them in UTF-8 as Wine creates them.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/codepage-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP_PROBE.EXE"
printf 'overview\r\n' >"$src/Überblick.txt"
printf 'menu\r\n' >"$src/café.txt"
touch -d @1300000000 "$src/Überblick.txt" "$src/café.txt"
make_package "$area/PACKAGE.EXE" "$src/SETUP_PROBE.EXE" "$src/Überblick.txt" "$src/café.txt"
expect "stored as Windows-1252 bytes" grep -qa "$(printf '\xdc')berblick.txt" "$area/PACKAGE.EXE"

temp_dos=$(wine cmd /c 'echo %TEMP%' </dev/null 2>/dev/null | tr -d '\r')
temp_unix=$(unix_of "$temp_dos")
rm -rf "$temp_unix"/QBINST*
work="$temp_unix/QBINST0"

watch_profile
start_loader "$WINE_STATE/codepage.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
report="$area/setup-report.txt"
names_there() { [ -e "$work/Überblick.txt" ] && [ -e "$work/café.txt" ]; }
seen=""
wait_until "$HANG" eval 'names_there || loader_ended' || true
names_there && seen=yes
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
cat "$WINE_STATE/codepage.log"
iconv -f CP1252 -t UTF-8 <"$report" | tr -d '\r' | tee "$WINE_STATE/codepage-report.txt"
report="$WINE_STATE/codepage-report.txt"

expect "loader exit code 0" [ "$code" -eq 0 ]
expect "the setup sees Überblick.txt through the ANSI API" grep -qx 'file Überblick.txt 10 1300000000' "$report"
expect "the setup sees café.txt through the ANSI API" grep -qx 'file café.txt 6 1300000000' "$report"
expect "the host saw both names in UTF-8 in the work directory" [ "$seen" = yes ]
expect "everything removed" [ ! -e "$work" ]
