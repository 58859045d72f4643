#!/usr/bin/env bash
# Device names in a set, which instset refuses to write and which an
# attacker writes by hand: volume links named NUL.V02 and COM1.V02, and
# files named CONIN$ and CONOUT$. The loader takes each for a damaged
# header of the package: it reports the package itself, never opens the
# device, and starts no setup program (marker.exe, which notes that it
# ran). Each set is made sound by instset under names of the same length,
# then the name is changed in place.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/device-names-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
head -c 5000 /dev/zero >"$src/DATA.BIN"
mark="$area/marker-started.txt"

# case: the program file, the name instset writes, the name put in its place
for case in 'ABC.EXE ABC.V02 NUL.V02' 'ABCD.EXE ABCD.V02 COM1.V02' \
            'PKG1.EXE CONIXX CONIN$' 'PKG2.EXE CONOUTX CONOUT$'; do
  read -r program sound hostile <<<"$case"
  rm -rf "$area/TEMP/"* "$mark"
  if [[ $sound == *.V02 ]]; then
    make_package "$area/$program" --volume-size 400k "$src/SETUP.EXE" "$src/DATA.BIN"
  else
    make_package "$area/$program" "$src/SETUP.EXE" "$sound=$src/DATA.BIN"
  fi
  SOUND=$sound HOSTILE=$hostile perl -0777 -pi -e \
    's/\Q$ENV{SOUND}\E/$ENV{HOSTILE}/ or die "no $ENV{SOUND}\n"' "$area/$program"
  start_loader "$WINE_STATE/device-names.log" 'C:\loader-test\TEMP' "C:\\loader-test\\$program"
  box=""
  shown_or_started() {
    [ -s "$mark" ] && return 0
    box=$(probe "$CAPTION" | awk 'NF')
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" shown_or_started || fail "$hostile: no report, no start, no end"
  echo "$box"
  said=$(echo "$box" | awk '$1 == "control" && $2 == 65535 { sub(/^control [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ ?/, ""); print }')
  expect "$hostile: the report names the package, as damaged" \
    [ "${said%%\\n*}" = "While reading C:\\loader-test\\$program..." ]
  expect "$hostile: the device is named nowhere" [ -z "$(grep -iF "${hostile%%.*}" <<<"$said" || true)" ]
  [ -n "$box" ] && click $(echo "$box" | control_centre 1)
  code=0
  wait_loader "$HANG" || code=$?
  expect "$hostile: no setup program started" [ ! -s "$mark" ]
  expect "$hostile: the run ends, exit code 1 (damaged)" [ "$code" -eq 1 ]
  expect "$hostile: nothing is left in TEMP" [ -z "$(ls -A "$area/TEMP")" ]
done
