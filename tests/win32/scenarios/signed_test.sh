#!/usr/bin/env bash
# A signed package under Wine: loader.exe with setup_probe.exe and a data
# file, signed by osslsigncode with a leaf and an intermediate certificate
# (a chain of three made here), so that the certificate table takes the
# trailer out of the file's last 2064 bytes. The signature must verify,
# and the loader must find its set, run the setup program from the work
# directory and remove everything, with exit code 0, as unsigned.
set -euo pipefail
here=$(dirname "$0")
source "$here/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/signed-src"
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/setup_probe.exe" "$src/SETUP.EXE"
head -c 100000 /dev/urandom >"$src/DATA.BIN"
make_package "$src/PACKAGE.EXE" "$src/SETUP.EXE" "$src/DATA.BIN"

bash "$here/../../support/signing_chain.sh" "$src/chain"
osslsigncode sign -certs "$src/chain/leaf.pem" -ac "$src/chain/intermediate.pem" \
  -key "$src/chain/leaf.key" -n "Loader test" -h sha256 \
  -in "$src/PACKAGE.EXE" -out "$area/PACKAGE.EXE" >/dev/null
unsigned_size=$(stat -c %s "$src/PACKAGE.EXE")
signed_size=$(stat -c %s "$area/PACKAGE.EXE")
echo "certificate table: $((signed_size - unsigned_size)) bytes"
expect "the table is longer than 2064 bytes" [ $((signed_size - unsigned_size)) -gt 2064 ]
signature_verifies() {
  osslsigncode verify -CAfile "$src/chain/root.pem" -in "$area/PACKAGE.EXE" >"$WINE_STATE/signed-verify.txt"
}
expect "the signature verifies" signature_verifies
expect "instset verify finds the set" "$INSTSET" verify "$area/PACKAGE.EXE"

temp_dos='C:\loader-test\TEMP'
mkdir -p "$area/TEMP"
watch_profile
start_loader "$WINE_STATE/signed.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
cat "$WINE_STATE/signed.log"
report="$WINE_STATE/signed-report.txt"
tr -d '\r' <"$area/setup-report.txt" 2>/dev/null | tee "$report" || true

expect "loader exit code 0" [ "$code" -eq 0 ]
expect "setup ran from the work directory" grep -qix 'self C:\\loader-test\\TEMP\\QBINST0\\SETUP.EXE' "$report"
expect "the data file was extracted whole" grep -qix "file DATA.BIN 100000 [0-9]*" "$report"
expect "setup cleared Active" grep -q '^cleared ' "$report"
expect "work directory removed" [ ! -e "$area/TEMP/QBINST0" ]
