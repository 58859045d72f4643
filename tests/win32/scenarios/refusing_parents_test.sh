#!/usr/bin/env bash
# Folders where the work directory cannot be made are no folders for it.
# TEMP names an existing folder that refuses new entries (immutable, as a
# read-only mount is): the prompt asks, without a message. At the prompt
# each of these is refused with a message that names the folder and the
# reason, and the prompt stays: that folder again, and an existing folder
# whose path is 250 characters long, which leaves no room for QBINST0 and
# the set's longest name (SETUP.EXE) within the 259 characters of an
# output path. Then a sound folder takes the work directory and the setup
# program (marker.exe, which notes its command line) starts from it; the
# loader waits for a handshake marker.exe never gives and is ended from
# outside. A screenshot of the message over the prompt is kept.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/refusing-src"
rm -rf "$src" && mkdir -p "$src" "$area/RO" "$area/PARENT"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE"
mark="$area/marker-started.txt"

# The immutable folder: even root makes nothing in it. Undone at the end,
# so that the next scenario can clear the area.
chattr +i "$area/RO" || fail "chattr +i is needed for a folder that refuses new entries"
at_exit 'chattr -i "$area/RO" 2>/dev/null || true'

# C:\loader-test\ and folders of 50 characters up to 250 in all.
deep_dos='C:\loader-test'
deep_unix="$area"
while [ "${#deep_dos}" -lt 250 ]; do
  left=$((250 - ${#deep_dos} - 1))
  part=$(printf 'd%.0s' $(seq "$((left < 50 ? left : 50))"))
  deep_dos+="\\$part"
  deep_unix+="/$part"
done
mkdir -p "$deep_unix"
[ "${#deep_dos}" -eq 250 ] || fail "the deep folder has ${#deep_dos} characters"

start_loader "$WINE_STATE/refusing.log" 'C:\loader-test\RO' 'C:\loader-test\PACKAGE.EXE'
dialog=""
asked_or_shown() {
  [ -s "$mark" ] && return 0
  dialog=$(probe "$CAPTION" | awk 'NF')
  [ -n "$dialog" ] || loader_ended
}
wait_until "$HANG" asked_or_shown || fail "TEMP: no prompt, no message, no end"
echo "$dialog"
expect "TEMP refusing the work directory: the prompt asks, and nothing else shows" \
  [ "$(echo "$dialog" | grep -c '^window ')" -eq 1 -a -n "$(echo "$dialog" | window_with 'Verzeichnis an')" ]

typed_text() { probe "$CAPTION" | window_with 'Verzeichnis an' | control_text 10000; }

# answer TEXT: TEXT typed into the emptied field (every character, as the
# field upper-cases it), then OK.
answer() {
  local text=$1 want
  want=$(printf '%s' "$text" | tr '[:lower:]' '[:upper:]')
  click $(echo "$dialog" | control_centre 10000)
  xdotool key --delay 20 End shift+Home Delete
  typed_as_wanted() { [ "$(typed_text)" = "$want" ]; }
  xdotool type --delay 20 "$text"
  wait_until "$HANG" typed_as_wanted || fail "typed $(typed_text), not $want"
  click $(echo "$dialog" | control_centre 1)
}

# refused TEXT SHOT: TEXT is answered with the message that names it, and
# the prompt stays. SHOT, when given, keeps a screenshot of the message.
refused() {
  local text=$1 shot=${2:-} want box=""
  want=$(printf '%s' "$text" | tr '[:lower:]' '[:upper:]')
  answer "$text"
  message_or_start() {
    [ -s "$mark" ] && return 0
    box=$(probe "$CAPTION" | window_with 'could not be created in')
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" message_or_start || fail "$text: no message, no start, no end"
  echo "$box"
  [ -n "$box" ] || fail "$text: accepted"
  local said
  said=$(echo "$box" | awk '$1 == "control" && /could not be created in/ { sub(/^.*The temporary/, "The temporary"); print }')
  # The line breaks that keep a long folder on the screen are not its own.
  local unwrapped=${said//\\n/}
  expect "$text: the message names the folder" \
    grep -qF "could not be created in$want" <<<"$unwrapped"
  local reason=${said##*\\n}
  expect "$text: and gives a reason: $reason" [ "$reason" != "$said" -a -n "$reason" ]
  expect "$text: the message is owned by the prompt" \
    [ "$(echo "$box" | awk '$1 == "handle" { print $3 }')" = "$(echo "$dialog" | awk '$1 == "handle" { print $2 }')" ]
  # However long the folder's name, the message fits the screen (its
  # path wraps).
  read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
  read -r sw sh < <(xdotool getdisplaygeometry)
  expect "$text: the message fits the screen: $l $t $r $b on $sw x $sh" \
    [ "$l" -ge 0 -a "$t" -ge 0 -a "$r" -le "$sw" -a "$b" -le "$sh" ]
  [ -n "$shot" ] && screenshot "$shot" "$l" "$t" "$r" "$b"
  click $(echo "$box" | control_centre 1)
  box_gone() { [ -z "$(probe "$CAPTION" | window_with 'could not be created in')" ]; }
  wait_until "$HANG" box_gone || fail "$text: the message stays"
  expect "$text: the prompt stays" [ -n "$(probe "$CAPTION" | window_with 'Verzeichnis an')" ]
}

dialog=$(echo "$dialog" | window_with 'Verzeichnis an')
refused 'c:\loader-test\ro' refusing-parent-read-only.png
refused "$deep_dos" refusing-parent-no-room.png
expect "nothing made in the folders refused" \
  [ -z "$(find "$area/RO" "$deep_unix" -iname 'QBINST*')" ]

answer 'c:\loader-test\parent'
started() { [ -s "$mark" ]; }
wait_until "$HANG" started || fail "the setup program never started"
tr -d '\r' <"$mark"
expect "a sound folder then takes the work directory" \
  grep -qix '"\?C:\\LOADER-TEST\\PARENT\\QBINST0\\SETUP\.EXE"\?' <(tr -d '\r' <"$mark")
wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
wait_loader "$HANG" || true
