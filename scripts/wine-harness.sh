# Helpers of the Windows tests, sourced by each scenario: the session's
# prefix and display, running programs under Wine, reading and pressing
# windows, screenshots.
#   WINE_STATE     the session (scripts/wine-session start)
#   TEST_PROGRAMS  build/win32/bin: loader.exe and the test programs
#   ARTIFACTS      where screenshots are kept
#   INSTSET        the host's instset
: "${WINE_STATE:?set WINE_STATE}"

export WINEPREFIX="$WINE_STATE/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installers: they would ask with a window.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -s "$WINE_STATE/display" ]; then
  export DISPLAY=":$(cat "$WINE_STATE/display")"
fi
DRIVE_C="$WINEPREFIX/drive_c"
CAPTION="Vantrel Installation Loader"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect DESCRIPTION COMMAND...: the command must succeed.
expect() {
  local what=$1
  shift
  "$@" || fail "$what"
  echo "ok: $what"
}

# A scratch area on drive C: for one scenario, C:\loader-test (the setup
# probe reports there).
fresh_test_area() {
  rm -rf "$DRIVE_C/loader-test"
  mkdir -p "$DRIVE_C/loader-test"
  mkdir -p "${ARTIFACTS:?}"
}

# make_package OUT SETUP [FILE...]: the loader with an install set, made
# by instset from host files.
make_package() {
  [ -x "${INSTSET:?}" ] || fail "no host instset at $INSTSET (build the default preset first)"
  local out=$1
  shift
  env -u SOURCE_DATE_EPOCH "$INSTSET" create -o "$out" --stub "$TEST_PROGRAMS/loader.exe" "$@" >/dev/null \
    || fail "instset create $out"
}

# start_loader LOG TEMP PROGRAM: starts PROGRAM (a DOS path) with TEMP
# set, in the background; LOADER_PID is the wine process. Its exit code
# lands in LOG as "exit N".
start_loader() {
  local log=$1 temp=$2 program=$3
  wine "$TEST_PROGRAMS/launch.exe" "TEMP=$temp" -- "$program" >"$log" 2>&1 </dev/null &
  LOADER_PID=$!
}

# wait_loader SECONDS: waits for the started loader; its exit code, or 124
# when it is still running after SECONDS.
wait_loader() {
  local seconds=$1
  for _ in $(seq $((seconds * 10))); do
    if ! kill -0 "$LOADER_PID" 2>/dev/null; then
      wait "$LOADER_PID"
      return $?
    fi
    sleep 0.1
  done
  return 124
}

# probe [--wait N|--gone N] CAPTION: win_probe.exe's view of the windows.
probe() {
  wine "$TEST_PROGRAMS/win_probe.exe" "$@" 2>/dev/null | tr -d '\r'
}

# The block of the window (from probe) that has a control whose text
# contains MARK.
window_with() {
  local mark=$1
  awk -v mark="$mark" '
    /^window / { if (hit) exit; block = "" }
    { block = block $0 "\n"; if ($1 == "control" && index($0, mark) > 0) hit = 1 }
    END { if (hit) printf "%s", block }'
}

# The centre "X Y" of control ID in a window block.
control_centre() {
  local id=$1
  awk -v id="$id" '$1 == "control" && $2 == id { printf "%d %d\n", ($4 + $6) / 2, ($5 + $7) / 2; exit }'
}

# The text of control ID in a window block.
control_text() {
  local id=$1
  awk -v id="$id" '$1 == "control" && $2 == id { sub(/^control [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ ?/, ""); print; exit }'
}

# click X Y: a mouse click on the display (reliable where a key sent to a
# message box can leave its key-up to the dialog beneath).
click() {
  xdotool mousemove --sync "$1" "$2" click 1
  sleep 0.3
}

# screenshot NAME LEFT TOP RIGHT BOTTOM: the screen's area, kept in ARTIFACTS.
screenshot() {
  local name=$1 l=$2 t=$3 r=$4 b=$5
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$ARTIFACTS/$name" \
    || fail "screenshot $name"
  echo "kept $ARTIFACTS/$name"
}

# The Unix path of a work directory's parent on drive C:.
unix_of() {
  winepath -u "$1" 2>/dev/null | tr -d '\r'
}
