# SPDX-License-Identifier: MIT
# linetest on the simulated fixture in a real terminal: start-up screen and
# port prompt in the run colours, the key screen after 1, the status after Z
# and V with the fixture's lines below the tool screen, ESC ending with exit
# status 0 and the terminal as it was.
# Usage: linetest_session.sh LINETEST
linetest=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

# text_at COL ROW TEXT: TEXT stands on the pane at that 1-based position.
text_at() {
    local line
    line=$(screen_row "$2")
    [[ "${line:$(($1 - 1)):${#3}}" == "$3" ]]
}
expect_at() { wait_for "\"$3\" at ($1, $2)" text_at "$@"; }
status_has() { screen | sed -n '26,$p' | grep -qF -- "$1"; }

start_pane 100 30 "$linetest" --simulate
expect_at 32 2 "TEST NAPETI VYSTUPU DTR RTS TXD"
expect_at 26 4 "! ZVOL PORT PRO PRIPRAVEK !"
expect_at 22 6 "!<1>COM1; <2>COM2; <3>COM3; <4>COM4!"
[[ "$(tm display-message -p -t e2e '#{cursor_flag}')" == 0 ]] || fail "cursor shown at the port prompt"

# The tool screen is all black on light grey (0x70); the fixture's lines
# below it are in the terminal's own colours.
cells=$(tm capture-pane -p -e -t e2e | awk -f "$E2E_DIR/cell_colours.awk")
off=$(awk '$1 <= 25 && ($4 != 30 || $5 != 47 || $6 != "-")' <<<"$cells")
[[ -z "$off" ]] || fail "tool screen cells not black on light grey:"$'\n'"$off"
off=$(awk '$1 > 25 && ($4 != 39 || $5 != 49)' <<<"$cells")
[[ -z "$off" ]] || fail "fixture lines not in the terminal's colours:"$'\n'"$off"
wait_for "the fixture's lines below the screen" status_has "DTR 0  RTS 0"

tm send-keys -t e2e 1
expect_at 23 4 "UKONCENI PROGRAMU STISKNI {ESC}"
expect_at 25 6 "<Z>APNUTI <V>YPNUTI VYSTUPU"
[[ -z "$(screen_row 8)" ]] || fail "row 8 not empty before the first Z or V"

tm send-keys -t e2e z
expect_at 30 8 "VYSTUPY ZAPNUTY"
wait_for "the fixture to show the lines on" status_has "DTR 1  RTS 1  TXD space"
tm send-keys -t e2e V
expect_at 30 8 "VYSTUPY VYPNUTY"
wait_for "the fixture to show the lines off" status_has "DTR 0  RTS 0  TXD mark"

tm send-keys -t e2e Escape
expect_restored 0
! screen_has "VYSTUPY" || fail "the tool's screen left behind"
echo "PASS"
