# SPDX-License-Identifier: MIT
# The simulated fixture's panel where the user can see it: beside the 80
# columns in a terminal too low for it below (25 rows, 105 columns and
# more), following the lines and LEDs, and in the window title only when
# neither fits. linetest, which has no expander, shows the line levels only.
# Usage: fixture_panel.sh PCFTEST LINETEST
pcftest=$1
linetest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1

# beside ROW TEXT: pane row ROW holds TEXT from column 82 on, after the 80
# columns of the tool screen and a blank.
beside() { [[ "$(screen_row "$1" | cut -c81-)" == " $2" ]]; }
expect_beside() { wait_for "\"$2\" beside row $1" beside "$@"; }
title_has() { tm display-message -p -t e2e '#{pane_title}' | grep -qF -- "$1"; }

start_pane 120 25 "$pcftest" --simulate
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
expect_beside 1 "Fixture: DTR 0  RTS 0  TXD mark"
expect_beside 2 "SDA 0 SCL 0"
expect_beside 3 "PCF8574 @0x20"
expect_beside 4 "P7..P0"
expect_beside 5 "[#][#][#][#][#][#][#][#] = 0xFF (255)"
tm send-keys -t e2e 1
wait_for "the value prompt" screen_has "ZADEJ HODNOTU 0 AZ MAX 255 :"
expect_beside 1 "Fixture: DTR 1  RTS 1  TXD mark"
tm send-keys -t e2e 170 Enter
expect_beside 5 "[#][ ][#][ ][#][ ][#][ ] = 0xAA (170)"
[[ "$(screen_row 10 | cut -c1-80)" == "                           Vystupni hodnota je : 170"* ]] ||
    fail "the tool screen is not in the 80 columns beside the panel"
title_has DTR && fail "the fixture in the title while it is beside the screen"

tm resize-window -t e2e -x 104 -y 25
wait_for "the fixture in the title one column short" title_has "= 0xAA (170)"
tm resize-window -t e2e -x 120 -y 25
expect_beside 5 "[#][ ][#][ ][#][ ][#][ ] = 0xAA (170)"
wait_for "the user's title back" eval '! title_has DTR'
tm send-keys -t e2e Escape
expect_restored 0

# linetest: the line levels, below and beside, and nothing of the expander.
for size in "100 30" "120 25"; do
    read -r w h <<<"$size"
    start_pane "$w" "$h" "$linetest" --simulate
    wait_for "the port prompt (${w}x$h)" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
    if ((h > 25)); then
        wait_for "the line levels below (${w}x$h)" row_is 26 "Fixture: DTR 0  RTS 0  TXD mark"
    else
        expect_beside 1 "Fixture: DTR 0  RTS 0  TXD mark"
    fi
    screen_has "PCF8574" && fail "linetest shows an expander (${w}x$h)"
    title_has "PCF8574" && fail "linetest shows an expander in the title (${w}x$h)"
    tm send-keys -t e2e Escape
    expect_restored 0
done
echo "PASS"
