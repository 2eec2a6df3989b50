#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus against the command-line I2C tools themselves (Debian's i2c-tools),
# run on a stand-in for /dev/i2c-0 (tests/support/i2c_dev_shim.c, loaded
# with LD_PRELOAD) that has the same chips as the simulated bus: scan's grid
# against i2cdetect's, dump's tables against i2cdump's, get's values against
# i2cget's, and the bytes that transfer's fill suffixes write against those
# i2ctransfer writes, byte for byte. Without i2c-tools it is skipped.
# Usage: i2c_tools_test.sh PCFBUS CXX
pcfbus=$1 cxx=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/script_checks.sh"

for tool in i2cdetect i2cdump i2cget i2ctransfer; do
    command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (i2c-tools)"; exit 77; }
done
"$cxx" -x c -shared -fPIC -O1 -o "$tmp/shim.so" "$here/../support/i2c_dev_shim.c" -ldl ||
    { echo "FAIL the stand-in for /dev/i2c-0 does not build"; exit 1; }

# An image with every kind of byte the ASCII column tells apart.
head -c 256 /dev/urandom >"$tmp/image.bin"
printf '\x00\xff\x7f\x20\x7e\x41\x1f\x80' | dd of="$tmp/image.bin" conv=notrunc status=none

# same NAME TOOL_COMMAND -- PCFBUS_ARGS...: both print the same, byte for byte.
same() {
    local name=$1 tool=() pcf=()
    shift
    while [ "$1" != -- ]; do tool+=("$1"); shift; done
    shift
    LD_PRELOAD="$tmp/shim.so" SHIM_CHIPS=${chips:-} SHIM_IMAGE="$tmp/image.bin" "${tool[@]}" >"$tmp/tool" 2>"$tmp/tool.err"
    "$pcfbus" --simulate "$@" >"$tmp/pcfbus" 2>"$tmp/pcfbus.err" </dev/null
    if cmp -s "$tmp/tool" "$tmp/pcfbus" && [ -s "$tmp/tool" ]; then
        pass
    else
        fail "$name" "${tool[*]} and pcfbus $* differ:"$'\n'"$(diff "$tmp/tool" "$tmp/pcfbus" | head -20)$(cat "$tmp/tool.err")"
    fi
}

# scan's grid: i2cdetect's default range is scan all, and FIRST LAST each other's.
chips=0x20,0x48,0x50
bus=(--sim-lm75=0x48 --sim-eeprom=0x50)
same "the grid of scan all" i2cdetect -y 0 -- "${bus[@]}" scan all --grid
for range in "0x20 0x27" "0x48 0x48" "0x10 0x6f" "0x08 0x77" "0x50 0x5f"; do
    # shellcheck disable=SC2086
    same "the grid of scan $range" i2cdetect -y 0 $range -- "${bus[@]}" scan $range --grid
done

# dump's tables, an EEPROM with the image and an address where nothing answers.
chips=0x50
eeprom=(--sim-eeprom=0x50 --sim-eeprom-file="$tmp/image.bin")
for mode in b w i; do
    same "dump in mode $mode" i2cdump -y 0 0x50 "$mode" -- "${eeprom[@]}" dump 0x50 "$mode"
    for range in 0x05-0x1a 0x13-0x13 0xf0-0xff 0x00-0x0f 0x31-0x9e; do
        same "dump in mode $mode of $range" i2cdump -y -r "$range" 0 0x50 "$mode" -- \
            "${eeprom[@]}" dump 0x50 "$mode" "${range%-*}" "${range#*-}"
    done
done
for mode in b w; do
    same "dump in mode $mode of a silent address" i2cdump -y 0 0x51 "$mode" -- "${eeprom[@]}" dump 0x51 "$mode"
done

# get's values: a byte, a word (low byte first), the register written alone
# and read, I2C blocks of a length and of the default 32, the current register.
for args in "0x19" "0x19 b" "0x19 w" "0xfe w" "0x40 c" "0x10 i 4" "0xe0 i" ""; do
    # shellcheck disable=SC2086
    same "get 0x50 $args" i2cget -y 0 0x50 $args -- "${eeprom[@]}" get 0x50 $args
done

# The bytes the fill suffixes write: i2ctransfer's against what pcfbus
# wrote into the EEPROM (a page of 8 from its word address 0x10).
for byte in 0= 7= 0+ 0xfe+ 0xff- 1- 0p 1p 0x42p 0xffp 0x99p 0x13p; do
    rm -f "$tmp/log"
    LD_PRELOAD="$tmp/shim.so" SHIM_CHIPS=0x50 SHIM_LOG="$tmp/log" i2ctransfer -y 0 w9@0x50 0x10 "$byte" >/dev/null 2>&1
    theirs=$(sed -n 's/^w@0x50: 10 //p' "$tmp/log")
    ours=$("$pcfbus" --simulate --sim-eeprom=0x50 transfer w9@0x50 0x10 "$byte" wait 5 transfer w1@0x50 0x10 r8 \
        </dev/null 2>&1 | sed 's/0x//g')
    [ -n "$theirs" ] && [ "$ours" == "$theirs" ] && pass ||
        fail "the fill $byte" "i2ctransfer wrote '$theirs', pcfbus '$ours'"
done
chips=0x50
same "a read's line, as i2ctransfer prints it" i2ctransfer -y 0 w1@0x50 0x10 r5 -- "${eeprom[@]}" transfer w1@0x50 0x10 r5

checks_done
