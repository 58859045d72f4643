#!/usr/bin/env bash
# A whole run under Wine: a package of loader.exe with setup_probe.exe
# (which sets Active through the profile API, lists its directory, waits
# until the loader has looked at the flag and clears Active) and two data
# files. Every file must appear in %TEMP%\QBINST0 with its time stamp, the
# setup program run from there, everything be removed at the loader's first
# look after Active was cleared, the exit code be 0, and the other sections
# of orvane.ini be kept.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/run-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP_PROBE.EXE"
printf 'first data file\r\n' >"$src/README.TXT"
head -c 300000 /dev/urandom >"$src/DATA.BIN"
touch -d @1262304000 "$src/SETUP_PROBE.EXE"  # 2010-01-01 00:00 UTC
touch -d @1300000000 "$src/README.TXT"
touch -d @1400000000 "$src/DATA.BIN"
make_package "$area/PACKAGE.EXE" "$src/SETUP_PROBE.EXE" "$src/README.TXT" "$src/DATA.BIN"

# orvane.ini with a stale Loader section between two others.
ini="$DRIVE_C/windows/orvane.ini"
printf '[Other]\r\nKey=Value\r\n\r\n[Loader]\r\nActive=5\r\n\r\n[Last]\r\nX=1\r\n' >"$ini"

temp_dos=$(wine cmd /c 'echo %TEMP%' </dev/null 2>/dev/null | tr -d '\r')
temp_unix=$(unix_of "$temp_dos")
[ -d "$temp_unix" ] || fail "no TEMP directory $temp_dos ($temp_unix)"
rm -rf "$temp_unix"/QBINST*
work="$temp_unix/QBINST0"

watch_profile
start_loader "$WINE_STATE/run.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
report="$area/setup-report.txt"
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
end_mark=$(profile_mark end)
cat "$WINE_STATE/run.log"
tr -d '\r' <"$report" | tee "$WINE_STATE/run-report.txt"
report="$WINE_STATE/run-report.txt"

expect "loader exit code 0" [ "$code" -eq 0 ]
expect "setup ran from the work directory" \
  grep -qix "self $(printf '%s' "$temp_dos" | sed 's/\\/\\\\/g')\\\\QBINST0\\\\SETUP_PROBE.EXE" "$report"
expect "setup saw Active set" grep -qx 'active 1' "$report"
for entry in "SETUP_PROBE.EXE $(stat -c %s "$src/SETUP_PROBE.EXE") 1262304000" \
             "README.TXT $(stat -c %s "$src/README.TXT") 1300000000" \
             "DATA.BIN 300000 1400000000"; do
  expect "extracted with its size and time stamp: $entry" grep -qix "file $entry" "$report"
done
expect "only those three files" [ "$(grep -c '^file ' "$report")" -eq 3 ]
expect "setup cleared Active" grep -q '^cleared ' "$report"
expect "everything removed" [ ! -e "$work" ]
looks=$(looks_after_write "$GO_MARK" "$end_mark")
echo "the loader looked $looks times at orvane.ini after Active was cleared"
expect "removed at the first look after Active was cleared" [ "$looks" -eq 1 ]

ini_now=$(tr -d '\r' <"$ini")
echo "$ini_now"
expect "Loader section deleted" bash -c "! grep -qi '^\[Loader\]' '$ini'"
expect "section Other kept" bash -c "tr -d '\r' <'$ini' | grep -A1 -x '\[Other\]' | grep -qx 'Key=Value'"
expect "section Last kept" bash -c "tr -d '\r' <'$ini' | grep -A1 -x '\[Last\]' | grep -qx 'X=1'"
