# SPDX-License-Identifier: MIT
"""A fixture's keyword arguments as the command-line options they are named
after: the command line's parser checks them, so the ranges and the errors
are the tools' own, with the keyword named in place of the option."""

import operator
import os

# What a path argument may be (for the type stubs and annotations).
Path = "str | bytes | os.PathLike"

# keyword, option, kind; a keyword at its default is not passed on.
_KEYWORDS = (
    ("port", "--port", "count"),
    ("device", "--device", "path"),
    ("simulate", "--simulate", "flag"),
    ("ftdi", "--ftdi", "ftdi"),
    ("ftdi_ttl", "--ftdi-ttl", "flag"),
    ("address", "--address", "hex"),
    ("settle_us", "--settle", "count"),
    ("trace", "--trace", "path"),
    ("keep_lines", "--keep-lines", "flag"),
    ("sim_inputs", "--sim-inputs", "hex"),
    ("sim_absent", "--sim-absent", "flag"),
    ("sim_address", "--sim-address", "hex"),
    ("sim_cts_delay", "--sim-cts-delay", "count"),
    ("sim_fault", "--sim-fault", "word"),
    ("sim_eeprom", "--sim-eeprom", "hex"),
    ("sim_eeprom_file", "--sim-eeprom-file", "path"),
    ("sim_eeprom_save", "--sim-eeprom-save", "flag"),
    ("sim_lm75", "--sim-lm75", "hex"),
    ("sim_temperature", "--sim-temperature", "celsius"),
    ("sim_smbus", "--sim-smbus", "hex"),
    ("sim_input_changes", "--sim-input-changes", "changes"),
)
_KEYWORD_OF = {option: keyword for keyword, option, _ in _KEYWORDS}
_KEYWORD_OF["--simulate"] = "simulate=True"
_KEYWORD_OF["--ftdi"] = "ftdi=True"


def integer(name, value):
    """value as an int, or TypeError naming the argument (a bool is no number)."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None


def chip_address(name, value):
    """value as a chip's 7-bit address, 0x03..0x77 as on every front end (the
    bus keeps the others for itself), or the error naming the argument."""
    value = integer(name, value)
    if not 0 <= value <= 0x7F:
        raise ValueError(f"{name} must be a 7-bit address 0x03..0x77, not {value:#x}")
    if value < 0x03:
        raise ValueError(f"{name} {value:#04x} is reserved by the bus for the general call and other bus formats;"
                         " chips answer on 0x03..0x77")
    if value > 0x77:
        raise ValueError(f"{name} {value:#04x} is reserved by the bus for 10-bit addressing and future use;"
                         " chips answer on 0x03..0x77")
    return value


def byte(name, value):
    """value as a byte 0..255, or the error naming the argument."""
    value = integer(name, value)
    if not 0 <= value <= 0xFF:
        raise ValueError(f"{name} must be 0..255, not {value}")
    return value


def _text(name, value):
    if "\0" in value:
        raise ValueError(f"{name} has an embedded null character")
    return value


def _path(name, value):
    try:
        path = os.fsdecode(os.fspath(value))
    except TypeError:
        raise TypeError(f"{name} must be a path (str or os.PathLike), not {type(value).__name__}") from None
    # A name that is no UTF-8 arrives as bytes or with surrogate escapes;
    # the tools' messages, which name the file, are UTF-8 text.
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"{name} must be a path in UTF-8, not {os.fsencode(path)!r}") from None
    return _text(name, path)


def _changes(name, value):
    """(ms, byte) pairs as the option writes them: 200:127,500:255."""
    try:
        pairs = [(integer(name, ms), integer(name, level)) for ms, level in value]
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a list of (ms, byte) pairs, not {type(value).__name__}") from None
    if not pairs:
        raise ValueError(f"{name} needs at least one (ms, byte) pair")
    return ",".join(f"{ms}:{level}" for ms, level in pairs)


def _decimal(number):
    """A number as the command line writes it: plain digits, no exponent."""
    text = repr(number)
    return f"{number:f}" if "e" in text or "n" in text else text


def command_line(given, defaults):
    """The options for the keyword arguments in given that differ from defaults."""
    args = []
    for keyword, option, kind in _KEYWORDS:
        value = given[keyword]
        if kind == "flag":
            if not isinstance(value, bool):
                raise TypeError(f"{keyword} must be True or False, not {type(value).__name__}")
            if value:
                args.append(option)
        elif kind == "ftdi":
            # True: the only adapter there is; a str: its serial number or its tty.
            if isinstance(value, bool):
                if value:
                    args.append(option)
            elif isinstance(value, (str, bytes, os.PathLike)):
                args.append(f"{option}={_path(keyword, value)}")
            elif value is not None:
                raise TypeError(f"{keyword} must be True, a serial number or a tty's path, not {type(value).__name__}")
        elif value is None and defaults[keyword] is None:
            pass
        elif kind == "path":
            args.append(f"{option}={_path(keyword, value)}")
        elif kind == "word":
            if not isinstance(value, str):
                raise TypeError(f"{keyword} must be a str, not {type(value).__name__}")
            args.append(f"{option}={_text(keyword, value)}")
        elif kind == "changes":
            args.append(f"{option}={_changes(keyword, value)}")
        elif kind == "celsius":
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise TypeError(f"{keyword} must be a number, not {type(value).__name__}")
            if value != defaults[keyword]:
                args.append(f"{option}={_decimal(value)}")
        elif (number := integer(keyword, value)) != defaults[keyword]:
            args.append(f"{option}={hex(number) if kind == 'hex' else number}")
    if given["simulate"] and given["device"] is not None:
        raise ValueError("device names a serial port: it does not go with simulate=True")
    return args


def usage_error(message):
    """The command line's error with the keywords named in place of the options."""
    import re  # only once an error is worded: importing the package stays quick

    return re.sub(r"--[a-z][a-z0-9-]*", lambda m: _KEYWORD_OF.get(m.group(0), m.group(0)), message)
