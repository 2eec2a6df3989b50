# SPDX-License-Identifier: MIT
"""Fixture.get, set and dump: a chip's registers in the command-line I2C
tools' modes, the same values as pcfbus get and dump give for the same
chips (one mapping in C++ for both), and the one address range."""

import json
import os
import subprocess

import pytest

from pcfbench import Fixture, NoAnswer

PCFBUS = os.environ.get("PCFBENCH_PCFBUS")
SMB, LM75, EEPROM = 0x05, 0x48, 0x50
CHIPS = {"simulate": True, "sim_smbus": SMB, "sim_lm75": LM75, "sim_temperature": -25.5, "sim_eeprom": EEPROM}
OPTIONS = ["--simulate", "--sim-smbus=5", "--sim-lm75=0x48", "--sim-temperature=-25.5", "--sim-eeprom=0x50"]


@pytest.mark.parametrize("args, value, command", [
    ((SMB, 0x12), 0x12, "get 5 0x12"),
    ((SMB, 0x81, "w"), 0x817E, "get 5 0x81 w"),  # low byte first
    ((SMB, 0x81, "wp"), 0x817E, "get 5 0x81 wp"),
    ((LM75, 0, "w"), 0x80E6, "get 0x48 0 w"),  # the LM75 sends its high byte first
    ((SMB, 0xC1, "s"), [0xC1, 0xC2, 0xC3, 0xC4], "get 5 0xc1 s"),
    ((SMB, 0x40, "i", 4), [0x40, 0x41, 0x42, 0x43], "get 5 0x40 i 4"),
    ((0x20,), 0xFF, "get 0x20"),
])
def test_get_gives_what_pcfbus_get_gives(args, value, command):
    with Fixture(**CHIPS) as fixture:
        assert fixture.get(*args) == value
    if PCFBUS is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    answer = json.loads(subprocess.run([PCFBUS, *OPTIONS, "--json", *command.split()], capture_output=True,
                                       text=True, check=True).stdout)
    assert answer.get("value", answer.get("data")) == value


def test_set_writes_in_each_mode():
    with Fixture(**CHIPS) as fixture:
        fixture.set(SMB, 0x12, 0xA5)
        fixture.set(SMB, 0x81, 0xBEEF, "w")
        fixture.set(SMB, 0xC2, [7, 8, 9], "s")
        fixture.set(SMB, 0x40, b"\x01\x02", "i")
        fixture.set(SMB, 0x13, 0x5A, "bp")
        assert [fixture.get(SMB, 0x12), fixture.get(SMB, 0x81, "w"), fixture.get(SMB, 0xC2, "s"),
                fixture.get(SMB, 0x40, "i", 2), fixture.get(SMB, 0x13)] == [0xA5, 0xBEEF, [7, 8, 9], [1, 2], 0x5A]
        fixture.write(0xFF)
        fixture.set(0x20, 0x0F)  # the register alone: the byte the expander takes
        assert fixture.read() == 0x0F


def test_dump_gives_what_pcfbus_dump_gives_with_none_for_xx(tmp_path):
    image = tmp_path / "eeprom.bin"
    image.write_bytes(bytes(range(255, -1, -1)))
    with Fixture(**CHIPS, sim_eeprom_file=image) as fixture:
        bytes_ = fixture.dump(EEPROM, first=0x10, last=0x2F)
        words = fixture.dump(LM75, "w", 0, 3)
        blocks = fixture.dump(EEPROM, "i")
        silent = fixture.dump(0x51, first=0, last=3)
    assert bytes_ == list(range(0xEF, 0xCF, -1)) and blocks == list(range(255, -1, -1))
    assert words == [0x80E6, 0x0000, 0x004B, 0x0050] and silent == [None] * 4
    if PCFBUS is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    run = subprocess.run([PCFBUS, *OPTIONS, f"--sim-eeprom-file={image}", "--json", "serve"], capture_output=True,
                         text=True, input="dump 0x50 b 0x10 0x2f\ndump 0x48 w 0 3\ndump 0x51 b 0 3\n")
    assert [json.loads(line)["data"] for line in run.stdout.splitlines()] == [bytes_, words, silent]


@pytest.mark.parametrize("call, error, message", [
    (lambda f: f.get(0x78, 0), ValueError,
     "address 0x78 is reserved by the bus for 10-bit addressing and future use; chips answer on 0x03..0x77"),
    (lambda f: f.set(0x02, 0, 1), ValueError,
     "address 0x02 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77"),
    (lambda f: f.get(SMB, 0, "x"), ValueError,
     "mode is b, w, c, s or i, with p after it for PEC (but not after i), not 'x'"),
    (lambda f: f.get(SMB, 0, "ip"), ValueError, "an I2C block (i) has no PEC: 'ip' is no mode"),
    (lambda f: f.get(SMB, None, "w"), ValueError, "mode 'w' needs a register"),
    (lambda f: f.get(SMB, 0, "i", 33), ValueError, "length must be 1..32, not 33"),
    (lambda f: f.set(SMB, 0, 0x100), ValueError, "the value 256 is no byte (0..255)"),
    (lambda f: f.set(SMB, 0, [1, 2]), ValueError, "mode b writes one value"),
    (lambda f: f.dump(SMB, "s"), ValueError,
     "mode is b, w or i, with p after it for PEC (but not after i), not 's'"),
    (lambda f: f.dump(SMB, first=0x20, last=0x10), ValueError, "dump's last (16) must not be below its first (32)"),
    (lambda f: f.scan(first=0x02, last=0x10), ValueError,
     "first 0x02 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77"),
    (lambda f: f.scan(all=True, first=0x10, last=0x20), ValueError, "scan takes all=True, or first and last both"),
])
def test_a_bad_register_argument_is_named(call, error, message):
    with Fixture(**CHIPS) as fixture:
        with pytest.raises(error) as caught:
            call(fixture)
    assert str(caught.value) == message


def test_a_silent_chip_raises_noanswer_in_the_errnos_words():
    with Fixture(**CHIPS) as fixture:
        with pytest.raises(NoAnswer) as caught:
            fixture.get(0x51, 0)
        assert fixture.scan(first=0x03, last=0x50) == [SMB, 0x20, LM75, EEPROM]
    assert str(caught.value) == "[Errno 121] Remote I/O error: no answer from 0x51 to its address byte of message 1"
