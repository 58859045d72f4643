#!/usr/bin/env bash
# Packages in folders whose names the ANSI code page (1252) cannot hold:
# "Загрузки", and "Łódź" beside a folder "Lódz" (its look-alike in 1252)
# that holds another package. Each package must run its own setup program
# (marker.exe, under a name of its own, which notes its command line);
# the look-alike's never. The loader then waits for the setup program's
# handshake, which marker.exe never gives: it is ended from outside, and
# what it extracted removed here. A report instead of a start is kept as a
# screenshot and fails the case. Where no short path fits either, the
# report names the folder in its own letters. A package saved without an
# extension (NOEXT) runs as itself, never as NOEXT.EXE beside it.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/folder-names-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
cp "$TEST_PROGRAMS/marker.exe" "$src/OTHER.EXE"
mark="$area/marker-started.txt"

# The look-alike's package, whose setup program must never start.
mkdir -p "$area/Lódz"
make_package "$area/Lódz/MULTI.EXE" "$src/OTHER.EXE"

for case in 'Łódź lodz' 'Загрузки zagruzki'; do
  read -r folder shot <<<"$case"
  mkdir -p "$area/$folder"
  make_package "$area/$folder/MULTI.EXE" "$src/SETUP.EXE"
  rm -f "$mark"
  start_loader "$WINE_STATE/folder-names.log" 'C:\loader-test\TEMP' "C:\\loader-test\\$folder\\MULTI.EXE"
  box=""
  started_or_reported() {
    [ -s "$mark" ] && return 0
    box=$(probe "$CAPTION" | grep -v '^window .* HIDDEN' | awk 'NF')
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" started_or_reported || fail "$folder: no start, no report, no end"
  if [ -n "$box" ] && [ ! -s "$mark" ]; then
    echo "$box"
    read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6; exit }')
    screenshot "folder-names-$shot.png" "$l" "$t" "$r" "$b"
    click $(echo "$box" | control_centre 1) || true
  elif [ -s "$mark" ]; then
    wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
  fi
  wait_loader "$HANG" || true
  cat "$WINE_STATE/folder-names.log"
  started=$(tr -d '\r' <"$mark" 2>/dev/null || true)
  echo "started: $started"
  expect "$folder: the look-alike's setup program never started" \
    [ -z "$(grep -i 'OTHER\.EXE' <<<"$started" || true)" ]
  expect "$folder: the package's own setup program started" \
    grep -qix '"\?C:\\loader-test\\TEMP\\QBINST0\\SETUP\.EXE"\?' <<<"$started"
  rm -rf "$area/TEMP/QBINST0"
done

# A package so deep below such folders that even the short form of its
# path does not fit 260 characters cannot run there: the report says so
# and names the folder as the user knows it (through the wide API: the
# letters, not '?'), as far as the report's 255 characters go.
deep_dos='C:\loader-test\Загрузки'
deep_unix="$area/Загрузки"
for _ in $(seq 60); do deep_dos+='\ł'; deep_unix+='/ł'; done
mkdir -p "$deep_unix"
make_package "$deep_unix/MULTI.EXE" "$src/SETUP.EXE"
rm -f "$mark"
start_loader "$WINE_STATE/folder-names-deep.log" 'C:\loader-test\TEMP' "$deep_dos\MULTI.EXE"
box=""
reported_or_started() {
  [ -s "$mark" ] && return 0
  box=$(probe --utf8 "$CAPTION" | window_with 'cannot run from where it is')
  [ -n "$box" ] || loader_ended
}
wait_until "$HANG" reported_or_started || fail "deep: no report, no start, no end"
echo "$box"
expect "deep: the setup program never started" [ ! -s "$mark" ]
said=$(echo "$box" | awk '$1 == "control" && /cannot run from/ { sub(/^.*This installation/, "This installation"); print }')
expect "deep: the report names the folder in its own letters" \
  grep -qF 'Move it to another folder.\nC:\loader-test\Загрузки\ł\ł\ł' <<<"$said"
expect "deep: and no letter of it as '?'" [ -z "$(grep -F '?' <<<"$said" || true)" ]
read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
screenshot folder-names-unreadable-report.png "$l" "$t" "$r" "$b"
click $(echo "$box" | control_centre 1)
code=0
wait_loader "$HANG" || code=$?
expect "deep: the run ends after the report, exit code 1 (the package cannot be read)" [ "$code" -eq 1 ]

started_or_shown() {
  [ -s "$mark" ] && return 0
  box=$(probe "$CAPTION" | awk 'NF')
  [ -n "$box" ] || loader_ended
}

# TEMP naming such a folder is taken in its short form (Wine makes one):
# the work directory is made in that folder, never in the look-alike.
make_package "$area/PLAIN.EXE" "$src/SETUP.EXE"
rm -f "$mark"
start_loader "$WINE_STATE/folder-names-temp.log" 'C:\loader-test\Łódź' 'C:\loader-test\PLAIN.EXE'
box=""
wait_until "$HANG" started_or_shown || fail "TEMP: no start, no window, no end"
[ -n "$box" ] && echo "$box"
made=no
[ -d "$area/Łódź/QBINST0" ] && made=yes
wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
wait_loader "$HANG" || true
started=$(tr -d '\r' <"$mark" 2>/dev/null || true)
echo "started: $started"
expect "TEMP: the setup program started from its short form" \
  grep -qix '"C:\\[^\\?]*\\[^\\?]*~[^\\?]*\\QBINST0\\SETUP\.EXE"' <<<"$started"
expect "TEMP: the work directory made in Łódź" [ "$made" = yes ]
expect "TEMP: nothing made in the look-alike" [ ! -e "$area/Lódz/QBINST0" ]
rm -rf "$area/Łódź/QBINST0"

# A package saved without an extension opens the file it was started
# from, not NOEXT.EXE (which lies beside it, as the look-alike's).
cp "$area/PLAIN.EXE" "$area/NOEXT"
cp "$area/Lódz/MULTI.EXE" "$area/NOEXT.EXE"
rm -f "$mark"
start_loader "$WINE_STATE/folder-names-noext.log" 'C:\loader-test\TEMP' 'C:\loader-test\NOEXT'
box=""
wait_until "$HANG" started_or_shown || fail "NOEXT: no start, no window, no end"
[ -n "$box" ] && echo "$box"
wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
wait_loader "$HANG" || true
started=$(tr -d '\r' <"$mark" 2>/dev/null || true)
echo "started: $started"
expect "NOEXT: its own setup program started" \
  grep -qix '"\?C:\\loader-test\\TEMP\\QBINST0\\SETUP\.EXE"\?' <<<"$started"
expect "NOEXT: never the one of NOEXT.EXE" [ -z "$(grep -i 'OTHER\.EXE' <<<"$started" || true)" ]
rm -rf "$area/TEMP/QBINST0"
