# SPDX-License-Identifier: MIT
"""The PCF8574 bench fixture on a serial port, from Python.

The fixture carries a PCF8574 I/O expander (and perhaps other chips) on a
two-wire (I2C) bus that is driven bit by bit through the port's
modem-control lines: DTR is SDA, RTS is SCL, CTS reads SDA back. The bus,
pacing, settle, trace and simulated fixture are those of the pcfbench tools.

    Fixture   the expander's pins and a watch on them, scan, the wiring check,
              a chip's registers as pcfbus get, set and dump, combined transfers
    SMBus     smbus2's SMBus interface on the same bus, for code written for it
    i2c_msg   one message of a combined transfer (Fixture.transfer, SMBus.i2c_rdwr)
    NoAnswer  a device did not answer: OSError with errno EREMOTEIO
    PinChange a change of the pins, as Fixture.watch() returns them

    with pcfbench.Fixture(simulate=True, sim_inputs=0xF0) as fixture:
        fixture.write(0xFF)
        assert fixture.read() == 0xF0
"""

from ._core import NoAnswer
from ._fixture import Fixture, PinChange, WiringReport
from ._smbus import SMBus

__all__ = ["Fixture", "NoAnswer", "PinChange", "SMBus", "WiringReport", "i2c_msg"]

# The package is where they are documented and found.
for _name in ("Fixture", "NoAnswer", "PinChange", "SMBus", "WiringReport"):
    globals()[_name].__module__ = __name__
del _name


def __getattr__(name):
    # i2c_msg is a ctypes structure, as smbus2's is: ctypes is imported when it is first used.
    if name == "i2c_msg":
        from ._messages import i2c_msg

        i2c_msg.__module__ = __name__
        globals()["i2c_msg"] = i2c_msg
        return i2c_msg
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
