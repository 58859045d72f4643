#!/usr/bin/env bash
# The manual page against instset's own --help: every command and every
# option the help texts name is documented in the page (an .It entry of
# its command's list), and the page passes mandoc's lint with no message.
# Usage: manual_page_test.sh INSTSET PAGE
set -uo pipefail
instset=$1
page=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

lint=$(mandoc -T lint -W all "$page" 2>&1)
[ -z "$lint" ] || fail "mandoc -T lint -W all: $lint"

commands=$("$instset" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$commands" ] || fail "instset --help names no command"
for command in $commands; do
    grep -qx "\.Ss $command" "$page" || fail "no section for the command $command"
    grep -q "^\.Cm $command\$" "$page" || fail "the synopsis lacks $command"
    help=$("$instset" "$command" --help) || fail "instset $command --help failed"
    # The usage lines and the option lists: lines that start with an option.
    options=$(printf '%s\n' "$help" | grep -E '^(usage:|       instset|  +-)' |
        grep -oE '(^|[][ ,|])--?[A-Za-z][A-Za-z-]*' | sed 's/^[][ ,|]*//' | sort -u)
    [ -n "$options" ] || fail "instset $command --help names no option"
    # The section of the command: from its .Ss to the next .Ss or .Sh.
    section=$(awk -v s=".Ss $command" '$0 == s {on = 1; next} /^\.S[sh] / {on = 0} on' "$page")
    for option in $options; do
        case $option in
            --*) source_form="Fl \\\\-${option#--}" ;;
            *) source_form="Fl ${option#-}" ;;
        esac
        # A here-string, not a pipe: grep -q ends at its first match, and a
        # writer still at work would then fail the pipeline (pipefail).
        grep -qE "^\.It .*${source_form}( |\$)" <<<"$section" ||
            fail "$command: $option is in --help but not in the page's list for $command"
    done
done

# The environment and the exit codes (0 done, 1 failed, 2 wrong call).
for variable in SOURCE_DATE_EPOCH TEMP LOADER_DRIVES LOADER_WINDIR; do
    grep -qx "\.It Ev $variable" "$page" || fail "ENVIRONMENT lacks $variable"
done
for status in 0 1 2; do
    grep -qx "\.It $status" <<<"$(awk '/^\.Sh EXIT STATUS/ {on = 1; next} /^\.Sh / {on = 0} on' "$page")" ||
        fail "EXIT STATUS lacks $status"
done
grep -qx '\.Sh EXAMPLES' "$page" || fail "no EXAMPLES"

[ "$failures" -eq 0 ] || exit 1
echo "the page documents every command and option of --help"
