#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A test rig in Python: the pcfbench module checks a board with a PCF8574
at 0x20 (P0..P3 drive LEDs, low is on) and an LM75 temperature sensor at
0x48, in the process, with no pcfbus in between.

    fixture_rig.py                          the simulated board
    fixture_rig.py --device=/dev/ttyUSB0    the board on a USB adapter (--port=1: COM1)
    fixture_rig.py --ftdi                   on an FTDI adapter in bit-bang mode

Ends with PASS (exit 0) or FAIL (exit 1)."""

import argparse
import sys

import pcfbench
from pcfbench import i2c_msg


class Failed(Exception):
    pass


def expect(ok, what):
    if not ok:
        raise Failed(what)


def test_board(board):
    report = board.check()                  # wiring and adapter, before addressing anything
    expect(report.ok, f"wiring: {report.verdict}")
    print(f"wiring: settle={report.settle_us}")

    found = board.scan(all=True)
    for chip in (0x20, 0x48):
        expect(chip in found, f"no chip answers at {chip:#04x} (found: {[hex(a) for a in found]})")

    for led in range(4):                    # each LED on in turn, P4..P7 released
        value = 0xFF & ~(1 << led)
        board.write(value)
        pins = board.read()
        expect(pins & 0x0F == value & 0x0F, f"LED {led}: wrote {value:#04x}, pins read {pins:#04x}")
    board.write(0xFF)                       # all LEDs off

    # The temperature register: a write of the pointer (0), then two bytes;
    # the first is whole degrees, signed.
    high, low = board.transfer(i2c_msg.write(0x48, [0]), i2c_msg.read(0x48, 2))[0]
    celsius = high - 256 if high & 0x80 else high
    expect(10 <= celsius <= 40, f"temperature {celsius} °C is outside 10..40 °C")
    print(f"temperature: {celsius} °C")


def main():
    parser = argparse.ArgumentParser(description="Checks the board; the simulated one without a port.")
    port = parser.add_mutually_exclusive_group()
    port.add_argument("--device", help="the tty of the fixture, e.g. /dev/ttyUSB0")
    port.add_argument("--port", type=int, choices=range(1, 5), help="COM port 1..4 (/dev/ttyS0..3)")
    port.add_argument("--ftdi", nargs="?", const=True, metavar="SERIAL",
                      help="an FTDI adapter in bit-bang mode: the one plugged in, or the one with this serial number")
    parser.add_argument("--trace", help="record the lines as a Value Change Dump")
    args = parser.parse_args()
    if args.device or args.port or args.ftdi:
        where = dict(device=args.device, port=args.port, ftdi=args.ftdi or False)
    else:
        where = dict(simulate=True, sim_lm75=0x48)
    try:
        with pcfbench.Fixture(**where, trace=args.trace) as board:
            test_board(board)
    except (Failed, OSError) as failure:    # OSError: the port, or a chip that did not answer
        print(f"FAIL: {failure}")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
