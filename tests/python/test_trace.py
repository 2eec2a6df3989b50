# SPDX-License-Identifier: MIT
"""A fixture's trace: the very bus of the tools, as sigrok-cli decodes it
(the same golden text as the tools' trace; a transfer to the EEPROM as
sigrok's EEPROM decoder reads it), and the simulated fixture's time
following the wall clock between calls."""

import os
import pathlib
import re
import subprocess
import time

import pytest

from pcfbench import Fixture, i2c_msg

TESTS = pathlib.Path(__file__).resolve().parent.parent
GOLDEN = TESTS / "sigrok"


def decoded(trace, *decoder):
    """The trace as the tests' one decoding script reads it (sigrok-cli)."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # no emulated device for it
    run = subprocess.run(["bash", str(TESTS / "support" / "i2c_decode.sh"), str(trace), *decoder],
                         capture_output=True, text=True, env=env)
    if run.returncode == 77:
        pytest.skip(run.stdout.strip())
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout


def change_times(trace):
    return [int(t) for t in re.findall(r"^#(\d+)$", trace.read_text(), re.MULTILINE)]


def test_a_trace_decodes_as_the_tools_write_and_read(tmp_path):
    trace = tmp_path / "session.vcd"
    with Fixture(simulate=True, sim_inputs=0x0F, trace=trace) as fixture:
        fixture.write(0x55)
        assert fixture.read() == 0x05
    assert decoded(trace) == (GOLDEN / "write_read.golden").read_text()


def test_a_transfer_to_the_eeprom_decodes_as_the_page_write_and_read_it_was(tmp_path):
    trace = tmp_path / "eeprom.vcd"
    with Fixture(simulate=True, sim_eeprom=0x50, trace=trace) as fixture:
        fixture.transfer(i2c_msg.write(0x50, [0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88]))
        time.sleep(0.01)  # its write cycle
        fixture.transfer(i2c_msg.write(0x50, [0x04]), i2c_msg.read(0x50, 12))
    assert decoded(trace, "eeprom24xx", "eeprom24xx=ops:warnings") == (
        "eeprom24xx-1: Page write (addr=08, 8 bytes): 11 22 33 44 55 66 77 88\n"
        "eeprom24xx-1: Sequential random read (addr=04, 12 bytes): FF FF FF FF 11 22 33 44 55 66 77 88\n")


def test_a_trace_that_is_the_eeprom_image_is_refused_and_the_image_kept(tmp_path):
    image = tmp_path / "board.bin"
    image.write_bytes(bytes(range(256)))
    with pytest.raises(ValueError) as caught:
        Fixture(simulate=True, sim_eeprom=0x50, sim_eeprom_file=image, trace=image)
    assert str(caught.value) == f"the trace file '{image}' is the EEPROM image of sim_eeprom_file"
    assert image.read_bytes() == bytes(range(256))


def test_the_simulated_fixtures_time_follows_the_wall_clock_between_calls(tmp_path):
    trace = tmp_path / "pause.vcd"
    with Fixture(simulate=True, trace=trace) as fixture:
        fixture.write(0x01)
        written = change_times(trace)[-1]  # on disk between calls
        time.sleep(0.05)
        fixture.write(0x02)
    times = change_times(trace)
    resumed = min(t for t in times if t > written)
    assert resumed - written >= 50000, f"the write after the sleep came {resumed - written} us later"
