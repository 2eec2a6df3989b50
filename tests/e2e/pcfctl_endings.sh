# SPDX-License-Identifier: MIT
# pcfctl ended from outside in the middle of a session: SIGTERM, SIGHUP,
# SIGQUIT, every other signal that ends a process by default (SIGUSR1,
# SIGALRM, a real-time signal, ...), and a terminal that goes away while no
# SIGHUP reaches the tool (its session leader ignores the hang-up). Each
# ends with 128 + the signal (a gone terminal as SIGHUP), the terminal
# restored where it is still there, and a trace that holds the pass made
# before.
# Usage: pcfctl_endings.sh PCFCTL
tool=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1
source "$(dirname "$0")/trace_decode.sh"

trace="$E2E_TMP/pcfctl.vcd"

for case in "TERM 143" "HUP 129" "QUIT 131" "USR1 138" "USR2 140" "ALRM 142" "VTALRM 154" "PROF 155" "XCPU 152" \
    "RTMIN 162"; do
    read -r sig want <<<"$case"
    rm -f "$trace"
    start_pane 100 30 "$tool" --simulate --trace="$trace"
    pcfctl_first_pass 5 "SIG$sig"
    pid=$(tool_pid)
    [[ -n "$pid" ]] || fail "no tool process (SIG$sig)"
    kill -s "$sig" "$pid"
    expect_restored "$want"
    expect_decoded "$trace" pcfctl_one_pass
done

# The terminal goes away: the tmux server is killed under a session leader
# that ignores SIGHUP and stays, so only the tty itself tells the tool.
rm -f "$trace" "$E2E_TMP/rc"
E2E_SOCK="$E2E_TMP/tmux.gone"
tm -f /dev/null new-session -d -x 100 -y 30 -s e2e \
    "exec bash -c 'trap \"\" HUP; \"\$0\" --simulate --trace=\"\$1\"; echo \$? >\"\$2\"' '$tool' '$trace' '$E2E_TMP/rc'" \
    </dev/null 2>"$E2E_TMP/start.err" || fail "tmux could not start a session: $(cat "$E2E_TMP/start.err")"
pcfctl_first_pass 5 "terminal gone"
pid=$(tool_pid)
[[ -n "$pid" ]] || fail "no tool process (terminal gone)"
trap 'kill -9 '"$pid"' 2>/dev/null; '"$(trap -p EXIT | sed "s/^trap -- '//; s/' EXIT\$//")" EXIT
tm kill-server
rc_written() { [[ -s "$E2E_TMP/rc" ]]; }
wait_for "the tool to end when its terminal is gone" rc_written
[[ "$(cat "$E2E_TMP/rc")" == 129 ]] || fail "terminal gone: exit status $(cat "$E2E_TMP/rc"), expected 129"
expect_decoded "$trace" pcfctl_one_pass
echo "PASS"
