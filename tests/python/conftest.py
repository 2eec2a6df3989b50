# SPDX-License-Identifier: MIT
"""What the Python tests share: the emulated serial device, when they run
beside python_emulated_host (as ctest runs them), and the keyword arguments
that open a fixture on each backend."""

import os

import pytest


class EmulatedDevice:
    """The emulated serial device of python_emulated_host, carrying a
    simulated fixture, and the requests that set it up and look at it."""

    def __init__(self, path, control):
        write_fd, read_fd = (int(fd) for fd in control.split(","))
        self.path = path
        self._requests = os.fdopen(write_fd, "w", buffering=1)
        self._answers = os.fdopen(read_fd, "r")

    def _ask(self, request):
        self._requests.write(request + "\n")
        answer = self._answers.readline().rstrip("\n")
        if not answer or answer.startswith("error"):
            raise RuntimeError(f"the emulated device's host answered {answer!r} to {request!r}")
        return answer

    def reset(self, inputs=0xFF, cts="follows", delay_us=0, lag_us=0):
        """A fresh fixture behind the device: CTS follows SDA (lag_us late,
        in real time), or is stuck "low" or "high"; each ioctl is answered
        after delay_us."""
        self._ask(f"reset inputs={inputs:#x} cts={cts} delay={delay_us} lag={lag_us}")

    def lines(self):
        """The fixture's DTR, RTS and the expander's latch."""
        return {key: int(value, 0) for key, value in (item.split("=") for item in self._ask("lines").split())}

    def calls(self):
        """How many ioctls the device has answered since the reset."""
        return int(self._ask("calls"))

    def ftdi(self):
        """The emulated FTDI adapter beside the device: whether its serial
        driver has it (bound), whether a program has claimed it, and its
        expander's latch."""
        return {key: int(value, 0) for key, value in (item.split("=") for item in self._ask("ftdi").split())}

    def ftdi_inputs(self, levels):
        """The levels the outside world holds on the FTDI adapter's expander's pins."""
        self._ask(f"ftdi-inputs {levels:#x}")


@pytest.fixture(scope="session")
def _emulated_device():
    path, control = os.environ.get("PCFBENCH_EMULATED_TTY"), os.environ.get("PCFBENCH_EMULATED_CONTROL")
    return EmulatedDevice(path, control) if path and control else None


@pytest.fixture
def emulated(_emulated_device):
    """The emulated device with a fresh fixture behind it."""
    if _emulated_device is None:
        pytest.skip("no emulated serial device: the tests run beside python_emulated_host under umockdev-wrapper")
    _emulated_device.reset()
    return _emulated_device


@pytest.fixture
def emulated_ftdi(_emulated_device):
    """The host's emulated FTDI adapter (through the emulated device's
    requests), its expander's pins free; its serial number as serial."""
    if _emulated_device is None:
        pytest.skip("no emulated FTDI adapter: the tests run beside python_emulated_host under umockdev-wrapper")
    _emulated_device.ftdi_inputs(0xFF)
    _emulated_device.serial = os.environ["PCFBENCH_EMULATED_FTDI"]
    return _emulated_device


@pytest.fixture(params=["simulated", "emulated", "ftdi"])
def backend(request):
    """The keyword arguments that open the fixture: the simulated fixture,
    the tty backend on the emulated device, and the FTDI backend on the
    emulated adapter."""
    if request.param == "simulated":
        return {"simulate": True}
    if request.param == "ftdi":
        request.getfixturevalue("emulated_ftdi")
        return {"ftdi": True}
    return {"device": request.getfixturevalue("emulated").path}
