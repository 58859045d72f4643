#!/usr/bin/env bash
# A short message box under Wine: the setup entry is no program, so the
# report is the one line "A could not be executed.", whose box
# Windows would make too narrow for the caption. The box is wide enough
# for the caption text with the icon and close button beside it. A
# screenshot of the box is kept.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
mkdir -p "$area/TEMP"
src="$WINE_STATE/short-box-src"
rm -rf "$src" && mkdir -p "$src"
printf 'not a program\r\n' >"$src/A"
make_package "$area/PACKAGE.EXE" "$src/A"

start_loader "$WINE_STATE/short-box.log" 'C:\loader-test\TEMP' 'C:\loader-test\PACKAGE.EXE'
box=$(probe --wait "$HANG" "$CAPTION" | window_with 'could not be executed')
echo "$box"
[ -n "$box" ] || fail "no report shown"
expect "the report's text" \
  [ "$(echo "$box" | awk '$1 == "control" && /could not be executed/ { sub(/^.*Static [0-9 ]* /, ""); print }')" = \
    'A could not be executed.' ]
read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
read -r caption_text beside < <(echo "$box" | awk '$1 == "caption" { print $2, $3 }')
echo "box $((r - l)) wide; caption text $caption_text, icon and close button $beside"
expect "the box holds its caption whole" [ $((r - l)) -ge $((caption_text + beside)) ]
read -r bl _ br _ < <(echo "$box" | awk '$1 == "control" && $2 == 1 { print $4, $5, $6, $7 }')
expect "the OK button lies within the box" [ "$bl" -ge "$l" -a "$br" -le "$r" ]
screenshot short-box.png "$l" "$t" "$r" "$b"
click $(echo "$box" | control_centre 1)
code=0
wait_loader "$HANG" || code=$?
expect "exit code 5 after the report (the setup program could not be started)" [ "$code" -eq 5 ]
expect "nothing left in TEMP" [ -z "$(ls -A "$area/TEMP")" ]
