#!/usr/bin/env bash
# The insufficient-space message shown from the prompt belongs to the
# prompt. TEMP is the root of a 1 MB drive (S:, a tmpfs) and the set needs
# 3.4 MB: the prompt asks; S:\ typed there brings the message, owned by
# the prompt, which cannot be used while it shows: a click on the
# prompt's OK meanwhile opens no second message. Once it is dismissed the
# prompt takes answers again; Abbrechen ends the run. A screenshot of the
# message over the prompt is kept.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/no-space-src"
small="$WINE_STATE/small-drive"
rm -rf "$src" && mkdir -p "$src" "$small"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
head -c 3400000 /dev/zero >"$src/DATA.BIN"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE" "$src/DATA.BIN"

mount -t tmpfs -o size=1m tmpfs "$small" || fail "a 1 MB tmpfs is needed for a drive without room"
ln -sfn "$small" "$WINEPREFIX/dosdevices/s:"
at_exit 'rm -f "$WINEPREFIX/dosdevices/s:"; umount "$small" 2>/dev/null || true'

start_loader "$WINE_STATE/no-space.log" 'S:\' 'C:\loader-test\PACKAGE.EXE'
dialog=$(probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an')
echo "$dialog"
[ -n "$dialog" ] || fail "the prompt did not open"
dialog_handle=$(echo "$dialog" | awk '$1 == "handle" { print $2 }')

click $(echo "$dialog" | control_centre 10000)
xdotool key --delay 20 End $(for _ in $(seq 30); do printf 'BackSpace '; done)
xdotool type --delay 30 's:\'
typed_text() { probe "$CAPTION" | window_with 'Verzeichnis an' | control_text 10000; }
typed_as_wanted() { [ "$(typed_text)" = 'S:\' ]; }
wait_until "$HANG" typed_as_wanted || fail "typed $(typed_text)"
click $(echo "$dialog" | control_centre 1)

box=$(probe --wait "$HANG" "$CAPTION" | window_with 'Insufficient disk space')
echo "$box"
[ -n "$box" ] || fail "no insufficient-space message"
expect "the message is owned by the prompt" \
  [ "$(echo "$box" | awk '$1 == "handle" { print $3 }')" = "$dialog_handle" ]
expect "the prompt cannot be used while it shows" \
  grep -q "^handle $dialog_handle .* DISABLED\$" <(probe "$CAPTION")
read -r bl bt br bb < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
read -r dl dt dr db < <(echo "$dialog" | awk '$1 == "window" { print $3, $4, $5, $6 }')
screenshot no-space-over-prompt.png "$((bl < dl ? bl : dl))" "$((bt < dt ? bt : dt))" \
  "$((br > dr ? br : dr))" "$((bb > db ? bb : db))"

# The prompt's OK, then the message's: the first reaches nothing (a prompt
# that took it would show a second message, which the second click closes,
# leaving the first one there).
click $(echo "$dialog" | control_centre 1)
click $(echo "$box" | control_centre 1)
no_message() { [ -z "$(probe "$CAPTION" | window_with 'Insufficient disk space')" ]; }
wait_until "$HANG" no_message || fail "a message stays: the prompt took the click while it showed"
expect "one message only, and gone" no_message
expect "the prompt takes answers again" \
  grep -q "^handle $dialog_handle .* ENABLED\$" <(probe "$CAPTION")

click $(echo "$dialog" | control_centre 2)
code=0
wait_loader "$HANG" || code=$?
expect "Abbrechen ends the run, exit code 4 (cancelled)" [ "$code" -eq 4 ]
expect "no message left behind" [ -z "$(probe "$CAPTION")" ]
