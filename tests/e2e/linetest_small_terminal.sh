# SPDX-License-Identifier: MIT
# linetest in a terminal smaller than 80x25 and resized while it runs: what
# fits is shown, clipped and not wrapped, the cursor's row stays in view,
# the fixture's lines go to the window title when there is no room below,
# and growing the terminal brings the whole screen back and the title
# the user had.
# Usage: linetest_small_terminal.sh LINETEST
linetest=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

prompt="                     !<1>COM1; <2>COM2; <3>COM3; <4>COM4!"
esc_line="                      UKONCENI PROGRAMU STISKNI {ESC}"
keys_line="                        <Z>APNUTI <V>YPNUTI VYSTUPU"
on_line="                             VYSTUPY ZAPNUTY"

# shows ROW WIDTH TEXT: pane row ROW holds TEXT cut to WIDTH columns.
shows() {
    local want=${3:0:$2}
    want=${want%"${want##*[! ]}"}  # capture-pane drops trailing blanks
    [[ "$(screen_row "$1")" == "$want" ]]
}
expect_row() { wait_for "pane row $1 to read \"${3:0:$2}\"" shows "$@"; }
title_has() { tm display-message -p -t e2e '#{pane_title}' | grep -qF -- "$1"; }

start_pane 60 20 "$linetest" --simulate
wait_for "the title" eval 'screen_row 2 | grep -qF "TEST NAPETI VYSTUPU DTR RTS T"'
# The title starts with a 19-character notice of the tool's own choosing.
title="            $(screen_row 2 | cut -c13-31)TEST NAPETI VYSTUPU DTR RTS TXD"
expect_row 2 60 "$title"
expect_row 3 60 ""
expect_row 6 60 "$prompt"
wait_for "the fixture's lines in the title" title_has "DTR 0  RTS 0"

# Five rows: the cursor stands on row 6 after the prompt, so rows 2 to 6 show.
tm resize-window -t e2e -x 50 -y 5
expect_row 5 50 "$prompt"
expect_row 1 50 "$title"

tm send-keys -t e2e 1
expect_row 5 50 "$keys_line"
tm send-keys -t e2e Z
# The status goes to row 8 and the view follows it: rows 4 to 8.
expect_row 5 50 "$on_line"
expect_row 1 50 "$esc_line"
wait_for "the title to follow the fixture" title_has "DTR 1  RTS 1"

tm resize-window -t e2e -x 100 -y 30
expect_row 2 100 "$title"
expect_row 8 100 "$on_line"
wait_for "the fixture's lines below the screen" eval 'screen_row 26 | grep -qF "DTR 1  RTS 1"'
wait_for "the user's title back" eval '! title_has DTR'

tm resize-window -t e2e -x 60 -y 20
wait_for "the fixture's lines in the title again" title_has "DTR 1  RTS 1"
tm send-keys -t e2e Escape
expect_restored 0
title_has DTR && fail "the fixture's title left behind"
echo "PASS"
