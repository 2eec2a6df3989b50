# SPDX-License-Identifier: MIT
# ESC typed together with other keys, as a paste or a script types it (one
# send-keys) and as a person types it inside tmux, whose client passes ESC
# and a key typed within its escape-time (500 ms) on together: ESC is ESC
# and then that key, whatever the interval. At pcftest's value line the ESC
# erases the line and the keys after it are typed: the values written are
# read from the trace. In linetest ESC and z end the tool, the lines never on.
# Usage: esc_bursts.sh PCFTEST LINETEST
pcftest=$1
linetest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1
source "$(dirname "$0")/trace_decode.sh"

prompt="ZADEJ HODNOTU 0 AZ MAX 255 :"
value_prompt_empty() { row_is 7 "                        $prompt"; }

for way in direct nested; do
    start=start_pane
    [[ $way == nested ]] && start=start_nested_pane
    trace="$E2E_TMP/pcftest-$way.vcd"
    $start 100 30 "$pcftest" --simulate --trace="$trace"
    wait_for "the port prompt ($way)" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
    tm send-keys -t e2e 1
    wait_for "the value prompt ($way)" value_prompt_empty

    if [[ $way == nested ]]; then
        # 12 typed 0.3 s after the ESC, within tmux's escape-time.
        tm send-keys -t e2e 5 Escape
        sleep 0.3
        tm send-keys -t e2e 12 Enter
    else
        tm send-keys -t e2e 5 Escape 12 Enter
    fi
    wait_for "12 after 5 ESC 12 ($way)" screen_has "Vystupni hodnota je : 12"
    tm send-keys -t e2e Space
    wait_for "the value prompt after 12 ($way)" value_prompt_empty
    tm send-keys -t e2e Escape '$80' Enter
    wait_for "128 after ESC \$80 ($way)" screen_has "Vystupni hodnota je : 128"
    tm send-keys -t e2e Space
    wait_for "the value prompt after 128 ($way)" value_prompt_empty
    # The ESC erases the 7; Enter on the empty line waits for more.
    tm send-keys -t e2e 7 Escape Enter
    tm send-keys -t e2e 3 Enter
    wait_for "3 after 7 ESC Enter 3 ($way)" screen_has "Vystupni hodnota je : 3"
    tm send-keys -t e2e Space
    wait_for "the value prompt after 3 ($way)" value_prompt_empty
    tm send-keys -t e2e 9 Escape -1 Enter
    expect_restored 201
    screen_has "Runtime error 201 at " || fail "no runtime error line after 9 ESC -1 ($way)"
    expect_decoded "$trace" pcftest_esc_bursts

    trace="$E2E_TMP/linetest-$way.vcd"
    $start 100 30 "$linetest" --simulate --trace="$trace"
    wait_for "the port prompt ($way)" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
    tm send-keys -t e2e 1
    wait_for "the key loop ($way)" screen_has "<Z>APNUTI <V>YPNUTI VYSTUPU"
    tm send-keys -t e2e Escape z
    expect_restored 0
    # txd at space ("0#" in the trace) only after a Z.
    ! grep -qx '0#' "$trace" || fail "the z after ESC switched the lines on ($way)"
done
echo "PASS"
