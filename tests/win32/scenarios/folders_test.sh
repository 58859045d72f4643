#!/usr/bin/env bash
# A set with folders under Wine: instset create walks a tree (a folder of
# folders, an empty one, one stored under a name of its own); loader.exe
# makes every folder in the work directory, the setup probe runs from
# there, and at the end every file and folder is removed. Then sets whose
# path names Windows would turn into another file or a device (a folder
# CON, a folder ending in a dot, a file COM1.EXE in a folder) or that climb
# out (a component ..), each renamed in its header and its manifest record
# alike: the report says the package is damaged, nothing is left, and the
# setup program never starts.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
mkdir -p "$area/TEMP"
work="$area/TEMP/QBINST0"
src="$WINE_STATE/folders-src"
rm -rf "$src" && mkdir -p "$src/product/BIN" "$src/product/EMPTY" "$src/product/doc" "$src/other"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP_PROBE.EXE"
printf 'tool\r\n' >"$src/product/BIN/TOOL.EXE"
printf 'readme\r\n' >"$src/product/doc/README.TXT"
printf 'other\r\n' >"$src/other/OTHER.TXT"
make_package "$area/PACKAGE.EXE" "$src/SETUP_PROBE.EXE" "$src/product" "NAMED=$src/other"

watch_profile
start_loader "$WINE_STATE/folders.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
report="$area/setup-report.txt"
wait_until "$HANG" grep -q '^waiting' "$report" || fail "the setup program never came to wait"
tree=$(cd "$work" && find . | LC_ALL=C sort)
echo "$tree"
expect "every folder and file in the work directory" [ "$tree" = ".
./NAMED
./NAMED/OTHER.TXT
./SETUP_PROBE.EXE
./product
./product/BIN
./product/BIN/TOOL.EXE
./product/EMPTY
./product/doc
./product/doc/README.TXT" ]
expect "a file's data in its folder" [ "$(cat "$work/product/BIN/TOOL.EXE")" = $'tool\r' ]
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
cat "$WINE_STATE/folders.log"
expect "loader exit code 0" [ "$code" -eq 0 ]
expect "setup ran from the work directory" grep -qi 'self C:\\loader-test\\TEMP\\QBINST0\\SETUP_PROBE.EXE' "$report"
expect "everything removed, the folders too" [ -z "$(ls -A "$area/TEMP")" ]

# ---- hostile names, in the header and the manifest record alike.
rename_everywhere() {
  local file=$1 from=$2 to=$3
  FROM="$from" TO="$to" perl -0777 -i -pe '
    my $length = pack("v", length $ENV{FROM});
    my $count = () = /\Q$length$ENV{FROM}\E/g;
    die "$count names $ENV{FROM}\n" unless $count == 2;
    s/\Q$length$ENV{FROM}\E/$length$ENV{TO}/g;' "$file" || fail "renaming $from"
}
rm -rf "$src/product" "$src/other" && mkdir -p "$src/XY/AB"
printf 'tool\r\n' >"$src/XY/AB/TOOL.EXE"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
n=0
for to in '..\AB\TOOL.EXE' 'XY\CON\TOL.EXE' 'XY\A.\TOOL.EXE' 'XY\AB\COM1.EXE'; do
  n=$((n + 1))
  make_package "$area/HOSTILE$n.EXE" "$src/SETUP.EXE" "$src/XY"
  rename_everywhere "$area/HOSTILE$n.EXE" 'XY\AB\TOOL.EXE' "$to"
  start_loader "$WINE_STATE/folders-hostile$n.log" "$temp_dos" "C:\\loader-test\\HOSTILE$n.EXE"
  expect_damaged_run "$to" "folders-hostile$n.png" "" "$area/marker-started.txt"
done

# ---- instset.exe walks a tree on Windows: a folder whose name is in the
# code page (café), its files listed under their paths, extracted into
# their folders.
exe="$TEST_PROGRAMS/instset.exe"
[ -f "$exe" ] || fail "no $exe"
rm -rf "$area/tree" "$area/out" && mkdir -p "$area/tree/café/SUB" "$area/out"
cp "$TEST_PROGRAMS/marker.exe" "$area/SETUP.EXE"
printf 'menu\r\n' >"$area/tree/café/SUB/MENU.TXT"
wine "$exe" create --target windows -o 'C:\loader-test\TREE.EXE' 'C:\loader-test\SETUP.EXE' \
  'C:\loader-test\tree\café' </dev/null >/dev/null 2>"$WINE_STATE/folders-exe.err" || { cat "$WINE_STATE/folders-exe.err"; fail "instset.exe create"; }
listing=$(wine "$exe" list 'C:\loader-test\TREE.EXE' </dev/null 2>&1 | tr -d '\r')
echo "$listing"
expect "instset.exe lists the file under its path" grep -q $'^1\tfile\tcafé\\\\SUB\\\\MENU.TXT\t6\t' <<<"$listing"
wine "$exe" extract 'C:\loader-test\TREE.EXE' -C 'C:\loader-test\out' </dev/null >/dev/null 2>&1 || fail "instset.exe extract"
expect "instset.exe extracts into the folders" [ "$(cat "$area/out/café/SUB/MENU.TXT")" = $'menu\r' ]
# The folders a user extracts are the user's as any others: they take what
# their parent passes on, not the loader's list that keeps everyone else
# out of its work directory.
rm -f "$area/acl-report.txt"
cp "$TEST_PROGRAMS/acl_probe.exe" "$area/out/café/SUB/PROBE.EXE"
wine "$area/out/café/SUB/PROBE.EXE" </dev/null >/dev/null 2>&1 || fail "the access list probe"
[ -f "$area/acl-report.txt" ] || fail "the access list probe wrote no report"
acl=$(tr -d '\r' <"$area/acl-report.txt")
echo "$acl"
user=$(sed -n 's/^user //p' <<<"$acl")
others=$(awk -v user="$user" '$1 == "ace" && $2 == "." && $3 == "ALLOW" &&
  $4 != user && $4 != "S-1-5-18" && $4 != "S-1-5-32-544"' <<<"$acl")
expect "the probe names the user it runs as" [ -n "$user" ]
expect "a folder instset.exe made lets in whom its parent lets in" [ -n "$others" ]
