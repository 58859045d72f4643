#!/usr/bin/env bash
# The work directory's own permissions: a package whose setup program
# (acl_probe.exe) reads back, with GetSecurityInfo, the access control
# lists of the work directory and of the files extracted into it. The
# loader makes the directory with a protected list of its own (the user,
# SYSTEM and the Administrators; backend_check.cpp pins the descriptor it
# passes). Wine keeps no list: it turns the one given into the Unix
# permission bits of the directory and reads a list back from those bits.
# So what can be seen here is that nobody but the user gets in: the list
# read back has no entry for everyone, as the parent's has, and the
# directory's bits give others nothing. The probe gives no handshake: once it has
# reported, the loader is ended from outside and its directory removed here.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/private-workdir-src"
rm -rf "$src" && mkdir -p "$src" "$area/TEMP"
at_exit 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true'
cp "$TEST_PROGRAMS/acl_probe.exe" "$src/SETUP.EXE"
printf 'data\r\n' >"$src/DATA.TXT"
make_package "$area/PACKAGE.EXE" "$src/SETUP.EXE" "$src/DATA.TXT"

report="$area/acl-report.txt"
start_loader "$WINE_STATE/private-workdir.log" 'C:\loader-test\TEMP' 'C:\loader-test\PACKAGE.EXE'
wait_until "$HANG" eval '[ -s "$report" ] || loader_ended' || fail "the probe never reported"
wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 </dev/null || true
wait_loader "$HANG" || true
cat "$WINE_STATE/private-workdir.log"
tr -d '\r' <"$report" | tee "$WINE_STATE/acl-report.txt"
report="$WINE_STATE/acl-report.txt"
work_bits=$(stat -c %a "$area/TEMP/QBINST0")
parent_bits=$(stat -c %a "$area/TEMP")
rm -rf "$area/TEMP/QBINST0"

expect "the probe reported to the end" grep -qx done "$report"
user=$(awk '$1 == "user" { print $2 }' "$report")
expect "the user's SID is known ($user)" grep -q '^S-1-5-' <<<"$user"
aces_of() { grep "^ace $1 " "$report" || true; }
expect "the work directory lets the user in with full access, passed on" \
  grep -qx "ace \. ALLOW $user 001f01ff 03" "$report"
expect "the work directory lets in nobody else (no entry for everyone, S-1-1-0)" \
  [ -z "$(aces_of . | grep -v -e " $user " -e ' S-1-5-18 ' -e ' S-1-5-32-544 ')" ]
expect "the work directory's bits give others nothing ($work_bits; its parent's $parent_bits)" \
  [ "${work_bits: -1}" = 0 ]
expect "while its parent's let others in" [ "${parent_bits: -1}" != 0 ]
for file in SETUP.EXE DATA.TXT; do
  expect "$file was read back" grep -q "^object $file " "$report"
done
