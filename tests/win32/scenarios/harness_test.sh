#!/usr/bin/env bash
# The harness's end of a scenario: a scenario that fails while its loader
# waits for the setup program (the probe, which waits to be let go) leaves
# neither of them running, and the next package runs to its end instead of
# finding another installation still running.
set -euo pipefail
harness="$(cd "$(dirname "$0")/.." && pwd)/wine-harness.sh"
source "$harness"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/harness-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP_PROBE.EXE"
make_package "$area/WAITING.EXE" "$src/SETUP_PROBE.EXE"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
make_package "$area/NEXT.EXE" "$src/SETUP.EXE"

# Unix processes of the prefix running PROGRAM (Wine names a process by
# its program's path; an ended one has no command line left).
running() {
  local c first
  for c in /proc/[0-9]*/cmdline; do
    IFS= read -r -d '' first <"$c" 2>/dev/null || continue
    case "${first^^}" in *"${1^^}") return 0 ;; esac
  done
  return 1
}

failing="$WINE_STATE/failing-scenario.sh"
cat >"$failing" <<SCENARIO
set -euo pipefail
source "$harness"
start_loader "\$WINE_STATE/harness-failing.log" 'C:\\loader-test\\TEMP' 'C:\\loader-test\\WAITING.EXE'
wait_until "\$HANG" grep -q '^waiting' "$area/setup-report.txt" 2>/dev/null || exit 2
fail "deliberately, while the setup program waits"
SCENARIO
code=0
bash "$failing" 2>&1 || code=$?
expect "the failing scenario failed with fail's exit code" [ "$code" -eq 1 ]
gone() { ! running 'WAITING.EXE' && ! running 'SETUP_PROBE.EXE'; }
expect "its loader and its setup program were ended" wait_until "$HANG" gone

start_loader "$WINE_STATE/harness-next.log" 'C:\loader-test\TEMP' 'C:\loader-test\NEXT.EXE'
refused() { [ -n "$(probe "$CAPTION" | window_with 'Another installation')" ]; }
wait_until "$((LOOK_PERIOD + HANG))" eval 'loader_ended || refused' || fail "the next loader neither ended nor was refused"
if refused; then fail "the next loader found another installation still running"; fi
echo "ok: the next loader was not refused"
code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/harness-next.log"
expect "the next package ran to its end (exit code 0)" [ "$code" -eq 0 ]
expect "its setup program ran" [ -s "$area/marker-started.txt" ]
