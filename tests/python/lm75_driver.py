# SPDX-License-Identifier: MIT
"""An LM75 temperature sensor driver as it is written for a board with a
native I2C bus, against smbus2's interface: registers through SMBus calls
(the words swapped, since the LM75 sends its high byte first), a missing
sensor told by errno. Nothing in it knows the fixture."""

import errno

TEMPERATURE, CONFIGURATION, HYSTERESIS, OVERSHOOT = 0, 1, 2, 3
SHUTDOWN = 0x01


def _swapped(word):
    return (word & 0xFF) << 8 | word >> 8


def _celsius(register):
    """A register's 9 bits of two's complement in half degrees, in bits 15..7."""
    value = register >> 7
    if value & 0x100:
        value -= 0x200
    return value / 2


def _register(celsius):
    return (round(celsius * 2) & 0x1FF) << 7


class LM75:
    def __init__(self, bus, address=0x48):
        self.bus = bus
        self.address = address

    def present(self):
        try:
            self.bus.read_byte_data(self.address, CONFIGURATION)
        except OSError as error:
            if error.errno in (errno.EREMOTEIO, errno.ENXIO):
                return False
            raise
        return True

    def temperature(self):
        return _celsius(_swapped(self.bus.read_word_data(self.address, TEMPERATURE)))

    def overshoot(self):
        return _celsius(_swapped(self.bus.read_word_data(self.address, OVERSHOOT)))

    def set_overshoot(self, celsius):
        self.bus.write_word_data(self.address, OVERSHOOT, _swapped(_register(celsius)))

    def shut_down(self, off=True):
        config = self.bus.read_byte_data(self.address, CONFIGURATION)
        config = config | SHUTDOWN if off else config & ~SHUTDOWN
        self.bus.write_byte_data(self.address, CONFIGURATION, config)
        return self.bus.read_byte_data(self.address, CONFIGURATION)
