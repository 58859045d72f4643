#!/usr/bin/env bash
# The directory prompt LOADERDIR under Wine, driven with xdotool: TEMP names
# a missing directory, so the prompt opens with the Windows directory in
# its edit field. An emptied field brings "You must specify an existing,
# valid directory" and the dialog stays; a valid directory continues the
# run; in a second run Abbrechen ends it with no message and nothing
# created; a second copy started meanwhile says that another installation
# is still running, and ends. The dialog's controls are common controls
# version 6, as the manifest asks. The German user gets the German
# resource; an English user (the C locale) the English one. Screenshots of
# the dialogs and the message boxes are kept.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/prompt-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP_PROBE.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP_PROBE.EXE"
mkdir -p "$area/PARENT"
before=$(cd "$DRIVE_C" && find . -iname 'QBINST*' | wc -l)

# The dialog: its window and controls as the dialog manager made them.
dialog_block() { probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an'; }

# ---- first run: an empty field, then a valid directory
watch_profile
start_loader "$WINE_STATE/prompt1.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
dialog=$(dialog_block)
echo "$dialog"
[ -n "$dialog" ] || fail "the prompt did not open"
expect "edit field holds the Windows directory" \
  [ "$(echo "$dialog" | control_text 10000)" = 'C:\WINDOWS' ]
static=$(echo "$dialog" | control_text 65535)
expect "static text with the a-umlaut (byte 0xE4)" \
  [ "$static" = "Geben Sie ein Verzeichnis an, in dem Loader ein tempor$(printf '\xe4')res Unterverzeichnis erstellen kann:" ]
read -r l t r b < <(echo "$dialog" | awk '$1 == "window" { print $3, $4, $5, $6 }')
screenshot prompt-dialog.png "$l" "$t" "$r" "$b"
# The manifest asks for common controls version 6: the dialog's controls
# come from the side-by-side comctl32, not from the one in system32.
modules=$(probe --modules "$CAPTION")
expect "common controls version 6 loaded for the dialog" \
  grep -qiE '\\winsxs\\[^\\]*common-controls_[^\\]*_6\.0\.[^\\]*\\comctl32\.dll$' <<<"$modules"

# A second copy started while this one asks says that another installation
# is still running and ends once that is dismissed, touching nothing.
first_pid=$LOADER_PID
start_loader "$WINE_STATE/prompt-second.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
box=""
second_box_shown() {  # the prompt is there already: wait for the box itself
  box=$(probe "$CAPTION" | window_with 'Another installation')
  [ -n "$box" ]
}
wait_until "$HANG" second_box_shown || true
echo "$box"
[ -n "$box" ] || fail "the second copy showed no message"
expect "the second copy's message" \
  [ "$(echo "$box" | awk '$1 == "control" && /Another installation/ { sub(/^.*Another installation/, "Another installation"); print }')" = \
    'Another installation is still running.\nFinish it, or end the installation program\nyou started before this one, then try again.' ]
read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
screenshot second-instance.png "$l" "$t" "$r" "$b"
click $(echo "$box" | control_centre 1)
code=0
wait_loader "$HANG" || code=$?
expect "then the second copy ends with exit code 6 (another installation)" [ "$code" -eq 6 ]
expect "and opens no second prompt" [ "$(probe "$CAPTION" | grep -c '^window ')" -eq 1 ]
LOADER_PID=$first_pid

# Empty the field with keystrokes and press OK.
click $(echo "$dialog" | control_centre 10000)
xdotool key --delay 20 End $(for _ in $(seq 30); do printf 'BackSpace '; done)
click $(echo "$dialog" | control_centre 1)
box=$(probe --wait "$HANG" "$CAPTION" | window_with 'You must specify')
echo "$box"
expect "the invalid-directory message box shows" \
  [ "$(echo "$box" | awk '$1 == "control" && /You must specify/ { sub(/^.*You must/, "You must"); print }')" = 'You must specify an existing, valid directory' ]
read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
screenshot invalid-directory.png "$l" "$t" "$r" "$b"
click $(echo "$box" | control_centre 1)
box_gone() { [ -z "$(probe "$CAPTION" | window_with 'You must specify')" ]; }
wait_until "$HANG" box_gone || true
expect "the message box is gone" box_gone
dialog=$(dialog_block)
expect "the dialog stays, its field empty" [ -n "$dialog" ]
expect "field empty" [ -z "$(echo "$dialog" | control_text 10000)" ]

# A valid directory (typed in lower case; the field upper-cases it).
click $(echo "$dialog" | control_centre 10000)
xdotool type --delay 30 'c:\loader-test\parent'
typed_text() { probe "$CAPTION" | window_with 'Verzeichnis an' | control_text 10000; }
wait_until "$HANG" eval '[ "$(typed_text)" = "C:\LOADER-TEST\PARENT" ]' || true
typed=$(typed_text)
expect "typed text upper-cased: $typed" [ "$typed" = 'C:\LOADER-TEST\PARENT' ]
click $(echo "$dialog" | control_centre 1)
release_setup
expect "the setup program ran in the chosen directory" \
  grep -qi 'self C:\\LOADER-TEST\\PARENT\\QBINST0\\SETUP_PROBE.EXE' "$area/setup-report.txt"
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
expect "first run exit code 0" [ "$code" -eq 0 ]
expect "work directory removed" [ ! -e "$area/PARENT/QBINST0" ]

# ---- second run: Abbrechen
rm -f "$area/setup-report.txt"
start_loader "$WINE_STATE/prompt2.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
dialog=$(dialog_block)
[ -n "$dialog" ] || fail "the prompt did not open again"
click $(echo "$dialog" | control_centre 2)
code=0
wait_loader "$HANG" || code=$?
expect "cancelled run exit code 4" [ "$code" -eq 4 ]
expect "no message after Abbrechen" [ -z "$(probe "$CAPTION")" ]
expect "no setup program started" [ ! -e "$area/setup-report.txt" ]
expect "nothing created: no C:\\NOPE" [ ! -e "$DRIVE_C/NOPE" ] 
expect "nothing created: no work directory" [ "$(cd "$DRIVE_C" && find . -iname 'QBINST*' | wc -l)" -eq "$before" ]

# ---- third run: an English user gets the prompt's English resource
start_loader_english() { LC_ALL=C start_loader "$@"; }
start_loader_english "$WINE_STATE/prompt3.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
dialog=$(probe --wait "$HANG" "$CAPTION" | window_with 'Enter a directory')
echo "$dialog"
[ -n "$dialog" ] || fail "the English prompt did not open"
expect "English static text" \
  [ "$(echo "$dialog" | control_text 65535)" = 'Enter a directory in which Loader can create a temporary subdirectory:' ]
expect "English cancel button" [ "$(echo "$dialog" | control_text 2)" = 'Cancel' ]
expect "the edit field holds the Windows directory" [ "$(echo "$dialog" | control_text 10000)" = 'C:\WINDOWS' ]
read -r l t r b < <(echo "$dialog" | awk '$1 == "window" { print $3, $4, $5, $6 }')
screenshot prompt-dialog-english.png "$l" "$t" "$r" "$b"
click $(echo "$dialog" | control_centre 2)
code=0
wait_loader "$HANG" || code=$?
expect "English run cancelled, exit code 4" [ "$code" -eq 4 ]
expect "nothing created after Cancel" [ "$(cd "$DRIVE_C" && find . -iname 'QBINST*' | wc -l)" -eq "$before" ]
