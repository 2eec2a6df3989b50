# SPDX-License-Identifier: MIT
# Keys typed into the tools through tmux. Alt+key, which tmux sends as ESC
# and the key, is ESC and then that key: in the line input the ESC erases
# the line and the key is typed; in linetest the ESC ends the tool before
# the key is read. The extended keys with modifiers that tmux sends as
# sequences (Shift+Tab, Ctrl+Left, Alt+Up, Ctrl+F1) are keys at pcftest's
# wait, each starting a new pass. An é is one character, echoed as itself
# and erased by one Backspace.
# Usage: typed_keys.sh PCFTEST LINETEST
pcftest=$1
linetest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1
export LC_ALL=C.UTF-8  # for the é to be drawn

prompt="ZADEJ HODNOTU 0 AZ MAX 255 : "
value_prompt_empty() { row_is 7 "                        ${prompt% }"; }

start_pane 100 30 "$pcftest" --simulate
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e 1
wait_for "the value prompt" value_prompt_empty

tm send-keys -t e2e 12 M-3 4 Enter
wait_for "34: Alt+3 is ESC (the 12 erased) and 3" screen_has "Vystupni hodnota je : 34"

value=1
for key in BTab C-Left M-Up C-F1; do
    tm send-keys -t e2e "$key"
    wait_for "a new pass after $key" screen_has "Vystupni hodnota je : 0"
    wait_for "the value prompt after $key, not the end" value_prompt_empty
    tm send-keys -t e2e "$value" Enter
    wait_for "the value typed after $key" screen_has "Vystupni hodnota je : $value"
    value=$((value + 1))
done

tm send-keys -t e2e Space
wait_for "the value prompt before é" value_prompt_empty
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

trace="$E2E_TMP/linetest.vcd"
start_pane 100 30 "$linetest" --simulate --trace="$trace"
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e 1
wait_for "the key loop" screen_has "<Z>APNUTI <V>YPNUTI VYSTUPU"
tm send-keys -t e2e M-z
expect_restored 0
# txd at space ("0#" in the trace) only after a Z.
! grep -qx '0#' "$trace" || fail "Alt+z switched the lines on before its ESC ended the tool"
echo "PASS"
