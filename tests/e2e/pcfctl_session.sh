# SPDX-License-Identifier: MIT
# A short pcfctl session on the simulated fixture in tmux: the log on the
# screen, the exit, and the trace decoded by an independent I2C decoder.
# Usage: pcfctl_session.sh PCFCTL
tool=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1
source "$(dirname "$0")/trace_decode.sh"

trace="$E2E_TMP/pcfctl.vcd"
start_pane 100 30 "$tool" --simulate --sim-inputs=0x0F --trace="$trace"
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
screen_has "Dilna, nastroje Ovladani PCF" || fail "no title"
tm send-keys -t e2e 2
wait_for "the first prompt" row_is 1 "vystupni bajt"
tm send-keys -t e2e 255 Enter
wait_for "the byte read back" row_is 2 "vstup = 15"
screen_has "= 0x0F (15)" || fail "the LEDs do not show the pins pulled low by the inputs"
tm send-keys -t e2e 0 Enter
expect_restored 0

expect_decoded "$trace" pcfctl_session

# Ended by Ctrl-Break mid-session: exit 255, and the trace holds every
# transaction up to then.
start_pane 100 30 "$tool" --simulate --trace="$trace"
pcfctl_first_pass 5
tm send-keys -t e2e 7 C-c
expect_restored 255
expect_decoded "$trace" pcfctl_ctrl_break
echo "PASS"
