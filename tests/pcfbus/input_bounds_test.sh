#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus's input has bounds: a producer that never stops costs bounded
# memory and SIGTERM ends the tool at once while it reads; a line longer
# than the bound is an error naming its number; a command file that cannot
# be read is exit 1; command words in errors are escaped and cut, so they
# cannot drive the terminal, break the one-line error, or fill the screen.
# Usage: input_bounds_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1
python=/usr/bin/python3

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

usage="Try 'pcfbus --help'."
list="(write VALUE, read, transfer MSG..., wait MS, get ADDR [REG], set ADDR REG [VALUE], dump ADDR, scan, recover, check, settle US|auto, watch, serve, i2c-dev N)"

# Producers that never stop, then SIGTERM: the tool ends within a second
# with 143 and says nothing, its memory the same after a second of input
# as after a fifth. The last producer has sent one command and waits.
# A sanitizer build holds freed memory back for a while (its quarantine):
# that is no growth of the tool's own.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
mkfifo "$tmp/fifo"
exec 7<>"$tmp/fifo"
echo read >&7
for producer in "yes '# a comment':-f -" "yes '':-f -" "yes read:serve" "fifo:-f -" "fifo:serve"; do
    mode=${producer##*:} producer=${producer%:*}
    name="$producer | pcfbus $mode"
    # shellcheck disable=SC2086
    if [ "$producer" == fifo ]; then
        "$pcfbus" --simulate $mode >/dev/null 2>"$tmp/err" <"$tmp/fifo" &
    else
        "$pcfbus" --simulate $mode >/dev/null 2>"$tmp/err" < <(eval "$producer") &
    fi
    pid=$!
    sleep 0.2
    early=$(rss_kb "$pid")
    sleep 1
    late=$(rss_kb "$pid")
    kill -TERM "$pid"
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.025; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$name: still running a second after SIGTERM"
        kill -KILL "$pid"
        wait "$pid"
        continue
    fi
    wait "$pid"
    rc=$?
    if [ "$rc" -ne 143 ] || [ -s "$tmp/err" ]; then
        fail "$name: status $rc after SIGTERM, stderr '$(cat "$tmp/err")'"
    elif [ $((late - early)) -gt 4096 ]; then
        fail "$name: memory grew from $early kB to $late kB in a second"
    else
        passed=$((passed + 1))
    fi
done
exec 7>&-

# A producer of commands that never stops meets the limit on commands: exit 2, at once.
start=$(now_ms)
yes read | "$pcfbus" --simulate -f - >"$tmp/out" 2>"$tmp/err"
rc=${PIPESTATUS[1]}
[ "$rc" -eq 2 ] && [ ! -s "$tmp/out" ] && [ $(($(now_ms) - start)) -lt 5000 ] &&
    [ "$(cat "$tmp/err")" == "pcfbus: standard input: more than 100000 commands; use 'pcfbus serve' for a longer run"$'\n'"$usage" ] &&
    passed=$((passed + 1)) || fail "yes read | pcfbus -f -: status $rc, stderr '$(cat "$tmp/err")'"

# expect NAME STATUS STDOUT STDERR ARGS... (standard input from $input, /dev/null when unset).
expect() {
    local name=$1 want=$2 out=$3 err=$4
    shift 4
    "$pcfbus" "$@" >"$tmp/out" 2>"$tmp/err" <"${input:-/dev/null}"
    local got=$? ok=1
    [ "$got" -eq "$want" ] || { fail "$name: exit $got, wanted $want"; ok=0; }
    [ "$(cat "$tmp/out")" == "$out" ] || { fail "$name: stdout '$(head -c 300 "$tmp/out")', wanted '$out'"; ok=0; }
    [ "$(cat "$tmp/err")" == "$err" ] || { fail "$name: stderr '$(head -c 300 "$tmp/err")', wanted '$err'"; ok=0; }
    [ "$ok" -eq 1 ] && passed=$((passed + 1))
}

# Lines over the bound: named by number in a file, answered in a session.
{ echo "write 1"; head -c 10000000 /dev/zero | tr '\0' 'x'; echo; echo read; } >"$tmp/long"
expect "a 10 MB line in -f" 2 "" "pcfbus: $tmp/long line 2: longer than 4096 characters"$'\n'"$usage" --simulate -f "$tmp/long"
input=$tmp/long expect "a 10 MB line in -f -" 2 "" "pcfbus: standard input line 2: longer than 4096 characters"$'\n'"$usage" \
    --simulate -f -
input=$tmp/long expect "a 10 MB line in a session" 0 $'ok\nerror 2: line 2: longer than 4096 characters\n0x01' "" \
    --simulate serve
input=/dev/zero expect "-f - from /dev/zero" 2 "" "pcfbus: standard input line 1: longer than 4096 characters"$'\n'"$usage" \
    --simulate -f -
# A command file by name is a file or a pipe: a device is not even opened.
expect "-f /dev/zero" 1 "" "pcfbus: cannot read the command file /dev/zero: not a regular file" --simulate -f /dev/zero
expect "-f a pipe by name" 0 "0xff" "" --simulate -f <(echo read)
printf '\xef\xbb\xbfread\nread\n' >"$tmp/bom"
expect "-f a file that starts with a byte-order mark" 0 $'0xff\n0xff' "" --simulate -f "$tmp/bom"
input=$tmp/bom expect "-f - that starts with a byte-order mark" 0 $'0xff\n0xff' "" --simulate -f -
printf 'read\n' >"$tmp/unreadable"
chmod 000 "$tmp/unreadable"
if [ "$(id -u)" -ne 0 ]; then
    expect "-f unreadable" 1 "" "pcfbus: cannot read the command file $tmp/unreadable: Permission denied" --simulate -f "$tmp/unreadable"
fi
expect "-f missing, a newline in its name" 1 "" "pcfbus: cannot read the command file $tmp/no\\nne: No such file or directory" \
    --simulate -f "$tmp/no"$'\n'"ne"

# Command words that would drive the terminal or break the line, and one of a megabyte.
expect "an OSC sequence and a newline in a command word" 2 "" \
    "pcfbus: unknown command '\\x1b]0;pwned\\x07\\nread' $list"$'\n'"$usage" --simulate $'\e]0;pwned\a\nread'
expect "a value with an escape" 2 "" \
    "pcfbus: write takes a value 0..255 (decimal, 0x or \$ hexadecimal), not '1\\x1b[2J'"$'\n'"$usage" \
    --simulate write $'1\e[2J'
big=$(head -c 100000 /dev/zero | tr '\0' 'x')  # near the longest argument Linux passes
expect "a 100 kB command word" 2 "" "pcfbus: unknown command '$(printf 'x%.0s' $(seq 40))...' $list"$'\n'"$usage" \
    --simulate "$big"
expect "a cut escape stays whole" 2 "" \
    "pcfbus: unknown command '$(printf 'ab%.0s' $(seq 9))\\x1b\\x1b\\x1b\\x1b\\x1b...' $list"$'\n'"$usage" \
    --simulate "$(printf 'ab%.0s' $(seq 9))"$'\e\e\e\e\e\e\e\e'
printf 'read\nfr\x1b[2Job\n' >"$tmp/escape"
expect "an escape in a command file" 2 "" \
    "pcfbus: $tmp/escape line 2: unknown command 'fr\\x1b[2Job' $list"$'\n'"$usage" --simulate -f "$tmp/escape"
printf 'fr\x1b]0;x\x07\xffob\n' >"$tmp/escape"
input=$tmp/escape expect "an escape in a session" 0 "error 2: line 1: unknown command 'fr\\x1b]0;x\\x07\\xffob' $list" "" \
    --simulate serve
# In JSON the word is the parser's to escape; bytes that are no UTF-8 become U+FFFD.
"$pcfbus" --simulate --json serve <"$tmp/escape" >"$tmp/out" 2>&1
rc=$?
got=$("$python" -c 'import json, sys; print(json.loads(open(sys.argv[1], encoding="utf-8").read())["command"] == "fr\x1b]0;x\x07\ufffdob")' "$tmp/out")
[ "$rc" -eq 0 ] && [ "$got" == True ] && passed=$((passed + 1)) || fail "an escape in a JSON session: status $rc, $(cat "$tmp/out")"

checks_done
