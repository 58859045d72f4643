#!/usr/bin/env bash
# A work-directory name is taken when anything is there, a link that leads
# nowhere included: with a link at TEMP\QBINST0 that leads nowhere (to a
# missing name, into a missing folder, to itself) the loader takes
# QBINST1, and the link stays as it was. The setup program (marker.exe,
# which notes its command line) must start from QBINST1; the loader then
# waits for a handshake marker.exe never gives, and is ended from outside.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/taken-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE"
mark="$area/marker-started.txt"
for case in "missing|$area/GONE" "in-a-missing-folder|$area/GONE/DEEPER" "itself|QBINST0"; do
  what=${case%%|*}
  target=${case#*|}
  rm -f "$mark"
  ln -s "$target" "$area/TEMP/QBINST0"

  start_loader "$WINE_STATE/taken-$what.log" 'C:\loader-test\TEMP' 'C:\loader-test\PACKAGE.EXE'
  box=""
  started_or_shown() {
    [ -s "$mark" ] && return 0
    box=$(probe "$CAPTION" | grep -v '^window .* HIDDEN' | awk 'NF')
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" started_or_shown || fail "no start, no window, no end"
  [ -n "$box" ] && echo "$box"
  tr -d '\r' <"$mark" 2>/dev/null || true
  if [ -s "$mark" ]; then
    wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
  elif [ -n "$box" ]; then
    click $(echo "$box" | control_centre 1) || true
  fi
  wait_loader "$HANG" || true
  expect "$what: no message box" [ -z "$box" ]
  expect "$what: the setup program started from QBINST1" \
    grep -qix '"\?C:\\loader-test\\TEMP\\QBINST1\\SETUP\.EXE"\?' <(tr -d '\r' <"$mark")
  expect "$what: the link left as it was" [ "$(readlink "$area/TEMP/QBINST0")" = "$target" ]
    expect "$what: nothing made where it leads" [ ! -e "$area/GONE" ]
  rm -rf "$area/TEMP/QBINST1" "$area/TEMP/QBINST0"
done
