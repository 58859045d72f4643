#!/usr/bin/env bash
# A WM_CLOSE from outside while the loader extracts, as taskkill without /F
# sends it: a package of marker.exe as the setup program and 300 data files
# of 256 KiB, so that extraction takes many steps. closer.exe posts WM_CLOSE
# to the hidden window (class ZefLoader) as soon as the first file appears
# in the work directory, and then looks for the last one: absent, the close
# came before extraction had ended, and the run must end cancelled (exit
# code 4, no message box, the setup program never started, the work
# directory and every file removed, its parent kept). Present, the close
# may have come too late to tell; closer.exe has ended that loader, and the
# run is tried again. Then a close while the directory prompt asks.
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

fresh_test_area
area="$DRIVE_C/loader-test"
src="$WINE_STATE/close-src"
at_exit 'wine "$TEST_PROGRAMS/closer.exe" kill ZefLoader >/dev/null 2>&1 || true; rm -rf "$src" "$area/PACKAGE.EXE"'
rm -rf "$src" && mkdir -p "$src"
cp "$TEST_PROGRAMS/marker.exe" "$src/SETUP.EXE"
files=("$src/SETUP.EXE")
for n in $(seq 300); do
  head -c 262144 /dev/zero >"$src/D$n.BIN"
  files+=("$src/D$n.BIN")
done
make_package "$area/PACKAGE.EXE" "${files[@]}"

# Each attempt has a TEMP of its own: a setup program that an inconclusive
# attempt started names that one in the marker.
never_started_in() { ! grep -qiF "$1\\QBINST0\\SETUP.EXE" "$area/marker-started.txt" 2>/dev/null; }

# closer.exe looks for the first file before the loader starts.
conclusive=""
for attempt in 1 2 3; do
  temp_dos="C:\\loader-test\\TEMP$attempt"
  temp="$area/TEMP$attempt"
  mkdir -p "$temp"
  closer_log="$WINE_STATE/closer$attempt.log"
  in_background wine "$TEST_PROGRAMS/closer.exe" close ZefLoader "$temp_dos\\QBINST0\\SETUP.EXE" \
    "$temp_dos\\QBINST0\\D300.BIN" >"$closer_log" 2>/dev/null </dev/null
  closer_pid=$BACKGROUND_PID
  wait_until "$HANG" eval 'grep -q "^waiting" "$closer_log" 2>/dev/null || ! kill -0 "$closer_pid" 2>/dev/null' || true
  start_loader "$WINE_STATE/close$attempt.log" "$temp_dos" 'C:\loader-test\PACKAGE.EXE'
  said=0
  wait "$closer_pid" || said=$?
  tr -d '\r' <"$closer_log"
  [ "$said" -eq 0 ] && { conclusive=yes; break; }
  [ "$said" -eq 3 ] || fail "closer.exe failed ($said)"
  echo "attempt $attempt: extraction may have ended before the close; again"
  wait_loader "$HANG" || true
done
[ -n "$conclusive" ] || fail "every close came after the last file had appeared"

code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/close$attempt.log"
expect "loader exit code 4 (cancelled) after the close" [ "$code" -eq 4 ]
expect "no message box" [ -z "$(probe "$CAPTION")" ]
expect "the setup program never started" never_started_in "$temp_dos"
expect "work directory and every file removed" [ ! -e "$temp/QBINST0" ]
expect "its parent kept" [ -d "$temp" ]
expect "nothing left in it" [ -z "$(ls -A "$temp")" ]

# ---- a close while the prompt asks (TEMP names a missing directory): the
# prompt's modal loop delivers it; once the user has confirmed a parent,
# the run ends cancelled without creating anything there.
mkdir -p "$area/PARENT"
start_loader "$WINE_STATE/close-prompt.log" 'C:\NOPE' 'C:\loader-test\PACKAGE.EXE'
dialog=$(probe --wait "$HANG" "$CAPTION" | window_with 'Verzeichnis an')
[ -n "$dialog" ] || fail "the prompt did not open"
expect "WM_CLOSE posted while the prompt asks" wine "$TEST_PROGRAMS/closer.exe" close ZefLoader
click $(echo "$dialog" | control_centre 10000)
xdotool key --delay 20 End $(for _ in $(seq 30); do printf 'BackSpace '; done)
xdotool type --delay 30 'c:\loader-test\parent'
click $(echo "$dialog" | control_centre 1)
code=0
wait_loader "$HANG" || code=$?
cat "$WINE_STATE/close-prompt.log"
expect "loader exit code 4 (cancelled) after the prompt" [ "$code" -eq 4 ]
expect "no message box after the prompt" [ -z "$(probe "$CAPTION")" ]
expect "the setup program never started after the prompt" never_started_in 'C:\loader-test\PARENT'
expect "the parent kept" [ -d "$area/PARENT" ]
expect "nothing created in the parent" [ -z "$(ls -A "$area/PARENT")" ]

# ---- a close, and an end of the session, that come while one long file is
# copied: a package of marker.exe and a file of 1 GiB. Once that file has
# begun to grow in the work directory, the loader's process is held
# (SIGSTOP), the request is made (closer.exe posts WM_CLOSE, or sends
# WM_QUERYENDSESSION and WM_ENDSESSION as the system does), and the process
# goes on: the request surely comes while the file is being copied, and the
# copy must stop there and the run end cancelled (no setup program, nothing
# left in TEMP).
big_src="$WINE_STATE/close-big-src"
big_size=1073741824
rm -rf "$big_src" && mkdir -p "$big_src"
cp "$TEST_PROGRAMS/marker.exe" "$big_src/SETUP.EXE"
head -c "$big_size" /dev/zero >"$big_src/BIG.BIN"
make_package "$area/BIG.EXE" "$big_src/SETUP.EXE" "$big_src/BIG.BIN"
rm -rf "$big_src"
at_exit 'rm -f "$area/BIG.EXE"; [ -z "${held:-}" ] || kill -CONT "$held" 2>/dev/null || true'

# The process (not the Wine server, which keeps the file's descriptor too)
# that has FILE open.
writer_of() {
  local fd pid
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in wineserver*) continue ;; esac
    echo "$pid"
    return 0
  done
  return 1
}

# The loader's own process: Wine names it by the program's path.
loader_process() {
  local c first
  for c in /proc/[0-9]*/cmdline; do
    IFS= read -r -d '' first <"$c" 2>/dev/null || continue
    [ "$first" = 'C:\loader-test\BIG.EXE' ] || continue
    c=${c#/proc/}
    echo "${c%%/*}"
    return 0
  done
  return 1
}

for way in close endsession; do
  temp_dos="C:\\loader-test\\BIG-$way"
  temp="$area/BIG-$way"
  mkdir -p "$temp"
  out="$(cd "$temp" && pwd -P)/QBINST0/BIG.BIN"
  start_loader "$WINE_STATE/close-$way.log" "$temp_dos" 'C:\loader-test\BIG.EXE'
  pid=""
  wait_until "$HANG" eval 'pid=$(loader_process) || loader_ended' || fail "$way: the loader never ran"
  [ -n "$pid" ] || fail "$way: the loader ended at once"
  # Held as soon as BIG.BIN has data: this wait looks without a pause.
  end=$((SECONDS + HANG))
  until [ -s "$out" ]; do
    [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null || fail "$way: BIG.BIN never grew"
  done
  kill -STOP "$pid"
  held=$pid
  expect "$way: the process held is the one that writes BIG.BIN" [ "$(writer_of "$out")" = "$held" ]
  size=$(stat -c %s "$out")
  expect "$way: the copy was under way when the loader was held ($size of $big_size bytes)" \
    [ "$size" -lt "$big_size" ]
  case $way in
    close)
      expect "$way: WM_CLOSE posted during the copy" wine "$TEST_PROGRAMS/closer.exe" close ZefLoader
      kill -CONT "$held"
      ;;
    endsession)
      in_background wine "$TEST_PROGRAMS/closer.exe" endsession ZefLoader >"$WINE_STATE/endsession.log" 2>/dev/null </dev/null
      sender=$BACKGROUND_PID
      # The query waits in the held loader's queue before it goes on.
      wait_until "$HANG" eval 'grep -q "^queued" "$WINE_STATE/endsession.log" || ! kill -0 "$sender" 2>/dev/null' || true
      kill -CONT "$held"
      said=0
      wait "$sender" || said=$?
      tr -d '\r' <"$WINE_STATE/endsession.log"
      expect "$way: the end of the session was sent and answered" [ "$said" -eq 0 ]
      expect "$way: the loader lets the session end" grep -q '^query [1-9]' "$WINE_STATE/endsession.log"
      ;;
  esac
  held=""
  code=0
  wait_loader "$HANG" || code=$?
  cat "$WINE_STATE/close-$way.log"
  expect "$way: loader exit code 4 (cancelled)" [ "$code" -eq 4 ]
  expect "$way: no message box" [ -z "$(probe "$CAPTION")" ]
  expect "$way: the setup program never started" never_started_in "$temp_dos"
  expect "$way: work directory and BIG.BIN removed" [ ! -e "$temp/QBINST0" ]
  expect "$way: nothing left in TEMP" [ -z "$(ls -A "$temp")" ]
done
