#!/bin/bash
# SPDX-License-Identifier: MIT
# A test rig in bash: one pcfbus serve session (a coprocess) checks a board
# with a PCF8574 at 0x20 (P0..P3 drive LEDs, low is on) and an LM75
# temperature sensor at 0x48. Each command is one line out, one answer back.
#
#   serve_rig.sh                          the simulated board
#   serve_rig.sh --device=/dev/ttyUSB0    the board on a USB adapter (--port=1: COM1)
#
# Any arguments are pcfbus's options. Ends with PASS (exit 0) or FAIL (exit 1).

port=("$@")
[ $# -gt 0 ] || port=(--simulate --sim-lm75=0x48)

fail() {
    echo "FAIL: $*"
    exit 1
}

# ask COMMAND: sends one command, leaves its answer in $answer; an error
# answer, or a pcfbus that has ended (the reason is on standard error), fails.
ask() {
    { echo "$1" >&"${bus[1]}"; } 2>/dev/null && IFS= read -r answer <&"${bus[0]}" ||
        fail "pcfbus ended before answering '$1'"
    case $answer in error*) fail "$answer" ;; esac
}

trap '' PIPE    # a pcfbus that has ended is a failed write, not the end of this script
coproc bus { exec pcfbus "${port[@]}" serve; }
pid=$bus_PID                            # bash forgets bus_PID once pcfbus has ended

ask check                               # wiring and adapter, before addressing anything
echo "wiring: ${answer##*; }"           # the settle it found, e.g. settle=0

ask "scan all"                          # the addresses that answer: 0x20; 0x48
for chip in 0x20 0x48; do
    [[ "; $answer; " == *"; $chip; "* ]] || fail "no chip answers at $chip (found: $answer)"
done

for led in 0 1 2 3; do                  # each LED on in turn, P4..P7 released
    printf -v value '0x%02x' $((0xff & ~(1 << led)))
    ask "write $value"
    ask read
    (( (answer & 0x0f) == (value & 0x0f) )) || fail "LED $led: wrote $value, pins read $answer"
done
ask "write 0xff"                        # all LEDs off

ask "transfer w1@0x48 0 r2"             # the temperature register: two bytes, e.g. 0x19 0x00
read -r high _ <<<"$answer"
celsius=$(( (high ^ 0x80) - 0x80 ))     # the first byte is whole degrees, signed
(( celsius >= 10 && celsius <= 40 )) || fail "temperature $celsius °C is outside 10..40 °C"
echo "temperature: $celsius °C"

exec {bus[1]}>&-                        # the end of input ends the session
wait "$pid" || fail "pcfbus ended with status $?"
echo PASS
