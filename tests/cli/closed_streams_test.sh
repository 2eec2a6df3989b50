#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A tool started with standard input, output or error closed: no file it
# opens takes their place, so results and messages never land in the trace,
# and a result that cannot be written is an error, never a silent success.
# Usage: closed_streams_test.sh BUILD_DIR
set -u
build=$1
pcfbus=$build/pcfbus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
passed=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# A whole dump, with nothing in it but the dump.
clean_trace() {
    [[ "$(head -c 9 "$1")" == '$comment ' ]] && ! grep -q 'pcfbus\|^0x' "$1" && [[ "$(tail -n 1 "$1")" == '#'* ]]
}

# check NAME WANT_STATUS WANT_STDERR SHELL_COMMAND: the command runs in bash
# with $pcfbus and $trace set; standard error is compared where it is open.
check() {
    local name=$1 want=$2 err=$3 command=$4 trace=$tmp/run.vcd
    rm -f "$trace"
    pcfbus=$pcfbus trace=$trace bash -c "$command" >"$tmp/out" 2>"$tmp/err" </dev/null
    local got=$?
    # shellcheck disable=SC2053
    if [[ $got -ne $want || "$(cat "$tmp/err")" != $err ]]; then
        fail "$name: exit $got (wanted $want), stderr '$(cat "$tmp/err")' (wanted '$err')"
    elif [[ -e "$trace" ]] && ! clean_trace "$trace"; then
        fail "$name: the trace holds more than the dump:"$'\n'"$(grep -v '^[#01x$]' "$trace" | head -5)"
    else
        passed=$((passed + 1))
    fi
}

check "read with standard output closed" 1 "pcfbus: standard output: Bad file descriptor" \
    '"$pcfbus" --simulate --trace="$trace" read >&-'
check "scan with standard output closed" 1 "pcfbus: standard output: Bad file descriptor" \
    '"$pcfbus" --simulate --trace="$trace" scan >&-'
check "--help with standard output closed" 1 "pcfbus: cannot write to standard output: Bad file descriptor" \
    '"$pcfbus" --help >&-'
# The message has nowhere to go; the status still tells.
check "no answer with standard error closed" 3 "" '"$pcfbus" --simulate --sim-absent --trace="$trace" read 2>&-'
check "both closed" 1 "" '"$pcfbus" --simulate --trace="$trace" read >&- 2>&-'
check "standard input closed" 0 "" '"$pcfbus" --simulate --trace="$trace" read <&- >/dev/null'
[[ -s $tmp/run.vcd ]] || fail "standard input closed: no trace"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
