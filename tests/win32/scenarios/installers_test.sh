#!/usr/bin/env bash
# Installers as producers ship them, built with NSIS, that know nothing of
# Active nor of _ZURAD, packaged with their product's files and run by
# the loader:
#   silent   copies the product and exits: the run ends within two of the
#            loader's looks after the installer's end, the product is
#            installed, TEMP is left empty;
#   admin    the same installer asking for administrator rights;
#   second   starts SECOND.EXE from beside itself and exits: the files stay
#            while SECOND.EXE runs, and go within two looks of its end;
#   holder   a program outside the work directory, started beforehand,
#            holds one extracted file open: the files stay until it closes
#            it, and go within two looks after.
# Each wait of a story waits for the event itself; "the files stay" is
# seen over three of the loader's looks at orvane.ini (ticks).
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
temp="$area/TEMP"
product="$DRIVE_C/Program Files/DemoProduct"
watch_profile

# looks_between FROM TO: the loader's looks at orvane.ini between two lines
# of PROFILE_EVENTS.
looks_between() {
  sed -n "$(($1 + 1)),$(($2 - 1))p" "$PROFILE_EVENTS" | grep -cix 'CLOSE_NOWRITE,CLOSE orvane.ini' || true
}
# wait_looks FROM N: until the loader has looked N times since line FROM.
looked_n() { [ "$(looks_since "$1")" -ge "$2" ]; }
wait_looks() { wait_until "$((3 * LOOK_PERIOD + HANG))" looked_n "$1" "$2" || fail "the loader did not look $2 times"; }

# package STORY INSTALLER [FILE NAME]: the product's package, PRODUCT.EXE,
# with FILE as NAME beside the installer when given.
package() {
  local story=$1 installer=$2
  SRC="$WINE_STATE/installer-$story"
  rm -f "$area/PRODUCT.EXE"
  rm -rf "$SRC" && mkdir -p "$SRC"
  cp "$TEST_PROGRAMS/$installer" "$SRC/INSTALL.EXE"
  printf 'Demo product\r\n' >"$SRC/README.TXT"
  head -c 200000 /dev/urandom >"$SRC/DATA.BIN"
  local files=("$SRC/INSTALL.EXE" "$SRC/README.TXT" "$SRC/DATA.BIN")
  if [ $# -eq 4 ]; then
    cp "$3" "$SRC/$4"
    files+=("$SRC/$4")
  fi
  make_package "$area/PRODUCT.EXE" "${files[@]}"
}

# begin STORY [NAME=VALUE...]: a fresh TEMP and no product, then the loader.
begin() {
  local story=$1
  shift
  rm -rf "$temp" "$product" "$area/installer-ended.txt"
  mkdir -p "$temp"
  # A section of another program's, so that the file is there for the
  # loader's looks to be seen.
  printf '[Other]\r\nKey=Value\r\n' >"$DRIVE_C/windows/orvane.ini"
  in_background wine "$TEST_PROGRAMS/launch.exe" "TEMP=$temp_dos" "$@" -- 'C:\loader-test\PRODUCT.EXE' \
    >"$WINE_STATE/installer-$story.log" 2>&1 </dev/null
  LOADER_PID=$BACKGROUND_PID
}

installer_ended() { [ -e "$area/installer-ended.txt" ]; }

# finish STORY FROM: the loader's end after line FROM of PROFILE_EVENTS (the
# moment the last thing of the setup ended); the looks and seconds between.
finish() {
  local story=$1 from=$2 started=$3 code=0
  wait_loader "$((2 * LOOK_PERIOD + HANG))" || code=$?
  local ended
  ended=$(date +%s.%N)
  local to
  to=$(profile_mark "end-$story")
  local looks
  looks=$(looks_between "$from" "$to")
  LC_ALL=C printf '%s: the loader ended %.1f s after the setup'"'"'s last program, %s looks later\n' \
    "$story" "$(LC_ALL=C awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')" "$looks"
  expect "$story: loader exit code 0" [ "$code" -eq 0 ]
  expect "$story: ended within two looks" [ "$looks" -le 2 ]
  expect "$story: the product is installed" cmp -s "$SRC/DATA.BIN" "$product/DATA.BIN"
  expect "$story: README installed" cmp -s "$SRC/README.TXT" "$product/README.TXT"
  expect "$story: TEMP is empty" [ -z "$(ls -A "$temp")" ]
}

# The files stay: three looks of the loader's after FROM, the work
# directory still there with its files.
stays() {
  local story=$1 from=$2
  wait_looks "$from" 3
  expect "$story: the work directory stays" [ -e "$temp/QBINST0/DATA.BIN" ]
  expect "$story: the loader runs on" bash -c "kill -0 $LOADER_PID"
}

for story in silent admin; do
  package "$story" "${story}_installer.exe"
  begin "$story"
  wait_until "$HANG" installer_ended || fail "$story: the installer never ended"
  started=$(date +%s.%N)
  finish "$story" "$(profile_mark "ended-$story")" "$started"
done

story=second
package "$story" second_installer.exe "$TEST_PROGRAMS/sleeper.exe" SECOND.EXE
rm -f "$area/second-end"
begin "$story" 'SLEEPER_UNTIL=C:\loader-test\second-end'
wait_until "$HANG" installer_ended || fail "$story: the installer never ended"
stays "$story" "$(profile_mark "ended-$story")"
: >"$area/second-end"
started=$(date +%s.%N)
finish "$story" "$(profile_mark "second-end")" "$started"

story=holder
rm -f "$area/hold-this.txt" "$area/holder.txt" "$area/release"
in_background wine "$TEST_PROGRAMS/holder.exe" </dev/null >/dev/null 2>&1
holder=$BACKGROUND_PID
package "$story" silent_installer.exe
begin "$story"
wait_until "$HANG" test -e "$temp/QBINST0/DATA.BIN" || fail "$story: nothing extracted"
printf '%s\\QBINST0\\DATA.BIN\r\n' "$temp_dos" >"$area/hold-this.txt.tmp"
mv "$area/hold-this.txt.tmp" "$area/hold-this.txt"
wait_until "$HANG" grep -q holding "$area/holder.txt" 2>/dev/null || fail "$story: the holder did not open the file"
wait_until "$HANG" installer_ended || fail "$story: the installer never ended"
stays "$story" "$(profile_mark "ended-$story")"
: >"$area/release"
wait_until "$HANG" grep -q released "$area/holder.txt" || fail "$story: the holder did not close the file"
started=$(date +%s.%N)
finish "$story" "$(profile_mark "released")" "$started"
wait "$holder" || true
