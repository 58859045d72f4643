# Helpers of the Windows tests, sourced by each scenario: the session's
# prefix and display, running programs under Wine, reading and pressing
# windows, screenshots.
#   WINE_STATE     the session (tests/win32/wine-session start)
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
# The user is German unless a scenario says otherwise: Wine takes the
# interface language from the locale, which chooses among the languages
# of the prompt's resource. The locale is built once per session (no
# locale but C is installed on the test machine; localedef makes one from
# the sources of Debian's locales package).
GERMAN_LOCALES="$WINE_STATE/locales"
if [ ! -d "$GERMAN_LOCALES/de_DE.UTF-8" ]; then
  mkdir -p "$GERMAN_LOCALES"
  localedef -i de_DE -f UTF-8 "$GERMAN_LOCALES/de_DE.UTF-8.new" >/dev/null 2>&1 || true
  mv -T "$GERMAN_LOCALES/de_DE.UTF-8.new" "$GERMAN_LOCALES/de_DE.UTF-8" 2>/dev/null || true
fi
export LOCPATH="$GERMAN_LOCALES"
# (bash itself knows nothing of LOCPATH and would warn that it cannot
# take the locale; the programs it starts can.)
{ export LC_ALL=de_DE.UTF-8; } 2>/dev/null
# as_english COMMAND...: runs COMMAND for a user of the C locale, whose
# interface language is English.
as_english() { LC_ALL=C "$@"; }
CAPTION="Vantrel Installation Loader"
# How long a scenario waits for something before it calls it a hang. Every
# wait ends as soon as its event comes; this is only generous, for a loaded
# two-core machine on which Wine runs many times slower than on a quiet one.
HANG=180
# A wait that spans one of the loader's 30 s periods gets that on top.
LOOK_PERIOD=30

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails when it still has not after SECONDS.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The end of a scenario, whichever way it ends (done, fail, a failed
# command under set -e, a signal): the actions it asked for with at_exit,
# the last first, then every Wine program it started with in_background
# is ended with all that Wine started from it. A loader left running
# would hold the instance lock and fail the scenarios after this one.
EXIT_ACTIONS=()
BACKGROUND_GROUPS=()
# at_exit COMMAND: a shell command run at the scenario's end.
at_exit() { EXIT_ACTIONS+=("$1"); }
end_scenario() {
  local i group
  for ((i = ${#EXIT_ACTIONS[@]} - 1; i >= 0; i--)); do
    eval "${EXIT_ACTIONS[i]}" || true
  done
  for group in "${BACKGROUND_GROUPS[@]}"; do
    kill -KILL -- "-$group" 2>/dev/null || true
  done
}
# What the sourcing script had set for its end stays the first of them.
eval "prior_exit_trap=($(trap -p EXIT))"
[ "${#prior_exit_trap[@]}" -lt 3 ] || at_exit "${prior_exit_trap[2]}"
unset prior_exit_trap
trap end_scenario EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# in_background COMMAND...: starts COMMAND in the background (with the
# caller's redirections) as the leader of a process group of its own, in
# which Wine starts the programs it starts in turn; BACKGROUND_PID is its
# pid, which wait takes. The group ends with the scenario.
in_background() {
  setsid "$@" &
  BACKGROUND_PID=$!
  BACKGROUND_GROUPS+=("$BACKGROUND_PID")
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
  in_background wine "$TEST_PROGRAMS/launch.exe" "TEMP=$temp" -- "$program" >"$log" 2>&1 </dev/null
  LOADER_PID=$BACKGROUND_PID
}

# wait_loader SECONDS: waits for the started loader; its exit code, or 124
# when it is still running after SECONDS.
loader_ended() { ! kill -0 "$LOADER_PID" 2>/dev/null; }
wait_loader() {
  wait_until "$1" loader_ended || return 124
  wait "$LOADER_PID"
}

# watch_profile: from now on every open and close of a file in C:\windows
# is noted, in order, in PROFILE_EVENTS ("OPEN orvane.ini", "CLOSE_NOWRITE,
# CLOSE orvane.ini", ...), so that a scenario can see the loader look at
# orvane.ini. The watch ends with the scenario.
watch_profile() {
  PROFILE_EVENTS="$WINE_STATE/profile-events.$$"
  inotifywait -m -e open -e close --format '%e %f' "$DRIVE_C/windows" \
    >"$PROFILE_EVENTS" 2>"$PROFILE_EVENTS.log" </dev/null &
  local watcher=$!
  (while kill -0 $$ 2>/dev/null; do sleep 1; done; kill "$watcher"; rm -f "$DRIVE_C/windows/loader-test-mark-"*) \
    </dev/null >/dev/null 2>&1 &
  wait_until "$HANG" grep -q 'Watches established' "$PROFILE_EVENTS.log" || fail "no watch on C:\windows"
}

# profile_mark NAME: a file of ours opened in C:\windows, once the watch has
# noted it; prints the number of its line in PROFILE_EVENTS. What was noted
# before it happened before.
profile_mark() {
  local name="loader-test-mark-$1-$BASHPID"
  : >"$DRIVE_C/windows/$name"
  wait_until "$HANG" grep -qx "OPEN $name" "$PROFILE_EVENTS" || fail "the watch missed $name"
  grep -nx "OPEN $name" "$PROFILE_EVENTS" | head -1 | cut -d: -f1
}

# looks_since LINE: how often orvane.ini was opened for reading only and
# closed again after line LINE of PROFILE_EVENTS (the loader's looks, once
# the setup program has stopped reading it).
looks_since() {
  tail -n +"$(($1 + 1))" "$PROFILE_EVENTS" | grep -cix 'CLOSE_NOWRITE,CLOSE orvane.ini' || true
}
loader_looked_since() { [ "$(looks_since "$1")" -gt 0 ]; }

# looks_after_write FROM TO: the looks at orvane.ini between the first time
# it was written after line FROM and line TO of PROFILE_EVENTS.
looks_after_write() {
  sed -n "$(($1 + 1)),$(($2 - 1))p" "$PROFILE_EVENTS" | awk '
    tolower($0) == "close_write,close orvane.ini" { written = 1; next }
    written && tolower($0) == "close_nowrite,close orvane.ini" { looks++ }
    END { print looks + 0 }'
}

# release_setup: once the setup probe waits (its report says so) and the
# loader has looked at orvane.ini since, the probe goes on: it clears Active
# and ends. Needs watch_profile. GO_MARK is the mark made just before.
release_setup() {
  local report="$DRIVE_C/loader-test/setup-report.txt" mark
  wait_until "$HANG" grep -q '^waiting' "$report" || fail "the setup program never came to wait"
  mark=$(profile_mark waiting)
  wait_until "$((LOOK_PERIOD + HANG))" loader_looked_since "$mark" || fail "the loader never looked at Active"
  GO_MARK=$(profile_mark go)
  : >"$DRIVE_C/loader-test/go"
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
}

# screenshot NAME LEFT TOP RIGHT BOTTOM: the screen's area, kept in ARTIFACTS.
screenshot() {
  local name=$1 l=$2 t=$3 r=$4 b=$5
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$ARTIFACTS/$name" \
    || fail "screenshot $name"
  echo "kept $ARTIFACTS/$name"
}

# read_and_dismiss NAME: the read report (the box that says "While
# reading"), kept as screenshot NAME and dismissed with OK; prints its
# text, the lines joined by "\n".
read_and_dismiss() {
  local name=$1 box
  box=$(probe --wait "$HANG" "$CAPTION" | window_with 'While reading')
  [ -n "$box" ] || fail "no read report shown"
  echo "$box" >&2
  read -r l t r b < <(echo "$box" | awk '$1 == "window" { print $3, $4, $5, $6 }')
  screenshot "$name" "$l" "$t" "$r" "$b" >&2
  echo "$box" | awk '$1 == "control" && /While reading/ { sub(/^.*While reading/, "While reading"); print }'
  click $(echo "$box" | control_centre 1)
}

# The second line of a read report where no system error explains it.
DAMAGED_REPORT='The installation package is damaged and should be obtained again.'

# expect_damaged_run WHAT SCREENSHOT READING STARTED: the started loader
# reports the package damaged (READING, unless empty, is the file the
# report names) and, once the report is dismissed, ends with exit code 1,
# leaving nothing in C:\loader-test\TEMP, its setup program never started
# (STARTED, the file that setup program makes when it starts, is not there).
expect_damaged_run() {
  local what=$1 shot=$2 reading=$3 started=$4 text code=0
  text=$(read_and_dismiss "$shot")
  echo "$what: report: $text"
  if [ -n "$reading" ]; then
    expect "$what: the report names $reading" [ "${text%%...*}" = "While reading $reading" ]
  fi
  expect "$what: the report says the package is damaged" [ "${text#*...\\n}" = "$DAMAGED_REPORT\\n" ]
  wait_loader "$HANG" || code=$?
  expect "$what: exit code 1 (damaged) after the report" [ "$code" -eq 1 ]
  expect "$what: nothing left behind" [ -z "$(ls -A "$DRIVE_C/loader-test/TEMP")" ]
  expect "$what: the setup program never started" [ ! -e "$started" ]
}

# The Unix path of a work directory's parent on drive C:.
unix_of() {
  winepath -u "$1" 2>/dev/null | tr -d '\r'
}
