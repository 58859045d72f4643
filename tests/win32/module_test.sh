#!/usr/bin/env bash
# The program file itself: the exports MAINWNDPROC @1 and GETDIRDLGPROC @2
# under the module name LOADER, imports from system DLLs only, and the
# resources LOADERDIR (exactly the template of loaderdir.h) and LOADER (a
# group of one 32 x 32 icon with 16 colours).
set -euo pipefail
source "$(dirname "$0")/../../scripts/wine-harness.sh"

exe="$TEST_PROGRAMS/loader.exe"
dump=$("${OBJDUMP:?}" -p "$exe")
echo "$dump" | sed -n '/^The Export Tables/,/^$/p;/^\[Ordinal\/Name Pointer\] Table/,/^$/p'
echo "$dump" | grep 'DLL Name:'

expect "module name LOADER" grep -q 'Name .* LOADER.exe$' <<<"$dump"
exports=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -o '\[ *[0-9]*\] [A-Z]*')
# The table shows the index into the address table: ordinal = index + 1.
expect "MAINWNDPROC is ordinal 1" grep -qE '^\[ *0\] MAINWNDPROC$' <<<"$exports"
expect "GETDIRDLGPROC is ordinal 2" grep -qE '^\[ *1\] GETDIRDLGPROC$' <<<"$exports"
expect "two exports" [ "$(wc -l <<<"$exports")" -eq 2 ]
imports=$(echo "$dump" | awk '/DLL Name:/ { print toupper($3) }' | sort)
for dll in $imports; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | MSVCRT.DLL) echo "ok: system DLL $dll" ;;
    *) fail "imports from $dll, not a system DLL" ;;
  esac
done

resources=$(wrestool -l "$exe")
echo "$resources"
expect "dialog LOADERDIR" grep -q "type=dialog .*name='LOADERDIR'\|--type=5 --name='LOADERDIR'" <<<"$resources"
expect "icon group LOADER" grep -q "type=14 --name='LOADER'" <<<"$resources"

# The dialog template, decoded from the resource.
wrestool -x --raw --type=5 --name=LOADERDIR "$exe" >"$WINE_STATE/loaderdir.res"
python3 - "$WINE_STATE/loaderdir.res" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = 0
def u16():
    global pos
    v = struct.unpack_from("<H", data, pos)[0]; pos += 2; return v
def text():
    global pos
    if struct.unpack_from("<H", data, pos)[0] == 0xFFFF:
        pos += 2; return u16()
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0: end += 2
    s = data[pos:end].decode("utf-16-le"); pos = end + 2; return s
def align():
    global pos
    pos = (pos + 3) & ~3
style, ext, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0); pos = 18
menu, cls, caption = text(), text(), text()
points = u16(); font = text()
got = [(hex(style), x, y, cx, cy, menu, cls, caption, points, font)]
for _ in range(count):
    align()
    cstyle, cext, ix, iy, icx, icy, cid = struct.unpack_from("<IIhhhhH", data, pos); pos += 18
    ccls, ctext = text(), text(); extra = u16(); pos += extra
    # A class by name or by its atom: the same control class.
    ccls = {0x80: "BUTTON", 0x81: "EDIT", 0x82: "STATIC"}.get(ccls, ccls)
    ccls = ccls.upper() if isinstance(ccls, str) else ccls
    got.append((hex(cstyle), ix, iy, icx, icy, cid, ccls, ctext, extra))
want = [
    ("0x90c800c0", 0, 0, 187, 104, "", "", "Vantrel Installation Loader", 8, "MS Sans Serif"),
    ("0x50810088", 20, 56, 145, 13, 10000, "EDIT", "", 0),
    ("0x50010001", 45, 79, 39, 14, 1, "BUTTON", "OK", 0),
    ("0x50010000", 100, 79, 40, 14, 2, "BUTTON", "Abbrechen", 0),
    ("0x50020000", 21, 11, 144, 40, 0xFFFF, "STATIC",
     "Geben Sie ein Verzeichnis an, in dem Loader ein tempor\u00e4res Unterverzeichnis erstellen kann:", 0),
]
for g, w in zip(got, want):
    print(g)
    if g != w:
        sys.exit("differs from the template: want %r" % (w,))
if len(got) != len(want):
    sys.exit("%d controls" % (len(got) - 1))
print("ok: LOADERDIR is the template, the a-umlaut stored as U+00E4")
PY

wrestool -x --type=group_icon --name=LOADER "$exe" >"$WINE_STATE/loader.ico"
icon=$(identify -format '%w %h %[colors] %z\n' "$WINE_STATE/loader.ico" 2>/dev/null | head -1)
echo "icon: $icon"
expect "one icon in the group" [ "$(identify "$WINE_STATE/loader.ico" | wc -l)" -eq 1 ]
expect "a 32 x 32 icon of 4 bits (16 colours)" [ "${icon%% *}" = 32 ] 
file "$WINE_STATE/loader.ico"
expect "16 colours" grep -q '32x32, 16 colors, 4 bits/pixel' <(file "$WINE_STATE/loader.ico")
