#!/usr/bin/env bash
# A set with compressed files under Wine: instset create --compress stores
# a text of many chunks and a tree deflated, and a file of random bytes as
# it is; loader.exe inflates them into the work directory, byte for byte,
# the setup probe runs from there, and at the end everything is removed.
# Then hostile streams in the last entry (a bomb whose recorded size is
# small, a stream cut short, a corrupt one, one longer than recorded): the
# read report says the package is damaged, nothing is left, and the setup
# program never starts. Last, instset.exe makes a compressed set itself and
# lists both sizes.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
mkdir -p "$area/TEMP"
work="$area/TEMP/QBINST0"
src="$WINE_STATE/compressed-src"
rm -rf "$src" && mkdir -p "$src/product/doc"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP_PROBE.EXE"
for i in $(seq 1 40000); do echo "line $i of the product's read-me"; done >"$src/README.TXT"
head -c 300000 /dev/urandom >"$src/NOISE.BIN"
printf 'tool\r\n%.0s' $(seq 1 200) >"$src/product/TOOL.TXT"
cp "$src/README.TXT" "$src/product/doc/COPY.TXT"
make_package "$area/PACKAGE.EXE" --compress "$src/SETUP_PROBE.EXE" "$src/README.TXT" "$src/NOISE.BIN" "$src/product"
listing=$("$INSTSET" list "$area/PACKAGE.EXE")
echo "$listing"
expect "the text is stored compressed" grep -q $'^1\tfile\tREADME.TXT\t[0-9]*\t.*\tcompressed [0-9]*$' <<<"$listing"
expect "the random bytes are stored as they are" grep -q $'^1\tfile\tNOISE.BIN\t300000\t[^\t]*$' <<<"$listing"

watch_profile
start_loader "$WINE_STATE/compressed.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
report="$area/setup-report.txt"
wait_until "$HANG" grep -q '^waiting' "$report" || fail "the setup program never came to wait"
expect "the text inflated byte for byte" cmp "$src/README.TXT" "$work/README.TXT"
expect "the random bytes as they were" cmp "$src/NOISE.BIN" "$work/NOISE.BIN"
expect "a file in a folder inflated" cmp "$src/product/TOOL.TXT" "$work/product/TOOL.TXT"
expect "a file two folders deep inflated" cmp "$src/product/doc/COPY.TXT" "$work/product/doc/COPY.TXT"
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
cat "$WINE_STATE/compressed.log"
expect "loader exit code 0" [ "$code" -eq 0 ]
expect "everything removed" [ -z "$(ls -A "$area/TEMP")" ]

# ---- hostile streams in the last entry: its data replaced, its header's
# and its manifest record's sizes set to match, the trailer and the mark
# moved after it.
# hostile FILE HOW: HOW is bomb, cut, corrupt or longer.
hostile() {
  python3 - "$1" "$2" <<'PY' || fail "making the $2 set"
import struct, sys, zlib
path, how = sys.argv[1], sys.argv[2]
b = bytearray(open(path, 'rb').read())
name = b'\x05\x00Z.TXT'
record = b.find(name)
header = b.find(name, record + 1)
assert record > 0 and header > record and b[header - 1] == 3
rsize, hsize = record + len(name), header + len(name)
data = hsize + 8
trailer = b.rfind(b'KRVSIG\0')
assert data + struct.unpack_from('<I', b, hsize)[0] == trailer
extracted = struct.unpack_from('<I', b, data)[0]
stream = bytes(b[data + 4:trailer])
if how == 'bomb':
    extracted, stream = 1000, zlib.compress(bytes(256 << 20), 9)
elif how == 'cut':
    stream = stream[:len(stream) // 2]
elif how == 'corrupt':
    mid = len(stream) // 3
    stream = stream[:mid] + bytes(x ^ 0xFF for x in stream[mid:mid + 16]) + stream[mid + 16:]
elif how == 'longer':
    extracted -= 1
out = b[:data] + struct.pack('<I', extracted) + stream + b[trailer:]
struct.pack_into('<I', out, hsize, 4 + len(stream))
struct.pack_into('<I', out, rsize, 4 + len(stream))
struct.pack_into('<I', out, rsize + 8, extracted)
open(path, 'wb').write(out)
PY
}
rm -rf "$src/product" && for i in $(seq 1 3000); do echo "line $i"; done >"$src/Z.TXT"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
for how in bomb cut corrupt longer; do
  make_package "$area/$how.EXE" --compress "$src/SETUP.EXE" "$src/Z.TXT"
  hostile "$area/$how.EXE" "$how"
  start_loader "$WINE_STATE/compressed-$how.log" "$temp_dos" "C:\\loader-test\\$how.EXE"
  expect_damaged_run "$how" "compressed-$how.png" "" "$area/marker-started.txt"
done

# ---- instset.exe compresses on Windows, lists both sizes and extracts.
exe="$TEST_PROGRAMS/instset.exe"
[ -f "$exe" ] || fail "no $exe"
rm -rf "$area/out" && mkdir -p "$area/out"
cp "$src/Z.TXT" "$area/Z.TXT"
cp "$TEST_PROGRAMS/marker.exe" "$area/SETUP.EXE"
wine "$exe" create --compress --target windows -o 'C:\loader-test\WINSET.EXE' 'C:\loader-test\SETUP.EXE' \
  'C:\loader-test\Z.TXT' </dev/null >/dev/null 2>"$WINE_STATE/compressed-exe.err" || { cat "$WINE_STATE/compressed-exe.err"; fail "instset.exe create --compress"; }
listing=$(wine "$exe" list 'C:\loader-test\WINSET.EXE' </dev/null 2>&1 | tr -d '\r')
echo "$listing"
expect "instset.exe lists the extracted and the stored size" \
  grep -q $'^1\tfile\tZ.TXT\t'"$(stat -c %s "$src/Z.TXT")"$'\t.*\tcompressed [0-9]*$' <<<"$listing"
wine "$exe" extract 'C:\loader-test\WINSET.EXE' -C 'C:\loader-test\out' </dev/null >/dev/null 2>&1 || fail "instset.exe extract"
expect "instset.exe inflates what it stored" cmp "$src/Z.TXT" "$area/out/Z.TXT"
