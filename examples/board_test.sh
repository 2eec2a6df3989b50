#!/bin/bash
# SPDX-License-Identifier: MIT
# A production test of a PCF8574 board: its serial number written to the
# board's 24C02 EEPROM (0x50, 8 ASCII characters at word address 0) and read
# back, its four LEDs (P0..P3, low is on) lit in turn, and its button (P7,
# pressed pulls it low) found released, then pressed by the operator. One
# pcfbus serve session runs the whole test.
#
#   board_test.sh                                  the simulated board, serial SIM00001
#   board_test.sh AB123456 --device=/dev/ttyUSB0   a board on a USB adapter
#
# The arguments after the serial number are pcfbus's options; the simulated
# board's button is pressed at 1 s of its time (--sim-input-changes) and held.
# Ends with PASS (exit 0) or FAIL (exit 1).

serial=${1:-SIM00001}
port=("${@:2}")
[ ${#port[@]} -gt 0 ] || port=(--simulate --sim-eeprom=0x50 --sim-input-changes=1000:0x7f)

fail() {
    echo "FAIL $serial: $*"
    exit 1
}
if ! [[ $serial =~ ^[A-Z0-9]{8}$ ]]; then
    echo "usage: $0 [SERIAL [PCFBUS-OPTION]...]: a serial number is 8 capital letters or digits" >&2
    exit 2
fi

# ask COMMAND: sends one command, leaves its answer in $answer; an error
# answer, or a pcfbus that has ended (the reason is on standard error), fails.
ask() {
    { echo "$1" >&"${bus[1]}"; } 2>/dev/null && IFS= read -r answer <&"${bus[0]}" ||
        fail "pcfbus ended before answering '$1'"
    case $answer in error*) fail "$answer" ;; esac
}

trap '' PIPE    # a pcfbus that has ended is a failed write, not the end of this script
coproc bus { exec pcfbus "${port[@]}" serve; }
pid=$bus_PID    # bash forgets bus_PID once pcfbus has ended

ask check
ask "write 0xff"                        # all pins released: LEDs off, P7 an input
ask read
(( answer & 0x80 )) || fail "the button reads pressed before it was asked for (pins $answer)"
echo "wiring and button at rest ok"

# The serial number: one 8-byte page from word address 0, the EEPROM's
# write cycle (5 ms), and the page read back.
bytes=""
for ((i = 0; i < 8; i++)); do
    printf -v byte '0x%02x ' "'${serial:i:1}"   # a character's code
    bytes+=$byte
done
ask "transfer w9@0x50 0 $bytes"
ask "wait 5"
ask "transfer w1@0x50 0 r8"
[ "$answer " = "$bytes" ] || fail "EEPROM reads back $answer, wrote $bytes"
echo "serial number written and read back"

for led in 0 1 2 3; do                  # each LED on for 0.1 s, P7 released
    printf -v value '0x%02x' $((0xff & ~(1 << led)))
    ask "write $value"
    ask read
    (( (answer & 0x0f) == (value & 0x0f) )) || fail "LED $led: wrote $value, pins read $answer"
    ask "wait 100"
done
ask "write 0xff"
echo "LEDs ok"

echo "press the button within 30 s"
ask "watch --until=0x00/0x80 --timeout=30"   # until P7 reads low: the pins at each change
(( (${answer##*; } & 0x80) == 0 )) || fail "the button was not pressed (pins $answer)"
echo "button ok"

exec {bus[1]}>&-                        # the end of input ends the session
wait "$pid" || fail "pcfbus ended with status $?"
echo "PASS $serial"
