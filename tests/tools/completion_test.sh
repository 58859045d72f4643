#!/usr/bin/env bash
# The bash completion of instset, loaded into this bash as a user's shell
# loads it: `complete` must name its function, and each case types a
# command line and compares what the function offers. Every option of
# each command's --help is offered. Usage: completion_test.sh INSTSET COMPLETION
set -uo pipefail
instset=$(realpath "$1")
source "$(realpath "$2")"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ $(complete -p instset) == "complete -F _instset instset" ]] || fail "complete -p instset: $(complete -p instset)"

# Completes the line (words; the last one is being typed) and prints the
# offers sorted, one a line.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _instset instset "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

check() {  # check "EXPECTED (one line, blank-separated)" WORDS...
    local expected=$1
    shift
    local got
    got=$(offers "$@" | tr '\n' ' ' | sed 's/ $//')
    [[ $got == "$expected" ]] || fail "instset ${*:2}|: expected \"$expected\", got \"$got\""
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p stubs/win out
touch stubs/loader stubs/loader.exe setup.sh 'with blank.txt'

check "create" instset cr
check "--help" instset --h
check "extract" instset ex
check "linux windows" instset create --target ""
check "windows" instset create --target w
check "windows" instset create --target = w
check "auto" instset create --required a
check "stubs/loader stubs/loader.exe" instset create -o P --stub stubs/lo
check "stubs/loader stubs/loader.exe" instset create --stub = stubs/lo
check "setup.sh" instset create -o P --target linux se
check "with blank.txt" instset create -o P --target linux wi
check "out" instset extract P.EXE -C o
check "stubs" instset extract P.EXE -C stu
check "1250 1251 1252 1253 1254 1255 1256 1257 1258" instset create --codepage 12
check "utf-8" instset list --codepage u
check "--codepage" instset verify --c
check "--force" instset create --f
check "" instset create --mtime ""
check "" instset frobnicate ""

# Every command of instset --help, and every option of each command's help.
all=$(offers instset "" | tr '\n' ' ')
for command in $("$instset" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p'); do
    [[ " $all " == *" $command "* ]] || fail "the command $command is not offered: $all"
    offered=" $(offers instset "$command" - | tr '\n' ' ')"
    for option in $("$instset" "$command" --help | grep -E '^(usage:|       instset|  +-)' |
        grep -oE '(^|[][ ,|])--?[A-Za-z][A-Za-z-]*' | sed 's/^[][ ,|]*//' | sort -u); do
        [[ $offered == *" $option "* ]] || fail "$command: $option of --help is not offered:$offered"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "the completion offers every command and option"
