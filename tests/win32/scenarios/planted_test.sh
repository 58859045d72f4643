#!/usr/bin/env bash
# DLLs planted beside a package (a download folder holds whatever a web
# page put there): none of them may ever run inside the loader. A first run
# of a package without an install set (it shows its report and waits)
# gives the modules the loader's process holds; a DLL that writes a mark
# from its DllMain is then planted beside the package under each of those
# names, and under the names the loader loads only at need (the shell's,
# for an elevated start) and ones planted in the wild, and the package is
# run again: no mark. (Wine names a builtin module by the path of a file
# of its name where it found one, so the paths it shows prove nothing.)
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
dir="$area/Downloads"
mkdir -p "$dir" "$area/TEMP"
cp "$TEST_PROGRAMS/loader.exe" "$dir/PACKAGE.EXE"
mark="$area/planted-loaded.txt"

# run_package NAME: runs the package until its report is shown; prints the
# modules of its process (their paths, lower case), then dismisses the
# report and waits for the end. A run that ends without a report prints
# nothing.
run_package() {
  local name=$1 box=""
  start_loader "$WINE_STATE/planted-$name.log" 'C:\loader-test\TEMP' 'C:\loader-test\Downloads\PACKAGE.EXE'
  report_or_end() {
    box=$(probe "$CAPTION" | window_with 'While reading')
    [ -n "$box" ] || loader_ended
  }
  wait_until "$HANG" report_or_end || fail "$name: neither a report nor an end"
  if [ -n "$box" ]; then
    probe --modules "$CAPTION" | awk '$1 == "module" { sub(/^module /, ""); print tolower($0) }'
    click $(echo "$box" | control_centre 1)
  fi
  wait_loader "$HANG" >/dev/null || true
}

modules=$(run_package plain)
echo "$modules"
[ -n "$modules" ] || fail "the package without plants showed no report"
names=$(
  {
    echo "$modules" | sed 's/.*\\//' | grep '\.dll$'
    # Loaded at need: the shell and what it pulls in, CNG for the
    # manifest's hashes; and names planted in the wild.
    printf '%s.dll\n' bcrypt shell32 shlwapi shcore shell32 ole32 oleaut32 combase rpcrt4 advapi32 \
      sechost version uxtheme dwmapi comctl32 cryptbase cryptsp profapi userenv winmm \
      wininet urlmon propsys msimg32 dbghelp wsock32 ws2_32 netapi32 secur32 imm32 setupapi
  } | sort -u
)
expect "the loader's own modules were listed" grep -qx 'kernel32.dll' <<<"$names"
for name in $names; do
  cp "$TEST_PROGRAMS/planted.dll" "$dir/$name"
done
echo "planted: $(echo $names)"

modules=$(run_package planted)
echo "$modules"
if [ -e "$mark" ]; then
  tr -d '\r' <"$mark"
fi
expect "no planted DLL ran" [ ! -e "$mark" ]
expect "the package with plants beside it showed its report" [ -n "$modules" ]
