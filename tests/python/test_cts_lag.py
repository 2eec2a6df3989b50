# SPDX-License-Identifier: MIT
"""A lagging CTS never gives a wrong value: over a table of lags, pcfbus
and Fixture read what is on the pins and in the EEPROM, with the settle
measured when the port opens; with the measure off (--settle=0) a value is
right or the command fails naming the lag, and a wrong value never comes
with success. A few of the lags on the emulated device, in real time."""

import errno
import os
import subprocess

import pytest

from pcfbench import Fixture

PCFBUS = os.environ.get("PCFBENCH_PCFBUS")
LAGS_US = [0, 5, 10, 20, 30, 50, 80, 100, 200, 800, 2000, 5000, 10000]
INPUTS = 0xA5
# read, write 0x3C then read (0x3C AND the inputs), four of the EEPROM's bytes
COMMANDS = ["read", "write", "0x3C", "read", "transfer", "w1@0x50", "0x10", "r4"]
WANT = ["0xa5", "0x24", "0x10 0x11 0x12 0x13"]


def pcfbus(*args):
    if PCFBUS is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    return subprocess.run([PCFBUS, *args], capture_output=True, text=True, timeout=60)


def right_or_named(run):
    """Each line printed is right; a run that failed names the lag."""
    lines = run.stdout.splitlines()
    assert lines == WANT[:len(lines)], run
    if run.returncode == 0:
        assert lines == WANT, run
    else:
        assert run.returncode == 1 and "CTS lags" in run.stderr, run


@pytest.fixture
def counting_image(tmp_path):
    image = tmp_path / "counting.bin"
    image.write_bytes(bytes(range(256)))
    return image


@pytest.mark.parametrize("lag", LAGS_US)
def test_pcfbus_reads_right_whatever_the_lag(lag, counting_image):
    options = ["--simulate", f"--sim-cts-delay={lag}", f"--sim-inputs={INPUTS:#x}", "--sim-eeprom=0x50",
               f"--sim-eeprom-file={counting_image}"]
    run = pcfbus(*options, *COMMANDS)
    assert (run.returncode, run.stdout.splitlines()) == (0, WANT), run
    right_or_named(pcfbus(*options, "--settle=0", *COMMANDS))


@pytest.mark.parametrize("lag", LAGS_US)
def test_fixture_reads_right_whatever_the_lag(lag):
    with Fixture(simulate=True, sim_cts_delay=lag, sim_inputs=INPUTS) as fixture:
        assert fixture.read() == INPUTS
    with Fixture(simulate=True, sim_cts_delay=lag, sim_inputs=INPUTS, settle_us=0) as fixture:
        try:
            value = fixture.read()
        except OSError as error:
            assert error.errno in (errno.EIO, errno.EBUSY) and "CTS lags" in str(error), error
        else:
            assert value == INPUTS


def test_a_session_sets_its_settle_and_check_takes_the_one_it_recommends():
    with Fixture(simulate=True, sim_cts_delay=300, settle_us=0) as fixture:
        assert fixture.settle == 0
        report = fixture.check()
        assert report.ok and fixture.settle == report.settle_us >= 300, report
        fixture.settle = 0
        fixture.settle = "auto"
        assert fixture.settle >= 300
        assert fixture.read() == 0xFF
        with pytest.raises(ValueError, match="settle must be 0..100000 microseconds or 'auto', not 100001"):
            fixture.settle = 100001
    with pytest.raises(ValueError, match="closed fixture"):
        fixture.settle


def test_pcfbus_settle_in_a_session():
    if PCFBUS is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    session = subprocess.run([PCFBUS, "--simulate", "--sim-cts-delay=300", "--settle=0", "serve"],
                             input="settle auto\nread\nsettle 0\nsettle 12x\n", capture_output=True, text=True,
                             timeout=60)
    answers = session.stdout.splitlines()
    assert answers[0].startswith("settle=") and int(answers[0][7:]) >= 300, answers
    assert answers[1:3] == ["0xff", "settle=0"], answers
    assert answers[3].startswith("error 2: line 4: settle takes US, 0..100000 microseconds, or auto"), answers


# Lags well above an emulated ioctl's own time (0.1 to 1 ms on a loaded machine), which
# a first read would take for a lag of its own.
@pytest.mark.parametrize("lag", [2000, 5000])
def test_on_the_emulated_device_a_lag_in_real_time(emulated, lag):
    emulated.reset(inputs=INPUTS, lag_us=lag)
    run = pcfbus(f"--device={emulated.path}", "read")
    assert (run.returncode, run.stdout) == (0, "0xa5\n"), run
    emulated.reset(inputs=INPUTS, lag_us=lag)
    run = pcfbus(f"--device={emulated.path}", "--settle=0", "read", "read")
    lines = run.stdout.splitlines()
    assert lines == ["0xa5"] * len(lines), run
    assert run.returncode == 0 or ("CTS lags" in run.stderr and run.returncode == 1), run
    emulated.reset(inputs=INPUTS, lag_us=lag)
    with Fixture(device=emulated.path) as fixture:
        assert fixture.read() == INPUTS
