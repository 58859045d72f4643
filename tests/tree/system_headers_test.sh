#!/usr/bin/env bash
# The include walls' check (cmake/include_walls.cmake) on small trees of one
# file each: which includes it lets through and which stop the build, with
# the file and the header named; and the real tree passes.
#   system_headers_test.sh CMAKE WALLS_SCRIPT SOURCE_DIR
set -uo pipefail
cmake=$1 walls=$2 source_dir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check NAME FILE LINE VERDICT: a tree whose only source is FILE holding
# LINE; VERDICT "pass", or "stop" (the check fails and names the file and
# the include).
check() {
  local name=$1 file=$2 line=$3 verdict=$4 tree="$work/$1" out rc
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  out=$("$cmake" -DSOURCE_DIR="$tree" -P "$walls" 2>&1)
  rc=$?
  case $verdict in
    pass)
      [ "$rc" -eq 0 ] || fail "$name: $file with '$line' was stopped: $out"
      ;;
    stop)
      local include
      include=$(printf '%s' "$line" | sed 's/^[ \t]*#[ \t]*include[ \t]*//')
      [ "$rc" -ne 0 ] || fail "$name: $file with '$line' passed"
      grep -qF -- "$file: #include $include" <<<"$out" || fail "$name: the message does not name $file and $include: $out"
      ;;
  esac
  echo "ok: $name"
}

# name                      file                           line                             verdict
check core_string           loader/paths.cpp               '#include <cstring>'             pass
check core_c_form           installset/installset.h        '#include <stdint.h>'            pass
check core_errno            workdir/choice.cpp             '#include <cerrno>'              pass
check core_sizes            monitor/monitor.h              '#include <cstddef>'             pass
check core_limits           loader/report.cpp              '#include <climits>'             pass
check core_unistd           monitor/decision.cpp           '#include <unistd.h>'            stop
check core_windows          workdir/prompt.cpp             '#include <windows.h>'           stop
check core_sys              installset/extract.cpp         '#include <sys/stat.h>'          stop
check core_indented         loader/winmain.cpp             '  #  include <cstdio>'          stop
check core_heap             installset/volumes.cpp         '#include <cstdlib>'             stop
check core_cxx_library      monitor/monitor.cpp            '#include <string>'              stop
check program_floor         res/dialogs.cpp                '#include <vector>'              stop
check boundary_header       platform/platform.h            '#include <windows.h>'           stop
check boundary_sizes        platform/platform.h            '#include <cstdint>'             pass
check host_paths            platform/host_paths.h          '#include <string>'              pass
check back_end              platform/posix/files.cpp       '#include <unistd.h>'            pass
check win32_back_end        platform/win32/files.cpp       '#include <windows.h>'           pass
check boundary_source       platform/inflate_stream.cpp    '#include <zlib.h>'              pass
check tool                  tools/instset/main.cpp         '#include <cstdio>'              pass
check test                  tests/loader/report_test.cpp   '#include <sys/stat.h>'          pass
check resource_script       res/loader.rc                  '#include <windows.h>'           pass
check commented_out         loader/paths.cpp               '// #include <unistd.h>'         pass
check core_back_end_header  loader/paths.cpp               '#include "platform/posix/seams.h"' stop
check test_back_end_header  tests/loader/report_test.cpp   '#include "platform/posix/files.h"' stop

if ! out=$("$cmake" -DSOURCE_DIR="$source_dir" -P "$walls" 2>&1); then
  fail "the tree itself crosses a wall: $out"
else
  echo "ok: the tree"
fi

[ "$failures" -eq 0 ] || exit 1
