#!/usr/bin/env bash
# A TEMP whose folder names the ANSI code page (1252) cannot hold:
# "Łukasz" and "用户" (user names outside the code page are common). The
# loader reads TEMP through the wide API and works in the folder's short
# (8.3) form, which Wine makes for such names: the work directory is made
# there and the setup program (marker.exe, which notes its command line) is
# started by that form, never by one with '?' for the missing letters.
# Where no short form leads to the folder (a TEMP that names a missing
# one), the prompt says why that folder cannot be used when it opens; a
# folder of such a name typed there is taken in its short form too.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/temp-names-src"
rm -rf "$src" && mkdir -p "$src"
at_exit 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true'
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE"
mark="$area/marker-started.txt"

# The setup program's command line: the short form of TEMP (Wine's for
# "loader-test" too: LOAD~XXX), the work directory below it.
short_start() {
  grep -qix '"C:\\[^\\?]*\\[^\\?]*~[^\\?]*\\TEMP\\QBINST0\\SETUP\.EXE"' <<<"$1"
}

for folder in 'Łukasz' '用户'; do
  mkdir -p "$area/$folder/Temp"
  rm -f "$mark"
  start_loader "$WINE_STATE/temp-names.log" "C:\\loader-test\\$folder\\Temp" 'C:\loader-test\PACKAGE.EXE'
  box=""
  started_or_asked() {
    [ -s "$mark" ] && return 0
    box=$(probe "$CAPTION" | grep -v '^window .* HIDDEN' | awk 'NF')
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" started_or_asked || fail "$folder: no start, no window, no end"
  [ -n "$box" ] && echo "$box"
  made=no
  [ -d "$area/$folder/Temp/QBINST0" ] && made=yes
  wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
  wait_loader "$HANG" || true
  started=$(tr -d '\r' <"$mark" 2>/dev/null || true)
  echo "$folder: started $started"
  expect "$folder: the setup program started by the short form of TEMP" short_start "$started"
  expect "$folder: the work directory made in $folder\\Temp" [ "$made" = yes ]
  rm -rf "$area/$folder/Temp/QBINST0"
done

# No short form: TEMP names a folder that is not there.
rm -f "$mark"
start_loader "$WINE_STATE/temp-names-missing.log" 'C:\loader-test\Łukasz\Missing' 'C:\loader-test\PACKAGE.EXE'
box=$(probe --wait "$HANG" "$CAPTION" | window_with 'code page')
echo "$box"
expect "the prompt says why TEMP cannot be used" \
  [ "$(echo "$box" | awk '$1 == "control" && /could not be created/ { sub(/^.*The temporary/, "The temporary"); print }')" = \
    'The temporary directory needed to hold the\ninstallation files could not be created in\nC:\LOADER-TEST\?UKASZ\MISSING\nA folder name on its path holds characters that the\nsystem'"'"'s code page cannot hold, and no short name\nleads to it.' ]
click $(echo "$box" | control_centre 1)
dialog=$(probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an')
[ -n "$dialog" ] || fail "the prompt did not open after the message"
expect "then the prompt asks, with the Windows directory" [ "$(echo "$dialog" | control_text 10000)" = 'C:\WINDOWS' ]
# The folder typed in its own letters.
click $(echo "$dialog" | control_centre 10000)
xdotool key --delay 20 End $(for _ in $(seq 30); do printf 'BackSpace '; done)
xdotool type --delay 30 'C:\loader-test\Łukasz\Temp'
click $(echo "$dialog" | control_centre 1)
wait_until "$HANG" eval '[ -s "$mark" ] || loader_ended' || fail "the typed folder started nothing"
wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
wait_loader "$HANG" || true
started=$(tr -d '\r' <"$mark" 2>/dev/null || true)
echo "typed: started $started"
expect "the typed folder is used in its short form" short_start "$started"
rm -rf "$area/Łukasz/Temp/QBINST0"
