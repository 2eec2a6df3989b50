# SPDX-License-Identifier: MIT
"""The Fixture on the FTDI backend, on the emulated adapter beside the
emulated serial device: the adapter by serial number or as the only one,
given back to its serial driver at close, and the keywords checked as the
command line checks --ftdi."""

import pytest

from pcfbench import Fixture


@pytest.mark.parametrize("choice", [True, "serial number"])
def test_the_adapter_is_taken_for_the_fixture_and_given_back_at_close(emulated_ftdi, choice):
    ftdi = emulated_ftdi.serial if choice == "serial number" else choice
    emulated_ftdi.ftdi_inputs(0xF0)
    with Fixture(ftdi=ftdi) as fixture:
        state = emulated_ftdi.ftdi()
        assert (state["bound"], state["claimed"]) == (0, 1), state
        fixture.write(0x3C)
        assert fixture.read() == 0x30  # the pins read their latch AND the outside levels
        assert repr(fixture) == f"<pcfbench.Fixture: FTDI adapter{'' if ftdi is True else ' ' + ftdi}>"
    state = emulated_ftdi.ftdi()
    assert (state["bound"], state["claimed"], state["latch"]) == (1, 0, 0x3C), state


def test_an_adapter_that_is_not_there_raises_oserror_naming_it(emulated_ftdi):
    with pytest.raises(OSError) as caught:
        Fixture(ftdi="NOSUCH")
    assert str(caught.value).endswith(
        f"no FTDI adapter with the serial number NOSUCH (found: {emulated_ftdi.serial} (bus 1 device 2))")


@pytest.mark.parametrize(
    "keywords, error, message",
    [
        ({"ftdi": True, "device": "/dev/ttyUSB0"}, ValueError,
         "ftdi=True names the port: it does not go with device, port, --direct or simulate=True"),
        ({"ftdi": True, "port": 2}, ValueError,
         "ftdi=True names the port: it does not go with device, port, --direct or simulate=True"),
        ({"ftdi_ttl": True, "simulate": True}, ValueError, "ftdi_ttl needs ftdi=True"),
        ({"ftdi": 3}, TypeError, "ftdi must be True, a serial number or a tty's path, not int"),
    ],
)
def test_keywords_that_do_not_go_together(keywords, error, message):
    with pytest.raises(error) as caught:
        Fixture(**keywords)
    assert str(caught.value) == message
