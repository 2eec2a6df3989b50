# SPDX-License-Identifier: MIT
"""A PCF8574 driver as it is written for a board with a native I2C bus,
against smbus2's interface: open_bus() is the one line that changes for the
fixture (here it takes the bus to use)."""


def open_bus(smbus_class, **where):
    # On a board: from smbus2 import SMBus; return SMBus(1)
    return smbus_class(**where)


class PCF8574:
    """Eight quasi-bidirectional pins: a 1 releases a pin, so it can be read."""

    def __init__(self, bus, address=0x20):
        self.bus = bus
        self.address = address
        self.outputs = 0xFF  # the expander's state after power-up

    def write(self, value):
        self.outputs = value & 0xFF
        self.bus.write_byte(self.address, self.outputs)

    def read(self):
        return self.bus.read_byte(self.address)

    def pin(self, n):
        return (self.read() >> n) & 1

    def toggle(self, n):
        self.write(self.outputs ^ (1 << n))
