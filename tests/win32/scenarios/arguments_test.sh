#!/usr/bin/env bash
# What the caller writes after the package's name reaches the setup
# program, verbatim, after the setup program's own quoted path:
#   args     a probe as the setup program records its command line and the
#            arguments CommandLineToArgvW finds in it: blanks, quotes,
#            backslashes, an empty argument, characters the ANSI code page
#            lacks, blanks kept as they were;
#   silent   an NSIS installer with pages, PRODUCT.EXE /S: it installs
#            without a window, the loader ends with 0;
#   folder   /S /D=C:\Program Files\Demo Other: NSIS takes the rest of the
#            command line, blanks and all, as its folder;
#   restart  /S /RESTART: the installer ends with 3010, and so does the
#            package as GetExitCodeProcess (start /wait) sees it;
#   shown    no /S: the installer shows its window (which /S kept away);
#            its Cancel ends it and nothing is installed.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
temp="$area/TEMP"
product="$DRIVE_C/Program Files/DemoProduct"
other="$DRIVE_C/Program Files/Demo Other"

# package SETUP: PRODUCT.EXE with SETUP as INSTALL.EXE and the product's files.
package() {
  SRC="$WINE_STATE/arguments-src"
  rm -rf "$SRC" && mkdir -p "$SRC"
  cp "$TEST_PROGRAMS/$1" "$SRC/INSTALL.EXE"
  printf 'Demo product\r\n' >"$SRC/README.TXT"
  head -c 100000 /dev/urandom >"$SRC/DATA.BIN"
  rm -f "$area/PRODUCT.EXE"
  make_package "$area/PRODUCT.EXE" "$SRC/INSTALL.EXE" "$SRC/README.TXT" "$SRC/DATA.BIN"
}

# begin STORY [TAIL]: a fresh TEMP, no product, no reports; then the
# package with TAIL as the rest of its command line.
begin() {
  local story=$1
  shift
  rm -rf "$temp" "$product" "$other" "$area/installer-ended.txt" "$area/args-report.txt"
  mkdir -p "$temp"
  LOG="$WINE_STATE/arguments-$story.log"
  in_background wine "$TEST_PROGRAMS/launch.exe" "TEMP=$temp_dos" -- 'C:\loader-test\PRODUCT.EXE' "$@" \
    >"$LOG" 2>&1 </dev/null
  LOADER_PID=$BACKGROUND_PID
}

# finish STORY: waits for the package's end (the setup ends at once, so
# within two looks); CODE is its exit code as launch.exe saw it.
finish() {
  local story=$1
  wait_loader "$((2 * LOOK_PERIOD + HANG))" || true
  loader_ended || fail "$story: the package did not end"
  CODE=$(tr -d '\r' <"$LOG" | sed -n 's/^exit //p')
  expect "$story: TEMP is empty" [ -z "$(ls -A "$temp")" ]
}

# args TAIL [ARG...]: the probe gets TAIL verbatim, and CommandLineToArgvW
# finds exactly the ARGs in it.
args_story() {
  local tail=$1
  shift
  if [ -n "$tail" ]; then begin args "$tail"; else begin args; fi
  finish args
  local report="$area/args-report.txt"
  expect "args [$tail]: exit code 0" [ "$CODE" = 0 ]
  expect "args [$tail]: the probe reported" [ -e "$report" ]
  local raw
  raw=$(tr -d '\r' <"$report" | sed -n 's/^raw //p')
  # (the loader upper-cases TEMP)
  local want='"C:\LOADER-TEST\TEMP\QBINST0\INSTALL.EXE"'
  [ -z "$tail" ] || want="$want $tail"
  [ "$raw" = "$want" ] || echo "command line: [$raw], wanted [$want]"
  expect "args [$tail]: the command line is the path and the tail as given" [ "$raw" = "$want" ]
  local got expected=""
  got=$(tr -d '\r' <"$report" | grep -v '^raw ')
  for a in "$@"; do expected+="arg $a"$'\n'; done
  expected+="end"
  [ "$got" = "$expected" ] || printf 'arguments:\n%s\nwanted:\n%s\n' "$got" "$expected"
  expect "args [$tail]: the arguments as CommandLineToArgvW parses them" [ "$got" = "$expected" ]
}

package args_probe.exe
args_story ''
args_story 'a "b c" ""' 'a' 'b c' ''
args_story '"say \"hi\"" C:\dir\ "end\\" x\\\"y' 'say "hi"' 'C:\dir\' 'end\' 'x\"y'
args_story 'Ünïcödé "Łódź Straße"' 'Ünïcödé' 'Łódź Straße'
args_story '/S   /D=C:\Program Files\Demo' '/S' '/D=C:\Program' 'Files\Demo'

package switches_installer.exe
ended_with() { tr -d '\r' <"$area/installer-ended.txt" | grep -qxF "$1"; }

begin silent /S
finish silent
expect "silent: exit code 0" [ "$CODE" = 0 ]
expect "silent: the installer ran silently" ended_with silent
expect "silent: the product is installed" cmp -s "$SRC/DATA.BIN" "$product/DATA.BIN"
expect "silent: README installed" cmp -s "$SRC/README.TXT" "$product/README.TXT"

begin folder '/S /D=C:\Program Files\Demo Other'
finish folder
expect "folder: exit code 0" [ "$CODE" = 0 ]
expect "folder: the installer took the folder with its blanks" ended_with 'dir C:\Program Files\Demo Other'
expect "folder: the product is installed there" cmp -s "$SRC/DATA.BIN" "$other/DATA.BIN"
expect "folder: nothing in the default folder" [ ! -e "$product" ]

begin restart '/S /RESTART'
finish restart
expect "restart: the product is installed" cmp -s "$SRC/DATA.BIN" "$product/DATA.BIN"
expect "restart: the package ends with the installer's 3010 (it ended with $CODE)" [ "$CODE" = 3010 ]

# Without /S the installer's window comes, on its directory page (its
# caption names the page after the installer's own).
installer_shown() { xdotool search --onlyvisible --name '^DemoSwitches Setup' >/dev/null 2>&1; }
begin shown
wait_until "$HANG" installer_shown || fail "shown: the installer's window never came"
title=$(xdotool getwindowname "$(xdotool search --onlyvisible --name '^DemoSwitches Setup' | head -1)")
window=$(probe "$title")
expect "shown: the installer's window is shown" grep -q '^window .* VISIBLE ' <<<"$window"
cancel=$(control_centre 2 <<<"$window")
[ -n "$cancel" ] || fail "shown: no Cancel button"
# shellcheck disable=SC2086
click $cancel
finish shown
expect "shown: cancelled, nothing installed" [ ! -e "$product/DATA.BIN" ]
expect "shown: the installer never came to its end" [ ! -e "$area/installer-ended.txt" ]
expect "shown: the package ends with the installer's own status (it ended with $CODE)" [ "$CODE" != 0 ]
