# SPDX-License-Identifier: MIT
"""smbus2's SMBus on the fixture's bus: the methods this bus can serve, with
smbus2's names, parameters and return types, so that code written for a
board with a native I2C bus runs here once the line that opens the bus
names the fixture. Each SMBus command is the I2C transfer it stands for."""

from . import _options
from ._fixture import Fixture

# As smbus2 limits a block, so code that runs here runs there too.
I2C_SMBUS_BLOCK_MAX = 32


class SMBus:
    """smbus2's SMBus interface on the fixture's bus, opened with the
    Fixture's arguments (by name: port=N, device=PATH or simulate=True, and
    the rest). force (smbus2's, here and on every method) is taken and
    changes nothing on this bus: no kernel driver holds an address. Opening
    a device that is missing, not readable and writable or a directory
    raises FileNotFoundError, PermissionError or IsADirectoryError with its
    filename, as opening a bus does in smbus2. Each command is the SMBus
    transaction it names, PEC included (enable_pec), to an address
    0x03..0x77 (the bus keeps the others for itself). A device that does not
    answer raises NoAnswer, an OSError with errno EREMOTEIO as smbus2 raises
    it, its text the errno's ("Remote I/O error") and then what went
    unanswered; a block count outside 1..32, OSError with errno EPROTO; a
    PEC that does not match, OSError with errno EBADMSG."""

    def __init__(self, *bus, force=False, **options):
        if bus:
            raise TypeError(_kernel_bus(bus[0]))
        self.fixture = Fixture(**options)
        self._pec = False

    # Its signature is the Fixture's (inspect and help() follow __wrapped__).
    __init__.__wrapped__ = Fixture.__init__

    def close(self):
        """Closes the fixture (see Fixture.close)."""
        self.fixture.close()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.close()

    def write_quick(self, i2c_addr, force=None):
        """The address alone, as a write: a probe."""
        self._smbus(i2c_addr, _WRITE, 0, _QUICK)

    def read_byte(self, i2c_addr, force=None):
        """One byte read from the device."""
        return self._smbus(i2c_addr, _READ, 0, _BYTE)[0]

    def write_byte(self, i2c_addr, value, force=None):
        """One byte written to the device."""
        self._smbus(i2c_addr, _WRITE, _options.byte("value", value), _BYTE)

    def read_byte_data(self, i2c_addr, register, force=None):
        """The byte of a register: the register written, then one byte read."""
        return self._smbus(i2c_addr, _READ, register, _BYTE_DATA)[0]

    def write_byte_data(self, i2c_addr, register, value, force=None):
        """A byte written to a register."""
        self._smbus(i2c_addr, _WRITE, register, _BYTE_DATA, byte=_options.byte("value", value))

    def read_word_data(self, i2c_addr, register, force=None):
        """The word of a register, low byte first as SMBus sends it."""
        return self._smbus(i2c_addr, _READ, register, _WORD_DATA)[1]

    def write_word_data(self, i2c_addr, register, value, force=None):
        """A word written to a register, low byte first."""
        self._smbus(i2c_addr, _WRITE, register, _WORD_DATA, word=_word(value))

    def process_call(self, i2c_addr, register, value, force=None):
        """A word written to a register and a word read back, joined by a repeated START."""
        return self._smbus(i2c_addr, _WRITE, register, _PROC_CALL, word=_word(value))[1]

    def read_block_data(self, i2c_addr, register, force=None):
        """An SMBus block read: the device sends the count (1..32), then that
        many bytes; a list of ints."""
        block = self._smbus(i2c_addr, _READ, register, _BLOCK_DATA)[2]
        return list(block[1:1 + block[0]])

    def write_block_data(self, i2c_addr, register, data, force=None):
        """An SMBus block write: the register, the count, then the bytes (at most 32)."""
        self._smbus(i2c_addr, _WRITE, register, _BLOCK_DATA, block=_block(data))

    def block_process_call(self, i2c_addr, register, data, force=None):
        """A block written and a block read back, joined by a repeated START; a list of ints."""
        block = self._smbus(i2c_addr, _WRITE, register, _BLOCK_PROC_CALL, block=_block(data))[2]
        return list(block[1:1 + block[0]])

    def read_i2c_block_data(self, i2c_addr, register, length=I2C_SMBUS_BLOCK_MAX, force=None):
        """length bytes (1..32; 32 when left out, as python3-smbus takes it)
        from a register on: a list of ints."""
        length = _options.integer("length", length)
        if length > I2C_SMBUS_BLOCK_MAX:
            raise ValueError(f"Desired block length over {I2C_SMBUS_BLOCK_MAX} bytes")
        if length < 1:
            raise ValueError(f"length must be 1..{I2C_SMBUS_BLOCK_MAX}, not {length}")
        block = self._smbus(i2c_addr, _READ, register, _I2C_BLOCK_DATA, block=bytes([length]))[2]
        return list(block[1:1 + length])

    def write_i2c_block_data(self, i2c_addr, register, data, force=None):
        """The bytes of data (at most 32) written from a register on."""
        self._smbus(i2c_addr, _WRITE, register, _I2C_BLOCK_DATA, block=_block(data))

    def i2c_rdwr(self, *i2c_msgs):
        """One combined transfer of i2c_msg messages (these or smbus2's),
        joined by repeated STARTs; the read messages are filled in."""
        self.fixture.transfer(*i2c_msgs)

    def enable_pec(self, enable=True):
        """Packet error checking (PEC, a CRC-8 of the whole transaction) on
        every SMBus command but quick and the I2C block transfers: a reply
        whose PEC does not match raises OSError with errno EBADMSG."""
        self._pec = bool(enable)

    @property
    def pec(self):
        return int(self._pec)

    @pec.setter
    def pec(self, enable):
        self.enable_pec(bool(enable))

    def _smbus(self, i2c_addr, read, register, size, byte=0, word=0, block=b""):
        """One SMBus transaction as the kernel's interface takes it: (byte, word, block) back."""
        session = self.fixture._session
        return session.smbus(_address(i2c_addr), read, _options.byte("register", register), size, self._pec, byte,
                             word, block)


# The kernel's SMBus directions and transaction sizes (I2C_SMBUS_*).
_WRITE, _READ = False, True
_QUICK, _BYTE, _BYTE_DATA, _WORD_DATA, _PROC_CALL, _BLOCK_DATA, _BLOCK_PROC_CALL, _I2C_BLOCK_DATA = 0, 1, 2, 3, 4, 5, 7, 8


def _word(value):
    value = _options.integer("value", value)
    if not 0 <= value <= 0xFFFF:
        raise ValueError(f"value must be 0..65535, not {value}")
    return value


def _block(data):
    """data as the kernel's block: its count, then its bytes (at most 32)."""
    data = _bytes(data)
    if len(data) > I2C_SMBUS_BLOCK_MAX:
        raise ValueError(f"Data length cannot exceed {I2C_SMBUS_BLOCK_MAX} bytes")
    return bytes([len(data)]) + data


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
    return _options.chip_address("i2c_addr", i2c_addr)


def _bytes(data):
    try:
        return bytes(data)
    except (TypeError, ValueError):
        raise ValueError("data must be bytes, or a list of ints 0..255") from None


