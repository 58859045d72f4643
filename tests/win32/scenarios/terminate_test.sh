#!/usr/bin/env bash
# An exception nothing catches ends loader.exe with the loader's own line
# on standard error and an abort (terminate_probe.exe links the same
# handler), and loader.exe carries none of the C++ runtime's handler and
# its demangler (its debug information lists what is linked in).
set -euo pipefail
source "$(dirname "$0")/../wine-harness.sh"

"${OBJDUMP:?}" -t "$TEST_PROGRAMS/loader.debug" >"$WINE_STATE/loader.symbols"
expect "loader.exe has its own handler" grep -q '__verbose_terminate_handler' "$WINE_STATE/loader.symbols"
expect "no demangler in loader.exe" bash -c '! grep -q __cxa_demangle "$1"' _ "$WINE_STATE/loader.symbols"

for kind in bad_alloc runtime_error int; do
  status=0
  wine "$TEST_PROGRAMS/terminate_probe.exe" "$kind" </dev/null >/dev/null 2>"$WINE_STATE/terminate.err" || status=$?
  err=$(tr -d '\r' <"$WINE_STATE/terminate.err")
  echo "$kind: status $status, standard error: $err"
  # abort() ends a program with status 3.
  expect "$kind: aborted" [ "$status" -eq 3 ]
  expect "$kind: the loader's line" grep -qx 'loader: ended by an exception nothing caught' <<<"$err"
  expect "$kind: not the runtime's text" bash -c '! grep -q "terminate called" <<<"$1"' _ "$err"
done
echo "ok: an uncaught exception"
