# SPDX-License-Identifier: MIT
# pcfctl's trace file when the run does not end well: killed during a wait
# for a key, the file already holds every transaction; a disk that fills
# mid-run ends the tool with one line, exit 1 and the terminal restored; a
# trace that cannot be completed at the end turns exit 0 into 1.
# Usage: pcfctl_trace_file.sh PCFCTL
tool=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1
source "$(dirname "$0")/trace_decode.sh"

ends_on_whole_line() { [[ -s "$1" && "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" == '\n' ]]; }

trace="$E2E_TMP/killed.vcd"
start_pane 100 30 "$tool" --simulate --trace="$trace"
pcfctl_first_pass 5
wait_for "the next prompt" row_is 3 "vystupni bajt"
kill -KILL "$(tool_pid)"
wait_for "the tool to die" exited
[[ "$(cat "$E2E_TMP/rc")" == 137 ]] || fail "exit status $(cat "$E2E_TMP/rc"), expected 137 (SIGKILL)"
ends_on_whole_line "$trace" || fail "the trace does not end on a whole line"
expect_decoded "$trace" pcfctl_ctrl_break

# A disk that fills: the file may not grow past 4 kB, and the write past it
# fails as on a full disk (SIGXFSZ at its default, as a user has it). Values
# are typed until the tool ends.
trace="$E2E_TMP/full.vcd"
start_pane 100 30 bash -c 'ulimit -f 4; exec "$@"' limited "$tool" --simulate --trace="$trace"
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e 1
wait_for "the first prompt" row_is 1 "vystupni bajt"
for ((i = 0; i < 40; i++)); do
    exited && break
    tm send-keys -t e2e 7 Enter
    sleep 0.1
done
expect_restored 1
screen_has "pcfctl: cannot write the trace file $trace: File too large" || fail "no one-line report of the trace"
[[ $(stat -c %s "$trace") -le 4096 ]] || fail "the trace grew past the limit"
ends_on_whole_line "$trace" || fail "the trace does not end on a whole line"
# A pipe whose reader goes away after the first pass: what it read holds
# that pass; writing the rest at the end fails.
fifo="$E2E_TMP/trace.fifo"
mkfifo "$fifo"
cat "$fifo" >"$E2E_TMP/from_fifo" &
reader=$!
start_pane 100 30 "$tool" --simulate --trace="$fifo"
pcfctl_first_pass 5
wait_for "the next prompt" row_is 3 "vystupni bajt"
kill "$reader"
wait "$reader" 2>/dev/null
tm send-keys -t e2e 0 Enter
expect_restored 1
screen_has "pcfctl: cannot write the trace file $fifo: Broken pipe" || fail "no one-line report of the trace"
expect_decoded "$E2E_TMP/from_fifo" pcfctl_ctrl_break
echo "PASS"
