# SPDX-License-Identifier: MIT
# Without a usable terminal the tool says so and ends with status 1, leaving
# the terminal alone: no controlling terminal at all, a terminal type
# terminfo does not know, and one that cannot place the cursor.
# Usage: terminal_missing.sh LINETEST
linetest=$1

# No controlling terminal (as in CI): needs no tmux.
out=$(setsid -w "$linetest" --simulate </dev/null 2>&1)
rc=$?
[[ $rc == 1 && "$out" == *"no terminal: /dev/tty"* ]] ||
    { echo "FAIL: without a terminal: status $rc, output: $out"; exit 1; }

source "$(dirname "$0")/tmux_session.sh" || exit 1
for case in "bogus-term|terminal type 'bogus-term' is unknown" "dumb|terminal type 'dumb' cannot place the cursor"; do
    term=${case%%|*} message=${case#*|}
    TERM=$term start_pane 100 30 "$linetest" --simulate
    expect_restored 1
    screen_has "linetest: no terminal: $message" || fail "TERM=$term: no message \"$message\""
done
echo "PASS"
