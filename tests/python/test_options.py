# SPDX-License-Identifier: MIT
"""The Fixture's keyword arguments: the ranges and errors of the tools'
options (compared with what pcfbus says), with the keyword named; a value of
the wrong type is a TypeError naming it."""

import os
import subprocess

import pytest

from pcfbench import Fixture

PCFBUS = os.environ.get("PCFBENCH_PCFBUS")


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
    option = options[0].split("=")[0]
    assert said.replace(option, next(iter(keywords))) == message


@pytest.mark.parametrize(
    "keywords, message",
    [
        ({"device": "/dev/ttyMOCK0", "sim_absent": True}, "sim_absent needs simulate=True"),
        ({"device": "/dev/ttyMOCK0", "sim_inputs": 0x0F}, "sim_inputs needs simulate=True"),
        ({"device": ""}, "device needs a path"),
        ({"device": "/dev/ttyMOCK0", "simulate": True}, "device names a serial port: it does not go with simulate=True"),
        ({}, "no fixture named: give port=1..4 (COM1..COM4), device=PATH or simulate=True"),
        ({"simulate": True, "trace": "a\0b"}, "trace has an embedded null character"),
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
    ],
)
def test_a_value_of_the_wrong_type_raises_typeerror_naming_it(keywords, message):
    with pytest.raises(TypeError) as caught:
        Fixture(**keywords)
    assert str(caught.value) == message
