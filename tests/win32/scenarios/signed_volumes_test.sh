#!/usr/bin/env bash
# A signed package of several volumes under Wine whose PACKAGE.V02 is
# replaced by the V02 of another package made from other files. The
# signature covers volume 1 only, and still verifies; volume 1's manifest
# holds the SHA-256 of every file, so the loader refuses the set before the
# setup program starts, names the volume in its report and leaves nothing
# behind, and instset verify names the entry. The intact signed package
# runs as unsigned.
set -euo pipefail
here=$(dirname "$0")
source "$here/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
temp_dos='C:\loader-test\TEMP'
mkdir -p "$area/TEMP"

# Two packages of the same names and sizes: the setup program, then a data
# file that the volume size puts into PACKAGE.V02.
src="$WINE_STATE/signed-volumes-src"
rm -rf "$src" && mkdir -p "$src/ours" "$src/other"
for p in ours other; do
  cp "$TEST_PROGRAMS/setup_probe.exe" "$src/$p/SETUP.EXE"
  head -c 60000 /dev/urandom >"$src/$p/DATA.BIN"
  make_package "$src/$p/PACKAGE.EXE" --volume-size 100k "$src/$p/SETUP.EXE" "$src/$p/DATA.BIN"
  [ -e "$src/$p/PACKAGE.V02" ] || fail "no second volume in the $p package"
done

bash "$here/../../support/signing_chain.sh" "$src/chain"
osslsigncode sign -certs "$src/chain/leaf.pem" -ac "$src/chain/intermediate.pem" \
  -key "$src/chain/leaf.key" -n "Loader test" -h sha256 \
  -in "$src/ours/PACKAGE.EXE" -out "$area/PACKAGE.EXE" >/dev/null
signature_verifies() {
  osslsigncode verify -CAfile "$src/chain/root.pem" -in "$area/PACKAGE.EXE" >"$WINE_STATE/signed-volumes-verify.txt"
}

# ---- intact: verified and run
cp "$src/ours/PACKAGE.V02" "$area/PACKAGE.V02"
expect "the signature verifies" signature_verifies
verify_out=$("$INSTSET" verify "$area/PACKAGE.EXE")
echo "$verify_out"
expect "instset verify checks the manifest" grep -q ': manifest: 3 entries, all match$' <<<"$verify_out"
watch_profile
start_loader "$WINE_STATE/signed-volumes1.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
release_setup
code=0
wait_loader $((LOOK_PERIOD + HANG)) || code=$?
expect "intact: loader exit code 0" [ "$code" -eq 0 ]
expect "intact: the setup program ran" [ -e "$area/setup-report.txt" ]
expect "intact: work directory removed" [ -z "$(ls -A "$area/TEMP")" ]
rm -f "$area/setup-report.txt" "$area/go"

# ---- PACKAGE.V02 of the other package
cp "$src/other/PACKAGE.V02" "$area/PACKAGE.V02"
expect "the signature still verifies: it covers volume 1 only" signature_verifies
code=0
"$INSTSET" verify "$area/PACKAGE.EXE" 2>"$WINE_STATE/signed-volumes-verify.err" || code=$?
cat "$WINE_STATE/signed-volumes-verify.err"
expect "instset verify refuses the set" [ "$code" -eq 1 ]
expect "instset verify names the entry" grep -q '"DATA.BIN"' "$WINE_STATE/signed-volumes-verify.err"

start_loader "$WINE_STATE/signed-volumes2.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
# The report names the replaced volume.
expect_damaged_run replaced signed-volumes-report.png 'C:\loader-test\PACKAGE.V02' "$area/setup-report.txt"
