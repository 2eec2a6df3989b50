#!/bin/sh
# SPDX-License-Identifier: MIT
# The guest's first process. Its arguments (after "--" on the kernel's
# command line) are MODE TOOL ARGS...: "script" runs the tool with its
# output captured, "terminal" with the console (COM2) as its terminal,
# "unprivileged" as "script" but as the user nobody. Then it reports the
# tool's output and exit status on the console between "@@vm" lines and
# powers the machine off; COM1 is left to the tool alone.
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
# CUSE for pcfbus i2c-dev, where the image has it: fuse first, which cuse
# needs; then a USB guest's host controller and serial driver, in their order.
for module in fuse cuse $(cat /lib/modules/usb.order 2>/dev/null); do
    [ -f "/lib/modules/$module.ko" ] && insmod "/lib/modules/$module.ko"
done
exec </dev/ttyS1 >/dev/ttyS1 2>&1
: >/tmp/out
mode=$1
shift
# shellcheck disable=SC2016 # the shell that su starts expands "$0" "$@"
case $mode in
    script) "$@" >/tmp/out 2>/tmp/err ;;
    unprivileged) su -s /bin/sh -c '"$0" "$@"' -- nobody "$@" >/tmp/out 2>/tmp/err ;;
    terminal)
        # The host's side of the console is an 80x25 terminal.
        stty rows 25 cols 80
        TERM=xterm setsid -c "$@" 2>/tmp/err ;;
    *) echo "guest init: unknown mode '$mode'" >/tmp/err; false ;;
esac
status=$?
# A session leader's end hangs its terminal up: the console again.
exec </dev/ttyS1 >/dev/ttyS1 2>&1
# A line break after each part: a marker starts a line even after output
# that ends without one.
echo
echo "@@vm stdout"
cat /tmp/out
echo
echo "@@vm stderr"
cat /tmp/err
echo
echo "@@vm status $status"
poweroff -f
