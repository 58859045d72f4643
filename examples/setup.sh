#!/bin/sh
# A setup program for the loader's demonstration, and a model for producers.
#
# The loader extracts the install set into a fresh work directory, starts
# this program (the first file of the set) from there, and removes every
# file it extracted once the setup has finished. It learns that from one
# flag, the key Active in the section [Loader] of "orvane.ini" in the
# Windows directory, whose host path the loader passes in LOADER_WINDIR:
#
#   - set Active to a nonzero number as soon as the setup starts (the
#     loader looks first 2 seconds after starting it, then every 2 s; if
#     it never sees the flag it removes the files once this program and
#     everything it started have ended, or after an hour);
#   - once seen, the loader waits without limit while Active stays nonzero
#     (it looks every 30 s);
#   - set Active back to 0 (or remove the section) when the files are no
#     longer needed: they are removed within 30 s.
#
# A program named _ZURAD that is still running when Active is cleared keeps
# the files for up to another hour (the setup's deleter).
#
# Update the file by writing a new one beside it and renaming it into
# place, so that the loader never reads half a file; keep the other
# sections as they are.
set -eu

ini="${LOADER_WINDIR:?the loader sets LOADER_WINDIR}/orvane.ini"
wait_seconds="${DEMO_WAIT:-5}"

# set_active VALUE: [Loader] becomes "Active=VALUE"; every other byte stays.
set_active() {
    tmp="$ini.setup.$$"
    if [ -f "$ini" ]; then
        # Drop the old [Loader] section (its header up to the next header).
        awk 'BEGIN { skip = 0 }
             /^[ \t]*\[/ { h = $0; sub(/\r$/, "", h); gsub(/^[ \t]*\[[ \t]*|[ \t]*\][ \t]*$/, "", h);
                           skip = (tolower(h) == "loader") }
             !skip { print }' "$ini" > "$tmp"
    else
        : > "$tmp"
    fi
    printf '[Loader]\r\nActive=%s\r\n' "$1" >> "$tmp"
    mv -f "$tmp" "$ini"
}

set_active 1
here=$(cd "$(dirname "$0")" && pwd -P)
echo "setup: running from $here"
# Gathered first and printed at once, so that the listing stays in one
# piece beside other output on the same terminal.
listing="setup: my directory holds:"
newline='
'
for f in "$here"/*; do
    stamp=$(stat -c %Y "$f")
    listing=$listing$newline$(printf '  %-14s %8s bytes  %s (%s)' "$(basename "$f")" \
        "$(wc -c < "$f" | tr -d ' ')" "$(date -u -d "@$stamp" '+%Y-%m-%d %H:%M:%S UTC')" "$stamp")
done
printf '%s\n' "$listing"
echo "setup: working for $wait_seconds seconds..."
sleep "$wait_seconds"
set_active 0
echo "setup: done; the loader removes these files at its next look (within 30 s)"
