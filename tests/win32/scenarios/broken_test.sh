#!/usr/bin/env bash
# A broken install set under Wine: the read report comes in a real message
# box, which the test reads and dismisses; the loader then ends with exit
# code 1 (a damaged package) and nothing created. The breaks: a program
# file that carries no install set, and file entries that Windows would
# give to a device or to another file (aux.c, notes.), which the Win32 back
# end refuses. Then a setup entry that is no program: exit code 5.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
mkdir -p "$area/TEMP"

# ---- no install set at all: the loader alone
cp "$TEST_PROGRAMS/loader.exe" "$area/BARE.EXE"
start_loader "$WINE_STATE/broken1.log" "$temp_dos" 'C:\loader-test\BARE.EXE'
# The report names the loader's own file; no system error explains it:
# the second line says so in words.
expect_damaged_run "no install set" broken-report.png 'C:\loader-test\BARE.EXE' "$area/marker-started.txt"
expect "nothing created" [ -z "$(ls -A "$area/TEMP")" ]

# ---- a file entry Windows would turn into a device or another file. instset
# refuses such names for a Windows stub, so the package is made with a name
# of the same length and its header renamed in place.
rename_entry() {
  local file=$1 from=$2 to=$3
  FROM="$from" TO="$to" perl -0777 -i -pe '
    my $header = "\x00" . pack("v", length $ENV{FROM});
    my $count = () = /\Q$header$ENV{FROM}\E/g;
    die "$count headers named $ENV{FROM}\n" unless $count == 1;
    s/\Q$header$ENV{FROM}\E/$header$ENV{TO}/;' "$file" || fail "renaming the entry $from"
}

src="$WINE_STATE/broken-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
for case in 'DEVICE.EXE aux#c aux.c' 'DOTTED.EXE notes# notes.'; do
  read -r package safe name <<<"$case"
  printf 'data of %s\r\n' "$name" >"$src/$safe"
  # Without a manifest, which would record the name before the renaming.
  make_package "$area/$package" --no-manifest "$src/SETUP.EXE" "$src/$safe"
  rename_entry "$area/$package" "$safe" "$name"
  start_loader "$WINE_STATE/broken-$name.log" "$temp_dos" "C:\\loader-test\\$package"
  expect_damaged_run "$name" "broken-${package%.EXE}.png" "C:\\loader-test\\$package" "$area/marker-started.txt"
done

# ---- a setup entry that Windows cannot start (data, not a program): the
# report names it, and the loader ends with exit code 5.
printf 'plain data, not a program\r\n' >"$src/SETUP.DAT"
printf 'a\r\n' >"$src/A.TXT"
make_package "$area/NOTEXE.EXE" "$src/SETUP.DAT" "$src/A.TXT"
start_loader "$WINE_STATE/broken-notexe.log" "$temp_dos" 'C:\loader-test\NOTEXE.EXE'
box=$(probe --wait "$HANG" "$CAPTION" | window_with 'could not be executed')
[ -n "$box" ] || fail "no report that the setup program could not be executed"
echo "$box"
click $(echo "$box" | control_centre 1)
code=0
wait_loader "$HANG" || code=$?
expect "not a program: exit code 5 (the setup program could not be started)" [ "$code" -eq 5 ]
expect "not a program: nothing left behind" [ -z "$(ls -A "$area/TEMP")" ]
