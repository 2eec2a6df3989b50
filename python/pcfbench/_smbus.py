# SPDX-License-Identifier: MIT
"""smbus2's SMBus on the fixture's bus: the methods this bus can serve, with
smbus2's names, parameters and return types, so that code written for a
board with a native I2C bus runs here once the line that opens the bus
names the fixture. Each SMBus command is the I2C transfer it stands for."""

import errno
import inspect

from . import _messages, _options
from ._fixture import Fixture
from ._messages import i2c_msg

# As smbus2 limits a block, so code that runs here runs there too.
I2C_SMBUS_BLOCK_MAX = 32


class SMBus:
    """smbus2's SMBus interface on the fixture's bus, opened with the
    Fixture's arguments (by name: port=N, device=PATH or simulate=True, and
    the rest). force is taken and has no meaning here: no kernel driver
    holds an address. A device that does not answer raises NoAnswer, an
    OSError with errno EREMOTEIO as smbus2 raises it; what this bus cannot
    serve (PEC, process calls, block reads) raises OSError with errno
    EOPNOTSUPP."""

    def __init__(self, *bus, **options):
        if bus:
            raise TypeError(_kernel_bus(bus[0]))
        self.fixture = Fixture(**options)

    __init__.__signature__ = inspect.signature(Fixture.__init__)

    def close(self):
        """Closes the fixture (see Fixture.close)."""
        self.fixture.close()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def write_quick(self, i2c_addr, force=None):
        """The address alone, as a write: a probe."""
        self.fixture.transfer(i2c_msg.write(_address(i2c_addr), b""))

    def read_byte(self, i2c_addr, force=None):
        """One byte read from the device."""
        message = i2c_msg.read(_address(i2c_addr), 1)
        self.fixture.transfer(message)
        return bytes(message)[0]

    def write_byte(self, i2c_addr, value, force=None):
        """One byte written to the device."""
        self.fixture.transfer(i2c_msg.write(_address(i2c_addr), [_options.byte("value", value)]))

    def read_byte_data(self, i2c_addr, register, force=None):
        """The byte of a register: the register written, then one byte read."""
        return self._read(i2c_addr, register, 1)[0]

    def write_byte_data(self, i2c_addr, register, value, force=None):
        """A byte written to a register."""
        self._write(i2c_addr, register, [_options.byte("value", value)])

    def read_word_data(self, i2c_addr, register, force=None):
        """The word of a register, low byte first as SMBus sends it."""
        low, high = self._read(i2c_addr, register, 2)
        return low | high << 8

    def write_word_data(self, i2c_addr, register, value, force=None):
        """A word written to a register, low byte first."""
        value = _options.integer("value", value)
        if not 0 <= value <= 0xFFFF:
            raise ValueError(f"value must be 0..65535, not {value}")
        self._write(i2c_addr, register, [value & 0xFF, value >> 8])

    def read_i2c_block_data(self, i2c_addr, register, length, force=None):
        """length bytes (1..32) from a register on: a list of ints."""
        length = _options.integer("length", length)
        if length > I2C_SMBUS_BLOCK_MAX:
            raise ValueError(f"Desired block length over {I2C_SMBUS_BLOCK_MAX} bytes")
        if length < 1:
            raise ValueError(f"length must be 1..{I2C_SMBUS_BLOCK_MAX}, not {length}")
        return list(self._read(i2c_addr, register, length))

    def write_i2c_block_data(self, i2c_addr, register, data, force=None):
        """The bytes of data (at most 32) written from a register on."""
        data = _bytes(data)
        if len(data) > I2C_SMBUS_BLOCK_MAX:
            raise ValueError(f"Data length cannot exceed {I2C_SMBUS_BLOCK_MAX} bytes")
        self._write(i2c_addr, register, data)

    def write_block_data(self, i2c_addr, register, data, force=None):
        """An SMBus block write: the register, the count, then the bytes (at most 32)."""
        data = _bytes(data)
        if len(data) > I2C_SMBUS_BLOCK_MAX:
            raise ValueError(f"Data length cannot exceed {I2C_SMBUS_BLOCK_MAX} bytes")
        self._write(i2c_addr, register, bytes([len(data)]) + data)

    def i2c_rdwr(self, *i2c_msgs):
        """One combined transfer of i2c_msg messages (these or smbus2's),
        joined by repeated STARTs; the read messages are filled in."""
        self.fixture.transfer(*i2c_msgs)

    def read_block_data(self, i2c_addr, register, force=None):
        """Not served: the device says how many bytes follow, and this bus reads a count fixed in advance."""
        _not_served("read_block_data", "an SMBus block read")

    def process_call(self, i2c_addr, register, value, force=None):
        """Not served."""
        _not_served("process_call", "SMBus process calls")

    def block_process_call(self, i2c_addr, register, data, force=None):
        """Not served."""
        _not_served("block_process_call", "SMBus block process calls")

    def enable_pec(self, enable=True):
        """PEC is not served; enable=False is what this bus does anyway."""
        if enable:
            _not_served("enable_pec", "SMBus packet error checking (PEC)")

    @property
    def pec(self):
        return 0

    @pec.setter
    def pec(self, enable):
        self.enable_pec(bool(enable))

    def _read(self, i2c_addr, register, length):
        address = _address(i2c_addr)
        message = i2c_msg.read(address, length)
        self.fixture.transfer(i2c_msg.write(address, [_options.byte("register", register)]), message)
        return bytes(message)

    def _write(self, i2c_addr, register, data):
        self.fixture.transfer(i2c_msg.write(_address(i2c_addr), bytes([_options.byte("register", register)]) + bytes(data)))


def _kernel_bus(bus):
    """Why SMBus(bus) is refused, and how that bus is reached: a bus number
    (or its /dev/i2c-N) is a kernel bus, which smbus2 itself opens once
    pcfbus serves the fixture there."""
    text = str(bus)
    number = text.removeprefix("/dev/i2c-") if isinstance(bus, str) else text
    n = number if number.isdigit() else "N"
    return (f"SMBus({bus!r}) names a kernel I2C bus, and this SMBus takes the fixture's arguments by name"
            f" (port=N, device=PATH or simulate=True); to reach the fixture as /dev/i2c-{n}, run"
            f" 'pcfbus [PORT OPTIONS] i2c-dev {n}' and open smbus2.SMBus({n}) there")


def _address(i2c_addr):
    return _messages.seven_bit("i2c_addr", i2c_addr)


def _bytes(data):
    try:
        return bytes(data)
    except (TypeError, ValueError):
        raise ValueError("data must be bytes, or a list of ints 0..255") from None


def _not_served(method, what):
    raise OSError(errno.EOPNOTSUPP, f"{method}: the fixture's bus does not serve {what}")
