#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus i2c-dev on this side of the virtual PC: its usage errors, and its
# start where the kernel has no CUSE (exit 1, the line naming modprobe
# cuse, nothing on standard output, no line of the port touched). The node
# itself is served in the guest (tests/vm).
# Usage: i2c_dev_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1
usage="Try 'pcfbus --help'."

expect_run "no bus number" 2 "" "pcfbus: i2c-dev takes the bus number N of /dev/i2c-N, 0..1048575"$'\n'"$usage" \
    "$pcfbus" --simulate i2c-dev
expect_run "a bus number too large" 2 "" \
    "pcfbus: i2c-dev takes the bus number N of /dev/i2c-N, 0..1048575, not '1048576'"$'\n'"$usage" \
    "$pcfbus" --simulate i2c-dev 1048576
expect_run "a command after it" 2 "" \
    "pcfbus: i2c-dev runs alone and takes only --owned=ADDR\[,ADDR...\], not 'read'"$'\n'"$usage" \
    "$pcfbus" --simulate i2c-dev 9 read
expect_run "after another command" 2 "" \
    "pcfbus: i2c-dev runs alone: 'pcfbus \[OPTION\]... i2c-dev N' serves the bus as /dev/i2c-N"$'\n'"$usage" \
    "$pcfbus" --simulate read i2c-dev 9
expect_run "an owned address out of range" 2 "" \
    "pcfbus: --owned takes 7-bit addresses 0x00..0x7f, not '0x80'"$'\n'"$usage" \
    "$pcfbus" --simulate i2c-dev 9 --owned=0x20,0x80
echo read >"$tmp/commands"
expect_run "with a command file" 2 "" \
    "pcfbus: i2c-dev runs alone: no -f (its requests come through /dev/i2c-N)"$'\n'"$usage" \
    "$pcfbus" --simulate -f "$tmp/commands" i2c-dev 9

if [ -e /dev/cuse ]; then
    echo "SKIP the start without CUSE: this kernel has /dev/cuse"
else
    no_cuse="/dev/cuse: No such file or directory: this kernel has no CUSE loaded (modprobe cuse, as root)"
    expect_run "no CUSE" 1 "" "pcfbus: i2c-dev: $no_cuse" "$pcfbus" --simulate i2c-dev 9
    expect_run "no CUSE in JSON" 1 \
        "{\"command\":\"i2c-dev\",\"ok\":false,\"error\":\"$no_cuse\",\"status\":1}" "" \
        "$pcfbus" --simulate --json i2c-dev 9
    # The port is not taken before the node can be made: its lines never move.
    expect_run "no CUSE leaves the lines alone" 1 "" "pcfbus: i2c-dev: $no_cuse" \
        "$pcfbus" --simulate --trace="$tmp/trace.vcd" i2c-dev 9
    if [ -e "$tmp/trace.vcd" ]; then fail "no CUSE leaves the lines alone" "a trace was written"; else pass; fi
fi
checks_done
