#!/usr/bin/env bash
# A broken install set under Wine: the read report comes in a real message
# box, which the test reads and dismisses; the loader then ends with exit
# code 0 and nothing created. The break: a program file that carries no
# install set.
set -euo pipefail
source "$(dirname "$0")/../../scripts/wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
mkdir -p "$area/TEMP"

# The report box: read it, keep a screenshot, press OK; prints its text.
read_and_dismiss() {
  local name=$1 box
  box=$(probe --wait "$HANG" "$CAPTION" | window_with 'While reading')
  [ -n "$box" ] || fail "no read report shown"
  echo "$box" >&2
  read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
  screenshot "$name" "$l" "$t" "$r" "$b" >&2
  echo "$box" | awk '$1 == "control" && /While reading/ { sub(/^.*While reading/, "While reading"); print }'
  click $(echo "$box" | control_centre 1)
}

# ---- no install set at all: the loader alone
cp "$TEST_PROGRAMS/loader.exe" "$area/BARE.EXE"
start_loader "$WINE_STATE/broken1.log" "$temp_dos" 'C:\loader-test\BARE.EXE'
text=$(read_and_dismiss broken-report.png)
echo "report: $text"
expect "the report names the loader's own file" \
  [ "${text%%...*}" = 'While reading C:\loader-test\BARE.EXE' ]
code=0
wait_loader "$HANG" || code=$?
expect "exit code 0 after the report" [ "$code" -eq 0 ]
expect "nothing created" [ -z "$(ls -A "$area/TEMP")" ]
