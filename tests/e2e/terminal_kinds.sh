# SPDX-License-Identifier: MIT
# What a tool sends follows what terminfo says the terminal has. Ctrl-Break's
# ^C shows once: on the tool's screen where that screen stays (no alternate
# screen: linux; or one that terminfo names but the terminal does not use, as
# tmux with alternate-screen off or xterm with titeInhibit), after the
# restore where it goes away (xterm). Window title
# sequences (the fixture's lines in a terminal too small for them, the
# user's title pushed and popped) only where there is a title: none for
# vt100 or linux.
# Usage: terminal_kinds.sh LINETEST PCFTEST
linetest=$1
pcftest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1

# TERM, tmux's alternate-screen option, the tool; Ctrl-C in linetest's key
# loop, in pcftest at its port prompt.
for case in "linux on linetest" "xterm on linetest" "tmux-256color off linetest" "xterm off pcftest" \
    "tmux-256color on pcftest"; do
    read -r TERM alternate tool <<<"$case"
    rm -f "$E2E_TMP/go"
    start_pane 100 30 bash -c 'until [[ -e $0 ]]; do sleep 0.01; done; exec "$@"' "$E2E_TMP/go" "${!tool}" --simulate
    tm set -g alternate-screen "$alternate"
    touch "$E2E_TMP/go"
    wait_for "the port prompt ($case)" screen_has "ZVOL PORT"
    if [[ $tool == linetest ]]; then
        tm send-keys -t e2e 1
        wait_for "the key loop ($case)" screen_has "UKONCENI PROGRAMU STISKNI {ESC}"
    fi
    tm send-keys -t e2e C-c
    expect_restored 255
    count=$(tm capture-pane -p -S - -t e2e | grep -o '\^C' | wc -l)
    [[ $count == 1 ]] || fail "$case: ^C shown $count times, expected once"
done

# TERM, whether the title is set
for case in "vt100 no" "linux no" "xterm yes" "tmux-256color yes"; do
    read -r TERM titled <<<"$case"
    # 80x25: the fixture's lines have no room but the title.
    start_recorded_pane 80 25 "$pcftest" --simulate
    wait_for "the port prompt ($TERM)" screen_has "ZVOL PORT"
    tm send-keys -t e2e Escape
    expect_restored 0
    out=$E2E_TMP/output
    title=no
    grep -aq $'\e]2;' "$out" && title=yes
    [[ $title == "$titled" ]] || fail "TERM=$TERM: title set: $title, expected $titled"
    pushes=$(grep -ao $'\e\\[2[23];0t' "$out" | wc -l)
    if [[ $titled == yes ]]; then
        [[ $pushes == 2 ]] || fail "TERM=$TERM: the user's title pushed and popped $pushes times in all, expected 2"
    else
        [[ $pushes == 0 ]] || fail "TERM=$TERM: title push or pop sent without a title"
    fi
done
echo "PASS"
