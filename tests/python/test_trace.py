# SPDX-License-Identifier: MIT
"""A fixture's trace: the very bus of the tools, as sigrok-cli decodes it
(the same golden text as the tools' trace), and the simulated fixture's
time following the wall clock between calls."""

import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

from pcfbench import Fixture

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "sigrok"


def decoded(trace):
    if shutil.which("sigrok-cli") is None:
        pytest.skip("sigrok-cli is not installed")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # no emulated device for it
    run = subprocess.run(["sigrok-cli", "-I", "vcd", "-i", str(trace), "-P", "i2c:scl=scl:sda=sda", "-A",
                          "i2c=addr-data"], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    return run.stdout


def change_times(trace):
    return [int(t) for t in re.findall(r"^#(\d+)$", trace.read_text(), re.MULTILINE)]


def test_a_trace_decodes_as_the_tools_write_and_read(tmp_path):
    trace = tmp_path / "session.vcd"
    with Fixture(simulate=True, sim_inputs=0x0F, trace=trace) as fixture:
        fixture.write(0x55)
        assert fixture.read() == 0x05
    assert decoded(trace) == (GOLDEN / "write_read.golden").read_text()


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
