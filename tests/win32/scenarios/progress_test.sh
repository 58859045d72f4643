#!/usr/bin/env bash
# The progress window of a long extraction: a package of marker.exe and a
# file of 40 MiB (160 chunks of the copy), made with the loader built with
# the seams (loader_seamed.exe), whose progress shows from the first chunk
# (LOADER_TEST_PROGRESS_AFTER_MS=0, where the shipped loader waits a
# second) and whose copy can be held at a chosen update as on a slow disk
# (LOADER_TEST_PROGRESS_HOLD=N), so that the window is there for certain
# while the copy is under way. The window: the caption, the entry, the
# bytes and the percentage (German, as the user is), the bar, Abbrechen;
# a screenshot is kept. Abbrechen ends the run as a cancel does: exit
# code 4, no message box, the setup program never started, nothing left
# in TEMP. So does a close of the window. Without a hold the run goes
# through, the window gone once the copy is over.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/progress-src"
at_exit 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true; rm -rf "$src" "$area/PACKAGE.EXE"'
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
head -c $((40 * 1024 * 1024)) /dev/zero >"$src/BIG.BIN"
env -u SOURCE_DATE_EPOCH "$INSTSET" create -o "$area/PACKAGE.EXE" --stub "$TEST_PROGRAMS/loader_seamed.exe" \
  "$src/SETUP.EXE" "$src/BIG.BIN" >/dev/null || fail "instset create"

# run NAME HOLD: the loader in the background with a TEMP of its own;
# HOLD empty for none.
run() {
  local name=$1 hold=$2
  mkdir -p "$area/$name"
  local env=("TEMP=C:\\loader-test\\$name" 'LOADER_TEST_PROGRESS_AFTER_MS=0')
  [ -n "$hold" ] && env+=("LOADER_TEST_PROGRESS_HOLD=$hold")
  in_background wine "$TEST_PROGRAMS/launch.exe" "${env[@]}" -- 'C:\loader-test\PACKAGE.EXE' \
    >"$WINE_STATE/progress-$name.log" 2>&1 </dev/null
  LOADER_PID=$BACKGROUND_PID
}

never_started_in() { ! grep -qiF "$1\\QBINST0\\SETUP.EXE" "$area/marker-started.txt" 2>/dev/null; }

# ---- held at update 40 of 160: a quarter done; Abbrechen
run cancel 40
window=$(probe --wait "$HANG" "$CAPTION" | window_with 'Abbrechen')
echo "$window"
[ -n "$window" ] || fail "no progress window"
expect "the window is the progress window" grep -q '^window ZefLoaderProgress ' <<<"$window"
read -r l t r b < <(awk '$1 == "window" { print $3, $4, $5, $6 }' <<<"$window")
screenshot progress-window.png "$l" "$t" "$r" "$b"
click $(control_centre 2 <<<"$window")
code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/progress-cancel.log"
expect "loader exit code 4 (cancelled) after Abbrechen" [ "$code" -eq 4 ]
expect "no message box after Abbrechen" [ -z "$(probe "$CAPTION")" ]
expect "the setup program never started after Abbrechen" never_started_in 'C:\loader-test\cancel'
expect "nothing left in TEMP after Abbrechen" [ -z "$(ls -A "$area/cancel")" ]

# ---- held again; the window closed from outside
run close 40
probe --wait "$HANG" "$CAPTION" | window_with 'Abbrechen' | grep -q '^window ZefLoaderProgress ' \
  || fail "no progress window to close"
expect "WM_CLOSE posted to the progress window" wine "$TEST_PROGRAMS/closer.exe" close ZefLoaderProgress
code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/progress-close.log"
expect "loader exit code 4 (cancelled) after the close" [ "$code" -eq 4 ]
expect "the setup program never started after the close" never_started_in 'C:\loader-test\close'
expect "nothing left in TEMP after the close" [ -z "$(ls -A "$area/close")" ]

# ---- no hold: the run goes through
run through ""
code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/progress-through.log"
expect "loader exit code 0 without a cancel" [ "$code" -eq 0 ]
expect "the setup program started" grep -qiF 'C:\loader-test\through\QBINST0\SETUP.EXE' "$area/marker-started.txt"
expect "no window left" [ -z "$(probe "$CAPTION")" ]
expect "nothing left in TEMP at the end" [ -z "$(ls -A "$area/through")" ]
