#!/usr/bin/env bash
# The program file itself: the exports MAINWNDPROC @1 and GETDIRDLGPROC @2
# under the module name LOADER, imports from known system DLLs only, and the
# resources LOADERDIR (exactly the template of loaderdir.h), LOADER (a
# group of one 32 x 32 icon with 16 colours), the application manifest and
# the version resource with the project's version (LOADER_VERSION).
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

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
    # ADVAPI32 for the work directory's access control list; like the
    # others a known DLL, which Windows takes from the system directory only.
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | MSVCRT.DLL | ADVAPI32.DLL) echo "ok: system DLL $dll" ;;
    # Any other DLL would be looked for beside the package before the
    # loader can restrict the search (the shell's is loaded at need).
    *) fail "imports from $dll, not KERNEL32, USER32, GDI32, ADVAPI32 or the C runtime" ;;
  esac
done

resources=$(wrestool -l "$exe")
echo "$resources"
expect "dialog LOADERDIR" grep -q "type=dialog .*name='LOADERDIR'\|--type=5 --name='LOADERDIR'" <<<"$resources"
expect "icon group LOADER" grep -q "type=14 --name='LOADER'" <<<"$resources"

# The dialog template, decoded from the resource.
wrestool -x --raw --type=5 --name=LOADERDIR "$exe" >"$WINE_STATE/loaderdir.res"
python3 - "$WINE_STATE/loaderdir.res" "$CAPTION" <<'PY'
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
    ("0x90c800c0", 0, 0, 187, 104, "", "", sys.argv[2], 8, "MS Sans Serif"),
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

# The application manifest, resource 1 of type 24.
expect "manifest as resource 1 of type 24" grep -q -- "--type=24 --name=1 " <<<"$resources"
wrestool -x --raw --type=24 --name=1 "$exe" >"$WINE_STATE/loader.manifest"
python3 - "$WINE_STATE/loader.manifest" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def local(tag): return tag.rsplit("}", 1)[-1]
def all_named(name): return [e for e in root.iter() if local(e.tag) == name]
def check(what, ok):
    if not ok: sys.exit("manifest: " + what)
    print("ok: manifest: " + what)
levels = all_named("requestedExecutionLevel")
check("one execution level, asInvoker without UI access",
      len(levels) == 1 and levels[0].get("level") == "asInvoker" and levels[0].get("uiAccess") == "false")
want_os = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}  # Windows 10 and 11
got_os = [e.get("Id").lower() for e in all_named("supportedOS")]
check("supported OS Windows 7 to 11: %s" % got_os, sorted(got_os) == sorted(want_os))
awareness = [e.text.replace(" ", "").split(",") for e in all_named("dpiAwareness")]
check("per-monitor DPI awareness (V2, then V1)", awareness == [["PerMonitorV2", "PerMonitor"]])
check("per-monitor DPI awareness before Windows 10", [e.text for e in all_named("dpiAware")] == ["true/pm"])
for absent in ("longPathAware", "activeCodePage"):
    check("no %s" % absent, not all_named(absent))
controls = [e.attrib for e in all_named("assemblyIdentity")
            if e.get("name") == "Microsoft.Windows.Common-Controls"]
check("common controls version 6", len(controls) == 1 and controls[0].get("version") == "6.0.0.0"
      and controls[0].get("publicKeyToken") == "6595b64144ccf1df")
PY

# The version resource, decoded: the fixed part and the strings.
expect "version resource" grep -q -- "--type=16 --name=1 " <<<"$resources"
wrestool -x --raw --type=16 --name=1 "$exe" >"$WINE_STATE/loader.version"
python3 - "$WINE_STATE/loader.version" "${LOADER_VERSION:?}" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
version = sys.argv[2]
def node(pos):
    # wLength, wValueLength, wType, the key, then the value and the children,
    # each on a 4-byte boundary.
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + 6
    while data[end:end + 2] != b"\0\0": end += 2
    key = data[pos + 6:end].decode("utf-16-le")
    value_at = (end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    children, child = [], (value_at + value_bytes + 3) & ~3
    while child < pos + length:
        children.append(node(child))
        child = (child + children[-1]["length"] + 3) & ~3
    return {"key": key, "kind": kind, "value": value, "children": children, "length": length}
def check(what, ok):
    if not ok: sys.exit("version resource: " + what)
    print("ok: version resource: " + what)
top = node(0)
check("VS_VERSION_INFO", top["key"] == "VS_VERSION_INFO")
fixed = struct.unpack("<13I", top["value"])
parts = [int(p) for p in version.split(".")] + [0] * (4 - len(version.split(".")))
packed = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
check("fixed part with its signature", fixed[0] == 0xFEEF04BD)
check("file and product version %s" % version, fixed[2:4] == packed and fixed[4:6] == packed)
check("an application for 32-bit Windows NT", fixed[8] == 0x40004 and fixed[9] == 1)
blocks = {c["key"]: c for c in top["children"]}
tables = blocks["StringFileInfo"]["children"]
check("one string table, US English in code page 1252", [t["key"].upper() for t in tables] == ["040904E4"])
strings = {s["key"]: s["value"].decode("utf-16-le").rstrip("\0") for s in tables[0]["children"]}
print(strings)
for key, want in (("FileDescription", "Telmora Install Set Loader"), ("InternalName", "LOADER"),
                  ("OriginalFilename", "LOADER"), ("ProductVersion", version), ("FileVersion", version)):
    check("%s is %r" % (key, want), strings.get(key) == want)
translation = blocks["VarFileInfo"]["children"][0]
check("translation 0x409, 1252", translation["key"] == "Translation"
      and struct.unpack("<HH", translation["value"]) == (0x409, 1252))
PY
