# SPDX-License-Identifier: MIT
# What a tool sends follows what terminfo says the terminal has. Ctrl-Break's
# ^C shows once: on the tool's screen where that screen stays (no alternate
# screen: linux), after the restore where it goes away (xterm). Window title
# sequences (the fixture's lines in a terminal too small for them, the
# user's title pushed and popped) only where there is a title: none for
# vt100 or linux.
# Usage: terminal_kinds.sh LINETEST PCFTEST
linetest=$1
pcftest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1

for TERM in linux xterm; do
    start_pane 100 30 "$linetest" --simulate
    wait_for "the port prompt ($TERM)" screen_has "ZVOL PORT"
    tm send-keys -t e2e 1
    wait_for "the key loop ($TERM)" screen_has "UKONCENI PROGRAMU STISKNI {ESC}"
    tm send-keys -t e2e C-c
    expect_restored 255
    count=$(tm capture-pane -p -S - -t e2e | grep -o '\^C' | wc -l)
    [[ $count == 1 ]] || fail "TERM=$TERM: ^C shown $count times, expected once"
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
