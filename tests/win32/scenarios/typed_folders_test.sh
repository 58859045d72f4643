#!/usr/bin/env bash
# Folders typed at the prompt are resolved to their full path by the
# system's rules, and that path is the one the work directory and the setup
# program's command line use; a text that names no folder the loader can
# use is refused with its reason. TEMP names a missing folder, so the
# prompt opens; the loader runs in C:\loader-test\SUB. A table of texts:
# each accepted one in a run of its own (marker.exe as the setup program
# notes its command line; the loader, which then waits for a handshake that
# never comes, is ended from outside and its directory removed here), the
# refused ones one after another in one prompt.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/typed-folders-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP" "$area/SUB"
at_exit 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true'
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE"
mark="$area/marker-started.txt"
# The loader's current folder: Wine gives a program started from a Unix
# folder on drive C: that folder.
cd "$area/SUB"

dialog_block() { probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an'; }
# Types TEXT into the prompt's field (emptied first) and presses OK.
answer() {
  local dialog=$1 text=$2
  click $(echo "$dialog" | control_centre 10000)
  xdotool key --delay 20 End $(for _ in $(seq 40); do printf 'BackSpace '; done)
  xdotool type --delay 30 "$text"
  click $(echo "$dialog" | control_centre 1)
}

# typed text | the work directory's parent that the setup program's
# command line must name (case aside)
accepted=(
  '..|C:\loader-test'
  '\\.\C:\loader-test\TEMP|C:\loader-test\TEMP'
  'C:\loader-test\TEMP.|C:\loader-test\TEMP'
  'C:\loader-test\TEMP |C:\loader-test\TEMP'
  'C:/loader-test/TEMP|C:\loader-test\TEMP'
  '\\?\C:\loader-test\TEMP|C:\loader-test\TEMP'
  'C:|C:\loader-test\SUB'
)
for case in "${accepted[@]}"; do
  typed=${case%%|*}
  parent=${case#*|}
  rm -f "$mark"
  start_loader "$WINE_STATE/typed.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
  dialog=$(dialog_block)
  [ -n "$dialog" ] || fail "$typed: the prompt did not open"
  answer "$dialog" "$typed"
  box=""
  started_or_refused() {
    [ -s "$mark" ] && return 0
    box=$(probe "$CAPTION" | window_with 'could not be created\|You must specify' || true)
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" started_or_refused || fail "$typed: no start, no message, no end"
  [ -n "$box" ] && echo "$box"
  wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
  wait_loader "$HANG" || true
  started=$(tr -d '\r' <"$mark" 2>/dev/null || true)
  echo "$typed: started $started"
  expect "$typed: the setup program started as $parent\\QBINST0\\SETUP.EXE" \
    grep -qixF "\"$parent\\QBINST0\\SETUP.EXE\"" <<<"$started"
  rm -rf "$(unix_of "$parent")/QBINST0"
done

# typed text | a part of the message that refuses it
refused=(
  '\\?\C:\loader-test\TEMP.|names a device, or a name that only'
  '\\.\COM1|names a device, or a name that only'
  'COM1|names a device, or a name that only'
  'C:\loader-test\MISSING|You must specify an existing, valid directory'
)
rm -f "$mark"
start_loader "$WINE_STATE/typed-refused.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
for case in "${refused[@]}"; do
  typed=${case%%|*}
  reason=${case#*|}
  dialog=$(dialog_block)
  [ -n "$dialog" ] || fail "$typed: the prompt is gone"
  answer "$dialog" "$typed"
  box=$(probe --wait "$HANG" "$CAPTION" | window_with "$reason")
  echo "$box"
  expect "$typed: refused with \"$reason\"" [ -n "$box" ]
  click $(echo "$box" | control_centre 1)
  wait_until "$HANG" eval '[ -z "$(probe "$CAPTION" | window_with "$reason")" ]' || fail "$typed: the message stays"
done
dialog=$(dialog_block)
click $(echo "$dialog" | control_centre 2)
code=0
wait_loader "$HANG" || code=$?
expect "the refusing run ends on Abbrechen with exit code 4" [ "$code" -eq 4 ]
expect "no setup program started for a refused text" [ ! -e "$mark" ]
expect "nothing made in C:\\loader-test" [ -z "$(cd "$area" && find . -iname 'QBINST*')" ]
