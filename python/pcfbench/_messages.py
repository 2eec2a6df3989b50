# SPDX-License-Identifier: MIT
"""The messages of a combined transfer, as smbus2 and the kernel lay them
out, so that code written for smbus2's i2c_msg runs unchanged, and smbus2's
own messages are taken too."""

import ctypes

from . import _options

I2C_M_RD = 0x0001  # the message reads; all other flags are not served here


class i2c_msg(ctypes.Structure):
    """One message: its 7-bit address (0x03..0x77), I2C_M_RD in flags for a read, and its
    bytes (a read's are filled in by the transfer). Made with
    i2c_msg.write(address, data) or i2c_msg.read(address, length); bytes(msg)
    and list(msg) give its bytes."""

    _fields_ = [
        ("addr", ctypes.c_uint16),
        ("flags", ctypes.c_uint16),
        ("len", ctypes.c_uint16),
        ("buf", ctypes.POINTER(ctypes.c_char)),
    ]

    @staticmethod
    def read(address, length):
        """A message that reads length bytes from the device at address."""
        length = _options.integer("length", length)
        if not 0 <= length <= 0xFFFF:
            raise ValueError(f"length must be 0..65535, not {length}")
        return i2c_msg(addr=chip_address("address", address), flags=I2C_M_RD, len=length, buf=ctypes.create_string_buffer(length))

    @staticmethod
    def write(address, buf):
        """A message that writes buf (bytes, or a list of ints 0..255) to the device at address."""
        data = bytes(map(ord, buf)) if isinstance(buf, str) else bytes(buf)
        if len(data) > 0xFFFF:
            raise ValueError(f"a message holds at most 65535 bytes, not {len(data)}")
        return i2c_msg(addr=chip_address("address", address), flags=0, len=len(data), buf=ctypes.create_string_buffer(data, len(data)))

    def __iter__(self):
        return iter(bytes(self))

    def __len__(self):
        return self.len

    def __bytes__(self):
        return ctypes.string_at(self.buf, self.len)

    def __repr__(self):
        kind = "read" if self.flags & I2C_M_RD else "write"
        return f"i2c_msg({kind} {self.addr:#04x}: {bytes(self)!r})"


chip_address = _options.chip_address


def to_core(message):
    """(read, address, length or bytes) of an i2c_msg, ours or smbus2's."""
    try:
        addr, flags, length = message.addr, message.flags, message.len
    except AttributeError:
        raise TypeError(f"a message must be an i2c_msg, not {type(message).__name__}") from None
    if flags & ~I2C_M_RD:
        raise ValueError(f"i2c_msg flags {flags:#06x}: only I2C_M_RD is served (no ten-bit addresses or other flags)")
    chip_address("addr", addr)
    if flags & I2C_M_RD:
        return (True, addr, length)
    return (False, addr, ctypes.string_at(message.buf, length))


def fill(message, data):
    """Puts what a read message read into its buffer."""
    ctypes.memmove(message.buf, data, len(data))
