# SPDX-License-Identifier: MIT
# Shared by the end-to-end tests: a private tmux server, a pane running one
# command, waiting for conditions by polling, and a clean way out.
# Source it; it skips the test (exit 77) when tmux is missing.

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed (package tmux): terminal tests skipped"
    exit 77
fi

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
E2E_SOCK=
E2E_INNER=  # the nested server's socket while a nested pane runs
E2E_PANES=0
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
trap 'for s in "$E2E_TMP"/tmux.*; do tmux -S "$s" kill-server 2>/dev/null; done; rm -rf "$E2E_TMP"' EXIT
# CI has no terminal and maybe no TERM; the pane gets its own.
export TERM=${E2E_TERM:-tmux-256color}
# The colour tests expect colours unless they ask for NO_COLOR themselves.
unset NO_COLOR

tm() { tmux -S "$E2E_SOCK" "$@"; }
# The server whose pane runs the command: the nested one in a nested pane.
pane_tm() { tmux -S "${E2E_INNER:-$E2E_SOCK}" "$@"; }

# start_pane WIDTH HEIGHT COMMAND...: a fresh session "e2e" whose pane runs
# COMMAND through in_pane.sh with $TERM (which records the exit status and
# the tty settings in $E2E_TMP).
start_pane() {
    local w=$1 h=$2
    shift 2
    new_server
    tm -f /dev/null new-session -d -x "$w" -y "$h" -s e2e \
        bash "$E2E_DIR/in_pane.sh" "$E2E_TMP" "$TERM" "$@" </dev/null 2>"$E2E_TMP/start.err" ||
        fail "tmux could not start a session: $(cat "$E2E_TMP/start.err")"
}

# start_nested_pane WIDTH HEIGHT COMMAND...: as start_pane, with COMMAND in
# a session "e2e" of a second tmux server (with its defaults: escape-time
# 500 ms) that a tmux client in the pane shows, as for a user who runs the
# tool inside tmux: keys sent to the pane pass through that client.
start_nested_pane() {
    local w=$1 h=$2
    shift 2
    new_server
    local inner="$E2E_TMP/tmux.inner.$E2E_PANES"
    tmux -S "$inner" -f /dev/null new-session -d -x "$w" -y "$h" -s e2e \
        bash "$E2E_DIR/in_pane.sh" "$E2E_TMP" "$TERM" "$@" </dev/null 2>"$E2E_TMP/start.err" ||
        fail "tmux could not start the nested session: $(cat "$E2E_TMP/start.err")"
    tmux -S "$inner" set -g status off
    E2E_INNER=$inner
    tm -f /dev/null new-session -d -x "$w" -y "$h" -s e2e env -u TMUX tmux -S "$inner" attach -t e2e </dev/null \
        2>"$E2E_TMP/start.err" || fail "tmux could not start a session: $(cat "$E2E_TMP/start.err")"
}

# A server per pane: a killed server may still hold its socket for a while.
new_server() {
    [[ -n "$E2E_SOCK" ]] && tm kill-server 2>/dev/null
    [[ -n "$E2E_INNER" ]] && pane_tm kill-server 2>/dev/null
    E2E_INNER=
    E2E_SOCK="$E2E_TMP/tmux.$((++E2E_PANES))"
    rm -f "$E2E_TMP"/rc "$E2E_TMP"/before "$E2E_TMP"/after
}

# start_recorded_pane WIDTH HEIGHT COMMAND...: as start_pane, with every
# byte COMMAND writes to its terminal appended to $E2E_TMP/output (the pipe
# is in place before COMMAND starts).
start_recorded_pane() {
    local w=$1 h=$2
    shift 2
    rm -f "$E2E_TMP/go" "$E2E_TMP/output"
    start_pane "$w" "$h" bash -c 'until [[ -e $0 ]]; do sleep 0.01; done; exec "$@"' "$E2E_TMP/go" "$@"
    tm pipe-pane -t e2e -o "cat >>'$E2E_TMP/output'"
    touch "$E2E_TMP/go"
}

screen() { tm capture-pane -p -t e2e; }
screen_row() { screen | sed -n "${1}p"; }

fail() {
    echo "FAIL: $*"
    echo "--- pane:"
    tm capture-pane -p -t e2e 2>/dev/null
    echo "---"
    exit 1
}

# wait_for WHAT COMMAND...: polls COMMAND every 20 ms for up to 10 s.
wait_for() {
    local what=$1
    shift
    local i
    for ((i = 0; i < 500; i++)); do
        "$@" && return 0
        sleep 0.02
    done
    fail "timed out waiting for $what"
}

screen_has() { screen | grep -qF -- "$1"; }
row_is() { [[ "$(screen_row "$1")" == "$2" ]]; }
exited() { [[ -s "$E2E_TMP/after" ]]; }

# The pid of the command the pane runs (child of in_pane.sh).
tool_pid() {
    local shell
    shell=$(pane_tm display-message -p -t e2e '#{pane_pid}')
    cat "/proc/$shell/task/$shell/children" 2>/dev/null | awk '{print $1}'
}

# After the tool has ended: status as expected, tty settings as found, the
# normal screen back with the cursor shown.
expect_restored() {
    local want_rc=$1
    wait_for "the tool to end" exited
    local rc
    rc=$(cat "$E2E_TMP/rc")
    [[ "$rc" == "$want_rc" ]] || fail "exit status $rc, expected $want_rc"
    cmp -s "$E2E_TMP/before" "$E2E_TMP/after" ||
        fail "tty settings not restored: before $(cat "$E2E_TMP/before") after $(cat "$E2E_TMP/after")"
    wait_for "the shell prompt back" screen_has "PROMPT-BACK"
    [[ "$(pane_tm display-message -p -t e2e '#{alternate_on}')" == 0 ]] || fail "still on the alternate screen"
    [[ "$(pane_tm display-message -p -t e2e '#{cursor_flag}')" == 1 ]] || fail "cursor left hidden"
}

# pcfctl_first_pass VALUE [CASE]: in a pane running pcfctl, COM1 at the port
# prompt, then VALUE written and read back (the simulated pins follow it).
# CASE names the case in a failure.
pcfctl_first_pass() {
    local in=${2:+ ($2)}
    wait_for "the port prompt$in" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
    tm send-keys -t e2e 1
    wait_for "the first prompt$in" row_is 1 "vystupni bajt"
    tm send-keys -t e2e "$1" Enter
    wait_for "the byte read back$in" row_is 2 "vstup = $1"
}
