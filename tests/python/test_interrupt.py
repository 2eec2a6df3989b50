# SPDX-License-Identifier: MIT
"""Ctrl-C and the GIL while the bus runs: a long call on a slow emulated
adapter ends with KeyboardInterrupt at once and leaves the lines as they
are (close moves none); a program's own SIGINT handler keeps its signal;
other Python threads run during a call; a long transfer, a wait and a watch
on the simulated fixture end the same way."""

import os
import signal
import threading
import time

import pytest

from pcfbench import Fixture, i2c_msg

SLOW_US = 300  # per ioctl: a scan of every address takes over a second


def full_scan_calls(emulated):
    with Fixture(device=emulated.path) as fixture:
        before = emulated.calls()
        fixture.scan(all=True)
        return emulated.calls() - before


def wait_until_running(emulated, calls):
    """Returns once the device has seen more than calls ioctls."""
    deadline = time.monotonic() + 30
    while emulated.calls() <= calls:
        assert time.monotonic() < deadline, "the call never reached the device"
        time.sleep(0.005)


def test_ctrl_c_ends_a_long_call_and_the_lines_stay_as_they_are(emulated):
    full = full_scan_calls(emulated)
    emulated.reset(delay_us=SLOW_US)
    fixture = Fixture(device=emulated.path)
    start = emulated.calls()
    interrupt = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    interrupt.start()
    with pytest.raises(KeyboardInterrupt):
        fixture.scan(all=True)
    interrupt.join()
    assert emulated.calls() - start < full / 2, "the scan ran on after Ctrl-C"
    before_close = emulated.calls()
    fixture.close()
    assert emulated.calls() == before_close, "close moved a line after Ctrl-C"


def test_a_call_after_ctrl_c_runs_and_close_then_switches_the_lines_off(emulated):
    emulated.reset(delay_us=SLOW_US)
    with Fixture(device=emulated.path) as fixture:
        interrupt = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
        interrupt.start()
        with pytest.raises(KeyboardInterrupt):
            fixture.scan(all=True)
        interrupt.join()
        fixture.write(0xFF)
        assert fixture.read() == 0xFF
    lines = emulated.lines()
    assert (lines["dtr"], lines["rts"]) == (0, 0)


def test_ctrl_c_ends_a_call_on_another_thread_too(emulated):
    emulated.reset(delay_us=SLOW_US)
    outcome = []
    with Fixture(device=emulated.path) as fixture:

        def scan():
            try:
                fixture.scan(all=True)
                outcome.append("completed")
            except KeyboardInterrupt:
                outcome.append("interrupted")

        start = emulated.calls()
        worker = threading.Thread(target=scan)
        worker.start()
        wait_until_running(emulated, start + 10)
        # The main thread gets its KeyboardInterrupt as Python gives it.
        with pytest.raises(KeyboardInterrupt):
            os.kill(os.getpid(), signal.SIGINT)
            while worker.is_alive():
                time.sleep(0.01)
        worker.join()
    assert outcome == ["interrupted"]


def test_a_programs_own_sigint_handler_keeps_its_signal(emulated):
    full = full_scan_calls(emulated)
    emulated.reset(delay_us=50)
    seen = []
    previous = signal.signal(signal.SIGINT, lambda sig, frame: seen.append(sig))
    try:
        with Fixture(device=emulated.path) as fixture:
            start = emulated.calls()
            interrupt = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
            interrupt.start()
            assert fixture.scan(all=True) == [0x20]
            interrupt.join()
            assert emulated.calls() - start == full, "the scan was cut short"
    finally:
        signal.signal(signal.SIGINT, previous)
    assert seen == [signal.SIGINT]


def test_other_threads_run_while_the_bus_does(emulated):
    emulated.reset(delay_us=SLOW_US)
    with Fixture(device=emulated.path) as fixture:
        worker = threading.Thread(target=fixture.scan, kwargs={"all": True})
        rounds = 0
        worker.start()
        while worker.is_alive():
            rounds += 1
            time.sleep(0.001)
        worker.join()
    # With the GIL held for the whole scan this thread would not get a turn until it ended.
    assert rounds > 100


def test_ctrl_c_ends_a_long_transfer_on_the_simulated_fixture():
    messages = 200
    with Fixture(simulate=True, sim_inputs=0x5A) as fixture:
        start = time.monotonic()
        fixture.transfer(i2c_msg.read(0x20, 0xFFFF))
        one = time.monotonic() - start
        interrupt = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
        interrupt.start()
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            fixture.transfer(*[i2c_msg.read(0x20, 0xFFFF)] * messages)
        cut = time.monotonic() - start
        interrupt.join()
        assert cut < one * messages / 2, f"the transfer ran on after Ctrl-C ({cut:.2f} s, one message {one:.3f} s)"
        # The read it cut short is ended before the next call's START.
        assert fixture.transfer(i2c_msg.read(0x20, 2)) == [b"\x5a\x5a"]


@pytest.mark.parametrize("call", [lambda f: f.wait(60000), lambda f: f.watch(until=0x00, interval_ms=10)])
def test_ctrl_c_ends_a_wait_and_a_watch(call):
    with Fixture(simulate=True) as fixture:
        interrupt = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
        interrupt.start()
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            call(fixture)
        interrupt.join()
        assert time.monotonic() - start < 30, "it ran on after Ctrl-C"
        assert fixture.read() == 0xFF, "the fixture goes on"
