# SPDX-License-Identifier: MIT
# A signal ends a tool however much was typed ahead: a megabyte pasted into
# linetest's key loop (Z and V, each switching the lines) and into pcftest's
# line input, then SIGTERM. The tool ends with 143 and the tty settings back
# while most of the paste is still unread (the wait allows seconds; reading
# the paste through would take minutes).
# Usage: typed_ahead.sh LINETEST PCFTEST
linetest=$1
pcftest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1

# tool, the keys pasted (repeated to a megabyte), what shows that the tool
# is reading them
cases=(
    "$linetest|zv|VYSTUPY"
    "$pcftest|1234567890|ZADEJ HODNOTU 0 AZ MAX 255 : 1234"
)
for case in "${cases[@]}"; do
    IFS='|' read -r tool keys reading <<<"$case"
    name=$(basename "$tool")
    head -c $((1024 * 1024)) < <(yes "$keys" | tr -d '\n') >"$E2E_TMP/paste"
    start_pane 100 30 "$tool" --simulate
    wait_for "the port prompt ($name)" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
    tm send-keys -t e2e 1
    wait_for "the first key wait ($name)" screen_has "UKONCENI PROGRAMU STISKNI"
    tm load-buffer -b paste "$E2E_TMP/paste"
    tm paste-buffer -b paste -t e2e
    wait_for "$name to read the paste" screen_has "$reading"
    pid=$(tool_pid)
    [[ -n "$pid" ]] || fail "no tool process ($name)"
    kill -TERM "$pid"
    # The rest of the paste lands on the shell's tty afterwards: no prompt check.
    wait_for "$name to end after SIGTERM" exited
    [[ "$(cat "$E2E_TMP/rc")" == 143 ]] || fail "$name: exit status $(cat "$E2E_TMP/rc"), expected 143"
    cmp -s "$E2E_TMP/before" "$E2E_TMP/after" || fail "$name: tty settings not restored"
done
echo "PASS"
