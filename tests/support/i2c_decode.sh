#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one way the tests decode a trace: sigrok-cli's I2C decoder (SCL on the
# wire scl, SDA on sda), its addr-data annotations (starts, addresses, data,
# acknowledges, stops), one a line, as the golden files hold them. An
# independent decoder is the proof that a dumped waveform is the bus traffic
# that ran.
# Usage: i2c_decode.sh VCD [DECODER ANNOTATIONS]: with a chip's decoder
# (eeprom24xx, lm75) stacked on the I2C decoder, its annotations as -A takes
# them ("eeprom24xx=ops:warnings"). Exit 77 when sigrok-cli is not
# installed, otherwise sigrok-cli's status, its complaints in the output.
set -u
if ! command -v sigrok-cli >/dev/null 2>&1; then
    echo "sigrok-cli is not installed (package sigrok-cli)"
    exit 77
fi
if [ ! -r "${1:-}" ]; then
    echo "no trace to decode: '${1:-}'"
    exit 1
fi
# The decoder reports an edge only when a sample follows it. A trace cut
# short (its tool killed, its reader gone) ends at its last change, the STOP
# of the last transaction: one more timestamp lets the decoder see it.
last=$(grep '^#[0-9]*$' "$1" | tail -n 1)
{
    cat "$1"
    [ -n "$last" ] && echo "#$((${last#\#} + 1))"
} | if [ $# -ge 3 ]; then
    sigrok-cli -I vcd -i - -P "i2c:scl=scl:sda=sda,$2" -A "$3" 2>&1
else
    sigrok-cli -I vcd -i - -P i2c:scl=scl:sda=sda -A i2c=addr-data 2>&1
fi
