#!/usr/bin/env bash
# The stubs a producer ships, as a user's machine gets them: size, linkage
# and the libraries or DLLs each needs. Optionally the peers' stubs from
# Debian packages unpacked into PEERS (see bench/README.md); they are only
# inspected, never run.
#   bench/stub_sizes.sh [BUILD] [WIN32_BUILD] [PEERS]
set -euo pipefail
build=${1:-build}
win32=${2:-build/win32}
peers=${3:-}

size() { stat -c %s "$1"; }

echo "== $build/bin/loader"
file "$build/bin/loader"
ldd "$build/bin/loader" 2>&1 || true
echo "size $(size "$build/bin/loader") bytes; debug information $(size "$build/bin/loader.debug") bytes"
readelf --string-dump=.gnu_debuglink "$build/bin/loader" | sed -n 's/^ *\[ *0\] *//p' | sed 's/^/debug link: /'

if [ -f "$win32/bin/loader.exe" ]; then
  echo "== $win32/bin/loader.exe"
  file "$win32/bin/loader.exe"
  x86_64-w64-mingw32-objdump -p "$win32/bin/loader.exe" | sed -n 's/^\tDLL Name: /imports /p'
  echo "size $(size "$win32/bin/loader.exe") bytes; debug information $(size "$win32/bin/loader.debug") bytes"
fi

if [ -n "$peers" ]; then
  echo "== peers in $peers"
  for f in usr/lib/p7zip/7zCon.sfx usr/share/nsis/Stubs/zlib-amd64-unicode \
           usr/share/nsis/Stubs/lzma-amd64-unicode usr/share/nsis/Stubs/zlib-x86-ansi \
           usr/share/makeself/makeself-header.sh; do
    [ -f "$peers/$f" ] || continue
    echo "$f: $(size "$peers/$f") bytes; $(file -b "$peers/$f" | cut -d, -f1-3)"
  done
  if [ -f "$peers/usr/lib/p7zip/7zCon.sfx" ]; then
    readelf -d "$peers/usr/lib/p7zip/7zCon.sfx" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/7zCon.sfx needs \1/p'
  fi
fi
