# SPDX-License-Identifier: MIT
# Alt+key and a non-ASCII character typed into the tools, which a terminal
# sends as ESC and the key, and as several UTF-8 bytes. Alt+key reads as the
# PC's extended key, so it never counts as ESC: not at the port prompt, nor
# in the line input, nor while pcftest holds a value, nor in linetest. An é
# is one character, echoed as itself and erased by one Backspace.
# Usage: typed_keys.sh PCFTEST LINETEST
pcftest=$1
linetest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1
export LC_ALL=C.UTF-8  # for the é to be drawn

prompt="ZADEJ HODNOTU 0 AZ MAX 255 : "
value_prompt_empty() { row_is 7 "                        ${prompt% }"; }

start_pane 100 30 "$pcftest" --simulate
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e M-1 1
wait_for "the value prompt after Alt+1 (no port, no end) and 1" value_prompt_empty

tm send-keys -t e2e 12 M-x 3 Enter
wait_for "the value typed around Alt+x" screen_has "Vystupni hodnota je : 123"

tm send-keys -t e2e M-x
wait_for "a new pass after Alt+x" screen_has "Vystupni hodnota je : 0"
wait_for "the value prompt again, not the end" value_prompt_empty

tm send-keys -t e2e é
wait_for "é echoed after the prompt" row_is 7 "                        ${prompt}é"
cursor=$(tm display-message -p -t e2e '#{cursor_x} #{cursor_y}')
[[ "$cursor" == "54 6" ]] || fail "cursor (x y) after é is '$cursor', expected '54 6': é is one cell"
tm send-keys -t e2e BSpace
wait_for "é erased by one Backspace" value_prompt_empty
tm send-keys -t e2e 7 Enter
wait_for "the value typed after é was erased" screen_has "Vystupni hodnota je : 7"
tm send-keys -t e2e Escape
expect_restored 0

start_pane 100 30 "$linetest" --simulate
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e 1
wait_for "the key loop" screen_has "<Z>APNUTI <V>YPNUTI VYSTUPU"
tm send-keys -t e2e M-z z
wait_for "z after Alt+z (no end) to switch the outputs on" screen_has "VYSTUPY ZAPNUTY"
tm send-keys -t e2e Escape
expect_restored 0
echo "PASS"
