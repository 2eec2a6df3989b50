# SPDX-License-Identifier: MIT
# A short pcftest session on the simulated fixture in tmux, as a user would
# run it: the screen and the LEDs at each step, the exit, and the trace
# decoded by an independent I2C decoder.
# Usage: pcftest_session.sh PCFTEST
tool=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1
source "$(dirname "$0")/trace_decode.sh"

trace="$E2E_TMP/pcftest.vcd"
start_pane 100 30 "$tool" --simulate --trace="$trace"
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
screen_has "Dilenske nastroje TEST IO PCF8574" || fail "no title"
tm send-keys -t e2e 1
wait_for "the value prompt" screen_has "ZADEJ HODNOTU 0 AZ MAX 255 :"
screen_has "UKONCENI PROGRAMU STISKNI <ESC>" || fail "no ESC hint"
tm send-keys -t e2e 170 Enter
wait_for "the output" screen_has "Vystupni hodnota je : 170"
screen_has "= 0xAA (170)" || fail "the LEDs do not show 170 while it is held"
tm send-keys -t e2e Space
wait_for "the pins back at 0" screen_has "Vystupni hodnota je : 0"
screen_has "= 0x00 (0)" || fail "the LEDs do not show 0 after the key"
tm send-keys -t e2e '$0F' Enter
wait_for "the second output" screen_has "Vystupni hodnota je : 15"
tm send-keys -t e2e Escape
expect_restored 0

expect_decoded "$trace" pcftest_session
echo "PASS"
