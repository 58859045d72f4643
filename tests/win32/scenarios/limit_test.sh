#!/usr/bin/env bash
# A setup program still running when the wait's limit is reached: the
# loader built with the seams (loader_seamed.exe), its timer periods divided
# by 200, so that the 1801 looks of 2 s of a setup that never sets Active
# come within seconds. The setup (sleeper.exe) runs on past them: its files
# stay, look after look, until it ends; the loader ends soon after it has,
# TEMP empty. (sleeper.exe looks for its end file every
# 100 ms, ten of these looks: the count after the file is made is bounded
# loosely; a wait that went on after the setup's end would not end at all.)
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp="$area/TEMP"
mkdir -p "$temp"
src="$WINE_STATE/limit-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/sleeper.exe" "$src/SETUP.EXE"
printf 'data\r\n' >"$src/README.TXT"
env -u SOURCE_DATE_EPOCH "$INSTSET" create -o "$area/PACKAGE.EXE" --stub "$TEST_PROGRAMS/loader_seamed.exe" \
  "$src/SETUP.EXE" "$src/README.TXT" >/dev/null || fail "instset create"
printf '[Other]\r\nKey=Value\r\n' >"$DRIVE_C/windows/orvane.ini"
watch_profile
start=$(profile_mark start)

in_background wine "$TEST_PROGRAMS/launch.exe" 'TEMP=C:\loader-test\TEMP' 'LOADER_TEST_TIMER_DIVISOR=200' \
  'SLEEPER_UNTIL=C:\loader-test\setup-end' -- 'C:\loader-test\PACKAGE.EXE' \
  >"$WINE_STATE/limit.log" 2>&1 </dev/null
LOADER_PID=$BACKGROUND_PID

# Past the limit: 1801 looks and 50 more.
past_limit() { [ "$(looks_since "$start")" -ge 1851 ]; }
wait_until "$((2 * HANG))" past_limit || fail "the loader did not look 1851 times ($(looks_since "$start"))"
expect "the files stay past the limit while the setup runs" [ -e "$temp/QBINST0/SETUP.EXE" ]
expect "the loader runs on" bash -c "kill -0 $LOADER_PID"
: >"$area/setup-end"
ended=$(profile_mark setup-end)
code=0
wait_loader "$HANG" || code=$?
to=$(profile_mark end)
looks=$(sed -n "$((ended + 1)),$((to - 1))p" "$PROFILE_EVENTS" | grep -cix 'CLOSE_NOWRITE,CLOSE orvane.ini' || true)
echo "the loader looked $(looks_since "$start") times in all, $looks after the setup's end"
expect "loader exit code 0" [ "$code" -eq 0 ]
expect "ended soon after the setup's end" [ "$looks" -le 60 ]
expect "TEMP is empty" [ -z "$(ls -A "$temp")" ]
