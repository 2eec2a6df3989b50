# SPDX-License-Identifier: MIT
"""pcfbench.SMBus against Debian's smbus2: the same parameters for every
method it offers, a PCF8574 driver written for smbus2 running unchanged,
the simulated EEPROM and LM75 through the SMBus commands and i2c_rdwr, and
clear errors for what this bus cannot serve."""

import errno
import inspect
import os
import time

import pytest

import pcfbench
from pcfbench import NoAnswer, SMBus, i2c_msg

import lm75_driver
import pcf8574_driver

smbus2 = pytest.importorskip("smbus2", reason="python3-smbus2 is not installed")

EEPROM, LM75 = 0x50, 0x48


def offered(cls):
    return [name for name, _ in inspect.getmembers(cls, callable) if not name.startswith("_")]


def test_every_method_has_smbus2s_parameters():
    methods = offered(SMBus)
    assert {"read_byte", "write_byte", "read_byte_data", "write_byte_data", "read_word_data", "write_word_data",
            "read_i2c_block_data", "write_i2c_block_data", "i2c_rdwr", "close"} <= set(methods)
    for name in methods + ["__enter__", "__exit__"]:
        ours, theirs = getattr(SMBus, name), getattr(smbus2.SMBus, name, None)
        assert theirs is not None, f"smbus2.SMBus has no {name}"
        wanted = inspect.signature(theirs)
        if name == "read_i2c_block_data":  # the length python3-smbus leaves out, as code written for it does
            wanted = wanted.replace(parameters=[p.replace(default=32) if p.name == "length" else p
                                                for p in wanted.parameters.values()])
        assert inspect.signature(ours) == wanted, name
    for name in ("read", "write"):
        assert inspect.signature(getattr(i2c_msg, name)) == inspect.signature(getattr(smbus2.i2c_msg, name)), name


def test_smbus_opens_with_the_fixtures_arguments_by_name():
    assert inspect.signature(SMBus) == inspect.signature(pcfbench.Fixture)
    # A kernel bus is smbus2's own: the message says how the fixture becomes one.
    for bus, n in ((1, "1"), (7, "7"), ("/dev/i2c-3", "3"), ("bus", "N")):
        with pytest.raises(TypeError) as refused:
            SMBus(bus)
        assert f"'pcfbus [PORT OPTIONS] i2c-dev {n}' and open smbus2.SMBus({n})" in str(refused.value), bus
        assert "port=N, device=PATH or simulate=True" in str(refused.value), bus


def test_a_pcf8574_driver_written_for_smbus2_runs_unchanged():
    with pcf8574_driver.open_bus(SMBus, simulate=True, sim_inputs=0xFE) as bus:
        chip = pcf8574_driver.PCF8574(bus)
        chip.write(0xFF)
        assert chip.read() == 0xFE, "P0 is held low from outside"
        assert (chip.pin(0), chip.pin(1)) == (0, 1)
        chip.toggle(1)
        assert chip.read() == 0xFC
        chip.toggle(1)
        assert chip.read() == 0xFE
        chip.write(0x0F)
        assert chip.read() == 0x0E


def test_an_lm75_driver_written_for_smbus2_runs_unchanged():
    with SMBus(simulate=True, sim_lm75=LM75, sim_temperature=-25.5) as bus:
        sensor = lm75_driver.LM75(bus, LM75)
        assert sensor.present()
        assert sensor.temperature() == -25.5
        assert sensor.overshoot() == 80.0, "the LM75's overshoot at power-up"
        sensor.set_overshoot(-10.5)
        assert sensor.overshoot() == -10.5
        assert sensor.shut_down() & lm75_driver.SHUTDOWN
        assert not lm75_driver.LM75(bus, 0x49).present(), "a sensor that is not there, told by its errno"


def test_force_is_taken_and_changes_nothing():
    with SMBus(simulate=True, sim_eeprom=EEPROM, force=True) as bus:
        assert bus.read_byte_data(EEPROM, 0, force=True) == 0xFF


def test_read_i2c_block_data_reads_32_without_a_length_as_python3_smbus_does(tmp_path):
    image = tmp_path / "eeprom.bin"
    image.write_bytes(bytes(range(256)))
    with SMBus(simulate=True, sim_eeprom=EEPROM, sim_eeprom_file=image) as bus:
        assert bus.read_i2c_block_data(EEPROM, 0x10) == list(range(0x10, 0x30))


def _missing_dir(tmp_path):
    return str(tmp_path / "missing" / "ttyUSB0")


def _unsearchable(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root searches every directory: no PermissionError to compare")
    locked = tmp_path / "locked"
    locked.mkdir(mode=0)
    return str(locked / "ttyUSB0")


@pytest.mark.parametrize("where", [lambda tmp_path: "/dev/ttyMOCK9", _missing_dir, lambda tmp_path: "/",
                                   _unsearchable])
def test_opening_fails_with_the_builtin_error_smbus2_raises_for_the_same_path(where, tmp_path):
    path = where(tmp_path)
    with pytest.raises(OSError) as theirs:
        smbus2.SMBus(path)
    with pytest.raises(OSError) as ours:
        SMBus(device=path)
    assert type(ours.value) is type(theirs.value) and type(ours.value) is not OSError
    assert (ours.value.errno, ours.value.filename) == (theirs.value.errno, path)
    try:  # the same except clause catches both
        SMBus(device=path)
    except type(theirs.value) as caught:
        assert caught.errno == theirs.value.errno


def test_an_eeprom_page_written_and_read_through_i2c_rdwr_matches_the_eeproms_contents(tmp_path):
    image = tmp_path / "eeprom.bin"
    image.write_bytes(bytes(range(256)))
    page = bytes([0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04])
    with SMBus(simulate=True, sim_eeprom=EEPROM, sim_eeprom_file=image, sim_eeprom_save=True) as bus:
        bus.i2c_rdwr(i2c_msg.write(EEPROM, bytes([0x10]) + page))
        # During its write cycle the chip acknowledges nothing, as on hardware...
        with pytest.raises(NoAnswer):
            bus.read_byte(EEPROM)
        time.sleep(0.01)  # ...and the fixture's time follows the wall clock
        where, read = i2c_msg.write(EEPROM, [0x0C]), i2c_msg.read(EEPROM, 16)
        bus.i2c_rdwr(where, read)
    wanted = bytearray(range(256))
    wanted[0x10:0x18] = page
    assert bytes(read) == bytes(wanted[0x0C:0x1C])
    assert image.read_bytes() == bytes(wanted), "the EEPROM's contents at the end"


def test_the_smbus_commands_on_the_eeprom_and_the_lm75():
    with SMBus(simulate=True, sim_eeprom=EEPROM, sim_lm75=LM75, sim_temperature=-12.5) as bus:

        def settled(write, *args):
            write(EEPROM, *args)
            time.sleep(0.006)  # the write cycle

        settled(bus.write_byte_data, 0x20, 0x5A)
        assert bus.read_byte_data(EEPROM, 0x20) == 0x5A
        settled(bus.write_word_data, 0x30, 0xBEEF)
        assert bus.read_word_data(EEPROM, 0x30) == 0xBEEF
        assert bus.read_i2c_block_data(EEPROM, 0x30, 2) == [0xEF, 0xBE], "a word goes low byte first"
        settled(bus.write_i2c_block_data, 0x40, [1, 2, 3, 4])
        assert bus.read_i2c_block_data(EEPROM, 0x40, 4) == [1, 2, 3, 4]
        settled(bus.write_block_data, 0x48, [7, 8])
        assert bus.read_i2c_block_data(EEPROM, 0x48, 3) == [2, 7, 8], "a block goes with its count first"
        bus.write_byte(EEPROM, 0x40)  # the word address alone: where the next read starts
        assert bus.read_byte(EEPROM) == 1
        # The LM75's temperature register: -12.5 degrees as 0xF380, high byte first on the wire.
        assert bus.read_word_data(LM75, 0) == 0x80F3
        bus.write_quick(LM75)
        with pytest.raises(OSError) as caught:
            bus.write_quick(0x49)
        assert caught.value.errno == errno.EREMOTEIO


def test_a_missing_device_raises_oserror_eremoteio_as_smbus2_does():
    with SMBus(simulate=True) as bus:
        for call in (lambda: bus.read_byte(0x21), lambda: bus.write_byte_data(0x21, 0, 0),
                     lambda: bus.read_i2c_block_data(0x21, 0, 4)):
            with pytest.raises(OSError) as caught:
                call()
            assert caught.value.errno == errno.EREMOTEIO
            assert "0x21" in str(caught.value) and "address byte" in str(caught.value)


def test_a_bus_that_is_not_idle_raises_oserror_ebusy():
    with SMBus(simulate=True, sim_fault="sda-low") as bus:
        with pytest.raises(OSError) as caught:
            bus.read_byte(0x20)
    assert caught.value.errno == errno.EBUSY and "bus not idle" in caught.value.strerror


SMB = 0x05  # the simulated SMBus device: byte registers 0x00.., words 0x80.., blocks 0xC0..


@pytest.mark.parametrize("pec", [False, True])
def test_every_smbus_transaction_on_a_device_that_has_them(pec):
    with SMBus(simulate=True, sim_smbus=SMB) as bus:
        bus.pec = pec
        assert bus.read_byte_data(SMB, 0x12) == 0x12
        bus.write_byte_data(SMB, 0x12, 0xA5)
        assert bus.read_byte_data(SMB, 0x12) == 0xA5
        assert bus.read_word_data(SMB, 0x81) == 0x817E, "low byte first"
        bus.write_word_data(SMB, 0x81, 0xBEEF)
        assert bus.read_word_data(SMB, 0x81) == 0xBEEF
        assert bus.process_call(SMB, 0x82, 0x1234) == 0x1234, "the device reads back what the call wrote"
        assert bus.read_block_data(SMB, 0xC1) == [0xC1, 0xC2, 0xC3, 0xC4]
        bus.write_block_data(SMB, 0xC1, list(range(32)))
        assert bus.read_block_data(SMB, 0xC1) == list(range(32))
        assert bus.block_process_call(SMB, 0xC2, [9, 8, 7]) == [9, 8, 7]
        bus.write_quick(SMB)
        if not pec:  # to this device a byte write with its PEC is a byte written to a register
            bus.write_byte(SMB, 0x12)
            assert bus.read_byte(SMB) == 0xA5, "a byte read answers from the register the byte write chose"


def test_a_block_count_out_of_range_raises_eproto_and_a_wrong_pec_ebadmsg():
    with SMBus(simulate=True, sim_eeprom=EEPROM, sim_lm75=0x48) as bus:
        with pytest.raises(OSError) as caught:
            bus.read_block_data(EEPROM, 0)  # an erased EEPROM's first byte, 0xFF, as a count
        assert caught.value.errno == errno.EPROTO and "outside 1..32" in caught.value.strerror
        bus.enable_pec()
        with pytest.raises(OSError) as caught:
            bus.read_word_data(0x48, 0)  # an LM75 knows no PEC: the byte after the word is no CRC
        assert caught.value.errno == errno.EBADMSG and "PEC" in caught.value.strerror
        bus.enable_pec(False)
        assert bus.read_word_data(0x48, 0) == 0x0019, "25 degrees, high byte first on an LM75"


@pytest.mark.parametrize("call, error, message", [
    (lambda bus: bus.read_byte(0x80), ValueError, "i2c_addr must be a 7-bit address 0x03..0x77, not 0x80"),
    (lambda bus: bus.write_quick(0x00), ValueError,
     "i2c_addr 0x00 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77"),
    (lambda bus: bus.read_byte_data(0x78, 0), ValueError,
     "i2c_addr 0x78 is reserved by the bus for 10-bit addressing and future use; chips answer on 0x03..0x77"),
    (lambda bus: bus.i2c_rdwr(i2c_msg.read(0x7F, 1)), ValueError,
     "address 0x7f is reserved by the bus for 10-bit addressing and future use; chips answer on 0x03..0x77"),
    (lambda bus: bus.i2c_rdwr(smbus2.i2c_msg.write(0x02, [0])), ValueError,
     "addr 0x02 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77"),
    (lambda bus: bus.write_byte(0x20, 256), ValueError, "value must be 0..255, not 256"),
    (lambda bus: bus.write_byte_data(0x20, -1, 0), ValueError, "register must be 0..255, not -1"),
    (lambda bus: bus.write_word_data(0x20, 0, 0x10000), ValueError, "value must be 0..65535, not 65536"),
    (lambda bus: bus.write_i2c_block_data(0x20, 0, [0] * 33), ValueError, "Data length cannot exceed 32 bytes"),
    (lambda bus: bus.read_i2c_block_data(0x20, 0, 33), ValueError, "Desired block length over 32 bytes"),
    (lambda bus: bus.write_i2c_block_data(0x20, 0, [256]), ValueError, "data must be bytes, or a list of ints 0..255"),
    (lambda bus: bus.read_byte("0x20"), TypeError, "i2c_addr must be an int, not str"),
])
def test_a_bad_argument_is_named(call, error, message):
    with SMBus(simulate=True) as bus:
        with pytest.raises(error) as caught:
            call(bus)
    assert str(caught.value) == message


def test_fixture_transfer_returns_the_reads_and_takes_smbus2s_messages():
    with pcfbench.Fixture(simulate=True, sim_inputs=0x3C, sim_eeprom=EEPROM) as fixture:
        fixture.write(0xFF)
        ours = i2c_msg.read(0x20, 2)
        theirs = smbus2.i2c_msg.read(EEPROM, 3)
        assert fixture.transfer(ours, smbus2.i2c_msg.write(EEPROM, [0]), theirs) == [b"\x3c\x3c", b"\xff\xff\xff"]
        assert (list(ours), list(theirs)) == ([0x3C, 0x3C], [0xFF, 0xFF, 0xFF])
        with pytest.raises(NoAnswer) as caught:
            fixture.transfer(i2c_msg.write(EEPROM, [0]), i2c_msg.write(0x21, [1, 2]))
        assert caught.value.strerror == "Remote I/O error: message 2 of 2 (write to 0x21): no answer to its address byte"


@pytest.mark.parametrize("messages, error, message", [
    ((), ValueError, "transfer needs at least one message"),
    ((b"\x00",), TypeError, "a message must be an i2c_msg, not bytes"),
    ((i2c_msg(addr=0x50, flags=0x0010, len=0),), ValueError,
     "i2c_msg flags 0x0010: only I2C_M_RD is served (no ten-bit addresses or other flags)"),
    ((i2c_msg.read(0x50, 0),), ValueError, "message 1: a read of no bytes cannot end on the bus"),
])
def test_a_bad_message_is_refused_before_the_bus_moves(messages, error, message):
    with pcfbench.Fixture(simulate=True) as fixture:
        with pytest.raises(error) as caught:
            fixture.transfer(*messages)
    assert str(caught.value) == message
