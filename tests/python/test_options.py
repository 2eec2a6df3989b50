# SPDX-License-Identifier: MIT
"""The Fixture's keyword arguments: the ranges and errors of the tools'
options (compared with what pcfbus says), with the keyword named; a value of
the wrong type is a TypeError naming it."""

import os
import re
import subprocess

import pytest

from pcfbench import Fixture

PCFBUS = os.environ.get("PCFBENCH_PCFBUS")


def keyword(option):
    """The keyword argument named after a command-line option."""
    return {"--settle": "settle_us"}.get(option.group(0), option.group(0)[2:].replace("-", "_"))


@pytest.mark.parametrize(
    "keywords, options, message",
    [
        ({"address": 0x50}, ["--address=0x50"],
         "address takes 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A), not '0x50'"),
        ({"sim_address": 0x10}, ["--sim-address=0x10"],
         "sim_address takes 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A), not '0x10'"),
        ({"settle_us": 100001}, ["--settle=100001"], "settle_us takes 0..100000 microseconds, not '100001'"),
        ({"sim_cts_delay": -5}, ["--sim-cts-delay=-5"], "sim_cts_delay takes 0..100000 microseconds, not '-5'"),
        ({"sim_inputs": 0x100}, ["--sim-inputs=0x100"],
         "sim_inputs takes a byte 0..255 (decimal, 0x or $ hexadecimal), not '0x100'"),
        ({"port": 5}, ["--port=5"], "port takes 1..4 (COM1..COM4), not '5'"),
        ({"trace": ""}, ["--trace="], "trace needs a file name"),
        ({"sim_eeprom": 0x02}, ["--sim-eeprom=0x2"], "sim_eeprom takes a 7-bit address 0x03..0x77, not '0x2'"),
        ({"sim_lm75": 0x78}, ["--sim-lm75=0x78"], "sim_lm75 takes a 7-bit address 0x03..0x77, not '0x78'"),
        ({"sim_temperature": 125.5}, ["--sim-temperature=125.5"],
         "sim_temperature takes -55..125 degrees Celsius (e.g. -12.5), not '125.5'"),
        ({"sim_temperature": float("nan")}, ["--sim-temperature=nan"],
         "sim_temperature takes -55..125 degrees Celsius (e.g. -12.5), not 'nan'"),
        ({"sim_eeprom": 0x20}, ["--sim-eeprom=0x20"],
         "sim_eeprom and the simulated expander are both at 0x20: each chip on the bus needs an address of its own"),
        ({"sim_eeprom_file": "x.bin"}, ["--sim-eeprom-file=x.bin"], "sim_eeprom_file needs sim_eeprom"),
        ({"sim_temperature": 30}, ["--sim-temperature=30"], "sim_temperature needs sim_lm75"),
        ({"sim_fault": "scl-low"}, ["--sim-fault=scl-low"], "sim_fault takes cts-open or sda-low, not 'scl-low'"),
    ],
)
def test_a_bad_value_raises_valueerror_in_the_tools_words(keywords, options, message):
    with pytest.raises(ValueError) as caught:
        Fixture(simulate=True, **keywords)
    assert str(caught.value) == message
    if PCFBUS is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    tool = subprocess.run([PCFBUS, "--simulate", *options, "read"], capture_output=True, text=True)
    assert tool.returncode == 2, tool.stderr
    said = tool.stderr.splitlines()[0].removeprefix("pcfbus: ")
    assert re.sub(r"--[a-z][a-z0-9-]*", keyword, said) == message


@pytest.mark.parametrize(
    "keywords, message",
    [
        ({"device": "/dev/ttyMOCK0", "sim_absent": True}, "sim_absent needs simulate=True"),
        ({"device": "/dev/ttyMOCK0", "sim_inputs": 0x0F}, "sim_inputs needs simulate=True"),
        ({"device": ""}, "device needs a path"),
        ({"device": "/dev/ttyMOCK0", "simulate": True}, "device names a serial port: it does not go with simulate=True"),
        ({}, "no port named: give port=N (COM1..COM4), device=PATH, ftdi=True or simulate=True"),
        ({"simulate": True, "trace": "a\0b"}, "trace has an embedded null character"),
        # Names that are no UTF-8, as bytes and as os.fsdecode() gives them.
        ({"simulate": True, "trace": b"/tmp/tr\xff.vcd"}, "trace must be a path in UTF-8, not b'/tmp/tr\\xff.vcd'"),
        ({"simulate": True, "trace": "/tmp/tr\udcff.vcd"}, "trace must be a path in UTF-8, not b'/tmp/tr\\xff.vcd'"),
        ({"device": b"/dev/tty\xe9"}, "device must be a path in UTF-8, not b'/dev/tty\\xe9'"),
        ({"simulate": True, "sim_eeprom": 0x50, "sim_eeprom_file": b"\x80.bin"},
         "sim_eeprom_file must be a path in UTF-8, not b'\\x80.bin'"),
    ],
)
def test_arguments_that_do_not_go_together_raise_valueerror(keywords, message):
    with pytest.raises(ValueError) as caught:
        Fixture(**keywords)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "keywords, message",
    [
        ({"port": "1"}, "port must be an int, not str"),
        ({"simulate": "yes"}, "simulate must be True or False, not str"),
        ({"simulate": True, "address": True}, "address must be an int, not bool"),
        ({"simulate": True, "sim_inputs": 1.5}, "sim_inputs must be an int, not float"),
        ({"simulate": True, "trace": 3}, "trace must be a path (str or os.PathLike), not int"),
        ({"simulate": True, "sim_lm75": 0x48, "sim_temperature": "20"}, "sim_temperature must be a number, not str"),
        ({"simulate": True, "sim_fault": 1}, "sim_fault must be a str, not int"),
    ],
)
def test_a_value_of_the_wrong_type_raises_typeerror_naming_it(keywords, message):
    with pytest.raises(TypeError) as caught:
        Fixture(**keywords)
    assert str(caught.value) == message
