#!/usr/bin/env bash
# instset.exe on Windows: a package made from files whose names the code
# page can and cannot hold (French, Polish, Russian), listed, verified and
# extracted with their time stamps; the stub found by --target in the
# build tree and in the tree of the release zip, and a clear refusal where
# none is; a create interrupted by Ctrl-C leaves nothing behind, an
# extract so interrupted removes what it extracted; on a console the text
# shows as Unicode.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$area/src"
mkdir -p "$src" "$area/out"
exe="$TEST_PROGRAMS/instset.exe"
[ -f "$exe" ] || fail "no $exe"
# A console program: the back end's file services alone, nothing of its
# windows, so KERNEL32 and the C runtime are all it imports.
imports=$("${OBJDUMP:?}" -p "$exe" | awk '/DLL Name:/ { print toupper($3) }' | LC_ALL=C sort | tr '\n' ' ')
echo "instset.exe imports: $imports"
expect "instset.exe imports KERNEL32 and the C runtime only" [ "$imports" = "KERNEL32.DLL MSVCRT.DLL " ]
# instset.exe's messages and listings: UTF-8 bytes on a pipe, CRLF lines.
# Its standard error lands in $WINE_STATE/instset-exe.err.
instset_exe() {
  local code=0
  wine "$exe" "$@" </dev/null 2>"$WINE_STATE/instset-exe.raw" >"$WINE_STATE/instset-exe.out" || code=$?
  tr -d '\r' <"$WINE_STATE/instset-exe.raw" >"$WINE_STATE/instset-exe.err"
  tr -d '\r' <"$WINE_STATE/instset-exe.out"
  return "$code"
}
errors() { cat "$WINE_STATE/instset-exe.err"; }

cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP.EXE"
printf 'menu\r\n' >"$src/café.txt"
printf 'tortoise\r\n' >"$src/żółw.txt"
printf 'hello\r\n' >"$src/Привет.txt"
touch -d @1262304000 "$src/SETUP.EXE"
touch -d @1300000000 "$src/café.txt"
touch -d @1400000000 "$src/żółw.txt" "$src/Привет.txt"

# --- a name the code page cannot hold: a clear refusal, nothing written
code=0
instset_exe create --target windows -o 'C:\loader-test\out\REFUSED.EXE' \
  'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\Привет.txt' >/dev/null || code=$?
errors
expect "a Cyrillic name refused for Windows-1252 (exit 1)" [ "$code" -eq 1 ]
expect "the refusal names the character and the code page" \
  grep -q 'entry name "Привет.txt" holds "П" (U+041F), which code page Windows-1252 cannot hold' \
  "$WINE_STATE/instset-exe.err"
expect "nothing written for the refused set" [ -z "$(ls -A "$area/out")" ]

# --- two names that differ only in the case of letters beyond ASCII are
# one name on Windows: refused, as the system's own upper case says
code=0
instset_exe create --target windows --codepage 1250 -o 'C:\loader-test\out\REFUSED.EXE' \
  'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\żółw.txt' 'ŻÓŁW.txt=C:\loader-test\src\café.txt' \
  >/dev/null || code=$?
errors
expect "żółw.txt and ŻÓŁW.txt refused as one name (exit 1)" [ "$code" -eq 1 ]
expect "the refusal says that Windows ignores case" \
  grep -q 'ŻÓŁW.txt.*(Windows compares names without regard to case)' "$WINE_STATE/instset-exe.err"
expect "nothing written for the refused set" [ -z "$(ls -A "$area/out")" ]

# --- create with --target (the build tree's loader.exe) and with --stub
instset_exe create --target windows --codepage 1250 -o 'C:\loader-test\out\PACKAGE.EXE' \
  'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\café.txt' 'C:\loader-test\src\żółw.txt'
expect "--target windows takes the build tree's loader.exe" \
  cmp -n "$(stat -c %s "$TEST_PROGRAMS/loader.exe")" "$TEST_PROGRAMS/loader.exe" "$area/out/PACKAGE.EXE"
expect "names stored as Windows-1250 bytes" grep -qa "$(printf '\xbf\xf3\xb3w.txt')" "$area/out/PACKAGE.EXE"
instset_exe create --stub 'C:\loader-test\src\SETUP.EXE' --codepage 1251 -o 'C:\loader-test\out\RU.EXE' \
  'SETUP.EXE=C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\Привет.txt' >/dev/null
expect "--stub, a Cyrillic name stored as Windows-1251 bytes" \
  grep -qa "$(printf '\xcf\xf0\xe8\xe2\xe5\xf2.txt')" "$area/out/RU.EXE"

# --- an existing output: refused, and replaced with --force
code=0
instset_exe create --stub 'C:\loader-test\src\SETUP.EXE' -o 'C:\loader-test\out\RU.EXE' \
  'C:\loader-test\src\café.txt' >/dev/null || code=$?
expect "an existing output is refused (exit 1)" [ "$code" -eq 1 ]
expect "the refusal says to give --force" grep -q 'RU.EXE: exists (give --force to replace it)' \
  "$WINE_STATE/instset-exe.err"
cp "$area/out/RU.EXE" "$area/out/FORCED.EXE"
instset_exe create --force --stub 'C:\loader-test\src\SETUP.EXE' -o 'C:\loader-test\out\FORCED.EXE' \
  'C:\loader-test\src\café.txt' >/dev/null
expect "--force replaces it" eval "instset_exe list 'C:\\loader-test\\out\\FORCED.EXE' | grep -q \$'\\tcafé.txt\\t'"
expect "no temporary left beside it" [ -z "$(ls -A "$area/out" | grep '^\.' || true)" ]

# --- the same bytes as the host's instset makes from the same files, in
# two volumes
cp "$TEST_PROGRAMS/loader.exe" "$area/LOADER.EXE"
instset_exe create --stub 'C:\loader-test\LOADER.EXE' --codepage 1250 --mtime 1400000000 \
  --volume-size 200k -o 'C:\loader-test\out\SAME.EXE' \
  'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\café.txt' 'C:\loader-test\src\żółw.txt' >/dev/null
mkdir -p "$area/host"
"$INSTSET" create --stub "$area/LOADER.EXE" --codepage 1250 --mtime 1400000000 --volume-size 200k \
  -o "$area/host/SAME.EXE" "$src/SETUP.EXE" "$src/café.txt" "$src/żółw.txt" >/dev/null 2>&1
for volume in SAME.EXE SAME.V02; do
  expect "$volume as the host's instset writes it" cmp "$area/host/$volume" "$area/out/$volume"
done

# --- list and verify, as the host's instset reads the same package
listing=$(instset_exe list --codepage 1250 'C:\loader-test\out\PACKAGE.EXE')
echo "$listing"
expected=$(printf '1\tfile\tSETUP.EXE\t%s\t2010-01-01T00:00:00Z\n1\tfile\tcafé.txt\t6\t2011-03-13T07:06:40Z\n1\tfile\tżółw.txt\t10\t2014-05-13T16:53:20Z' \
  "$(stat -c %s "$src/SETUP.EXE")")
expect "list shows the names decoded, sizes and time stamps" [ "$(echo "$listing" | head -3)" = "$expected" ]
expect "the host's instset lists the same" \
  [ "$("$INSTSET" list --codepage 1250 "$area/out/PACKAGE.EXE")" = "$listing" ]
expect "verify calls it sound" eval \
  "instset_exe verify --codepage 1250 'C:\\loader-test\\out\\PACKAGE.EXE' | grep -q ': sound: 3 files'"
expect "the Cyrillic package lists in 1251" eval \
  "instset_exe list --codepage 1251 'C:\\loader-test\\out\\RU.EXE' | grep -q \$'\\tПривет.txt\\t'"

# --- on a console: the text shown as Unicode, whatever its code page
view=$(wine "$TEST_PROGRAMS/console_view.exe" "$(winepath -w "$exe" 2>/dev/null)" list --codepage 1250 \
  'C:\loader-test\out\PACKAGE.EXE' </dev/null | tr -d '\r')
echo "$view"
expect "the listing on the console shows żółw.txt" grep -q $'^1 *file *żółw.txt' <<<"$view"
view=$(wine "$TEST_PROGRAMS/console_view.exe" "$(winepath -w "$exe" 2>/dev/null)" create --target windows \
  -o 'C:\loader-test\out\REFUSED.EXE' 'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\Привет.txt' \
  </dev/null | tr -d '\r')
echo "$view"
expect "a message on the console shows Привет.txt" grep -q 'entry name "Привет.txt" holds "П" (U+041F)' <<<"$view"

# --- extract: the names as Windows names them, the time stamps kept
mkdir -p "$area/x"
instset_exe extract --codepage 1250 'C:\loader-test\out\PACKAGE.EXE' -C 'C:\loader-test\x'
for name in SETUP.EXE café.txt żółw.txt; do
  expect "extracted $name with its bytes" cmp "$src/$name" "$area/x/$name"
  expect "extracted $name with its time stamp" [ "$(stat -c %Y "$area/x/$name")" = "$(stat -c %Y "$src/$name")" ]
done

# --- --target in the release zip's tree (bin\instset.exe, lib\instset\)
tree="$area/zip/instset"
mkdir -p "$tree/bin" "$tree/lib/instset"
cp "$exe" "$tree/bin/"
code=0
wine "$tree/bin/instset.exe" create --target windows -o 'C:\loader-test\out\NOSTUB.EXE' \
  'C:\loader-test\src\SETUP.EXE' </dev/null >/dev/null 2>"$WINE_STATE/nostub.err" || code=$?
tr -d '\r' <"$WINE_STATE/nostub.err"
expect "no stub installed: exit 1" [ "$code" -eq 1 ]
expect "the refusal names where it looked" \
  grep -qF 'looked for "C:\loader-test\zip\instset\lib\instset\loader.exe"; give --stub PROGRAM' "$WINE_STATE/nostub.err"
cp "$TEST_PROGRAMS/loader.exe" "$tree/lib/instset/"
wine "$tree/bin/instset.exe" create --target windows -o 'C:\loader-test\out\ZIPPED.EXE' \
  'C:\loader-test\src\SETUP.EXE' </dev/null >/dev/null 2>&1 || fail "create --target windows from the zip's tree"
expect "--target windows takes lib\\instset\\loader.exe of the zip's tree" \
  cmp -n "$(stat -c %s "$TEST_PROGRAMS/loader.exe")" "$TEST_PROGRAMS/loader.exe" "$area/out/ZIPPED.EXE"

# --- Ctrl-C while create writes: no output, no temporary left. The
# interrupter sends it once the temporary volume has grown; should create
# finish first, the input is made larger and it tries again.
size=256
interrupted=""
for attempt in 1 2 3; do
  rm -f "$area/out/BIG.EXE" "$area/out/.BIG.EXE."*
  truncate -s "${size}M" "$src/big.bin"
  wine "$TEST_PROGRAMS/interrupter.exe" 'C:\loader-test\out' '.BIG.EXE.' -- 'C:\loader-test\zip\instset\bin\instset.exe' \
    create --target windows -o 'C:\loader-test\out\BIG.EXE' 'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\big.bin' \
    </dev/null 2>&1 | tr -d '\r' | tee "$WINE_STATE/interrupt.log"
  if grep -qx 'exit 3221225786' "$WINE_STATE/interrupt.log"; then
    interrupted=yes
    break
  fi
  grep -qx 'exit 0' "$WINE_STATE/interrupt.log" || fail "create neither interrupted nor done"
  size=$((size * 4))
done
rm -f "$src/big.bin"
expect "create ended by Ctrl-C (exit code 0xC000013A)" [ "$interrupted" = yes ]
expect "no output file left" [ ! -e "$area/out/BIG.EXE" ]
expect "no temporary volume left" [ -z "$(ls -A "$area/out" | grep '^\.BIG' || true)" ]

# --- Ctrl-C while extract writes: the files extracted so far are removed
# (the directory stays), as the interrupter sends it once the large file
# has grown.
size=256
interrupted=""
mkdir -p "$area/xi"
for attempt in 1 2 3; do
  rm -f "$area/out/BIGSET.EXE" "$area/xi/"*
  truncate -s "${size}M" "$src/big.bin"
  instset_exe create --target windows -o 'C:\loader-test\out\BIGSET.EXE' \
    'C:\loader-test\src\SETUP.EXE' 'C:\loader-test\src\big.bin' >/dev/null || fail "create BIGSET.EXE"
  rm -f "$src/big.bin"
  wine "$TEST_PROGRAMS/interrupter.exe" 'C:\loader-test\xi' 'big.bin' -- "$(winepath -w "$exe" 2>/dev/null)" \
    extract 'C:\loader-test\out\BIGSET.EXE' -C 'C:\loader-test\xi' \
    </dev/null 2>&1 | tr -d '\r' | tee "$WINE_STATE/interrupt-extract.log"
  if grep -qx 'exit 3221225786' "$WINE_STATE/interrupt-extract.log"; then
    interrupted=yes
    break
  fi
  grep -qx 'exit 0' "$WINE_STATE/interrupt-extract.log" || fail "extract neither interrupted nor done"
  size=$((size * 4))
done
rm -f "$area/out/BIGSET.EXE"
expect "extract ended by Ctrl-C (exit code 0xC000013A)" [ "$interrupted" = yes ]
expect "extract says so" grep -q 'interrupted (Ctrl-C); the files extracted are removed' "$WINE_STATE/interrupt-extract.log"
expect "the directory stays" [ -d "$area/xi" ]
expect "the files extracted are removed" [ -z "$(ls -A "$area/xi")" ]
