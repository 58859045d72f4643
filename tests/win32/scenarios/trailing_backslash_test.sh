#!/usr/bin/env bash
# A folder named with a trailing backslash, as Windows' own temporary path
# always is: TEMP=C:\loader-test\TEMP\ holds the work directory without a
# prompt, and c:\loader-test\parent\ typed at the prompt is accepted. The
# setup program (marker.exe, which notes its command line) must start from
# QBINST0 there, its path with one backslash between the folder and
# QBINST0. The loader then waits for a handshake marker.exe never gives: it
# is ended from outside, and what it extracted removed here.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/trailing-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP" "$area/PARENT"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE"
mark="$area/marker-started.txt"

# wait_start NAME: waits until the setup program started, or a window with
# NAME's text (the prompt, a message box) or the end came; WINDOW holds
# the window's block.
wait_start() {
  local text=$1
  WINDOW=""
  started_or_shown() {
    [ -s "$mark" ] && return 0
    WINDOW=$(probe "$CAPTION" | window_with "$text")
    [ -n "$WINDOW" ] || loader_ended
  }
  wait_until "$HANG" started_or_shown || fail "no start, no window, no end"
}

end_run() {
  wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
  wait_loader "$HANG" || true
  rm -rf "$area/TEMP/QBINST0" "$area/PARENT/QBINST0"
}

started_from() {
  grep -qix "\"\\?$(printf '%s' "$1" | sed 's/\\/\\\\/g')\\\\QBINST0\\\\SETUP\\.EXE\"\\?" <(tr -d '\r' <"$mark")
}

# ---- TEMP with a trailing backslash
start_loader "$WINE_STATE/trailing-temp.log" 'C:\loader-test\TEMP\' 'C:\loader-test\PACKAGE.EXE'
wait_start 'Verzeichnis an'
[ -n "$WINDOW" ] && echo "$WINDOW"
tr -d '\r' <"$mark" 2>/dev/null || true
expect "TEMP with a trailing backslash: no prompt" [ -z "$WINDOW" ]
expect "TEMP with a trailing backslash: the setup program started from QBINST0 there" \
  started_from 'C:\loader-test\TEMP'
end_run

# ---- typed at the prompt
rm -f "$mark"
start_loader "$WINE_STATE/trailing-typed.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
dialog=$(probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an')
[ -n "$dialog" ] || fail "the prompt did not open"
click $(echo "$dialog" | control_centre 10000)
xdotool key --delay 20 End $(for _ in $(seq 30); do printf 'BackSpace '; done)
xdotool type --delay 30 'c:\loader-test\parent\'
typed_text() { probe "$CAPTION" | window_with 'Verzeichnis an' | control_text 10000; }
want='C:\LOADER-TEST\PARENT\'
typed_as_wanted() { [ "$(typed_text)" = "$want" ]; }
wait_until "$HANG" typed_as_wanted || true
expect "typed: $(typed_text)" typed_as_wanted
click $(echo "$dialog" | control_centre 1)
wait_start 'You must specify'
if [ -n "$WINDOW" ]; then
  echo "$WINDOW"
  click $(echo "$WINDOW" | control_centre 1)
  dialog=$(probe "$CAPTION" | window_with 'Verzeichnis an')
  [ -n "$dialog" ] && click $(echo "$dialog" | control_centre 2)
fi
expect "typed with a trailing backslash: accepted" [ -z "$WINDOW" ]
expect "typed with a trailing backslash: the setup program started from QBINST0 there" \
  started_from 'C:\loader-test\PARENT'
end_run
