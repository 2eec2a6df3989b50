# SPDX-License-Identifier: MIT
"""The Fixture's calls on the simulated fixture and, through the tty backend,
on the emulated serial device: round trips, scans, the wiring check, a
device that does not answer, two fixtures at once, closing."""

import errno
import gc
import os
import threading

import subprocess

import pytest

import pcfbench
from pcfbench import Fixture, NoAnswer


@pytest.mark.parametrize(
    "inputs, written, read",
    [
        (0xFF, 0x00, 0x00),  # every pin driven low
        (0xFF, 0xA5, 0xA5),
        (0xF0, 0xFF, 0xF0),  # released pins read what the outside holds
        (0x0F, 0x3C, 0x0C),  # a pin reads its output AND the outside level
        (0x00, 0xFF, 0x00),
    ],
)
def test_round_trips_read_the_pins_as_the_outside_world_holds_them(inputs, written, read):
    with Fixture(simulate=True, sim_inputs=inputs) as fixture:
        fixture.write(written)
        assert fixture.read() == read, f"sim_inputs={inputs:#04x}, wrote {written:#04x}"


def test_the_same_calls_on_each_backend(backend):
    with Fixture(**backend) as fixture:
        for value in (0x5A, 0xFF, 0x00):
            fixture.write(value)
            assert fixture.read() == value
        assert fixture.scan() == [0x20]
        assert fixture.scan(all=True) == [0x20]
        report = fixture.check()
        assert report.ok, report
        assert report.verdict == "wiring ok: CTS follows DTR at once, no --settle needed"
        assert len(report.findings) == 3 and report.lag_us is not None and report.settle_us == 0


def test_the_lines_are_off_after_close_and_idle_with_keep_lines(emulated):
    for keep_lines, lines in ((False, (0, 0)), (True, (1, 1))):
        with Fixture(device=emulated.path, keep_lines=keep_lines) as fixture:
            fixture.write(0x81)
        state = emulated.lines()
        assert (state["dtr"], state["rts"]) == lines, f"keep_lines={keep_lines}: {state}"
        assert state["latch"] == 0x81


def test_a_fixture_nobody_closed_switches_the_lines_off_when_it_goes(emulated):
    Fixture(device=emulated.path).write(0x81)
    gc.collect()
    lines = emulated.lines()
    assert (lines["dtr"], lines["rts"], lines["latch"]) == (0, 0, 0x81)
    Fixture(device=emulated.path).close()  # and the port is free again


@pytest.mark.parametrize("call, what", [(lambda f: f.write(0x12), "write 0x12"), (lambda f: f.read(), "read")])
def test_a_device_that_does_not_answer_raises_oserror_eremoteio(backend, call, what):
    with Fixture(**backend, address=0x27) as fixture:
        with pytest.raises(OSError) as caught:
            call(fixture)
        assert isinstance(caught.value, NoAnswer)
        assert caught.value.errno == errno.EREMOTEIO
        # The errno's own words, then what went unanswered.
        assert caught.value.strerror == f"Remote I/O error: {what}: no answer from the expander at 0x27"
        # The fixture stays open for the next call.
        with pytest.raises(NoAnswer):
            fixture.read()


@pytest.mark.parametrize(
    "options, expanders, devices",
    [
        ({}, [0x20], [0x20]),
        ({"sim_address": 0x3A}, [0x3A], [0x3A]),
        ({"sim_address": 0x27}, [0x27], [0x27]),
        ({"sim_absent": True}, [], []),
    ],
)
def test_scan_lists_the_addresses_that_answer(options, expanders, devices):
    with Fixture(simulate=True, **options) as fixture:
        assert fixture.scan() == expanders, options
        assert fixture.scan(all=True) == devices, options


def test_scan_all_probes_what_pcfbus_scan_all_probes():
    """Chips at 0x05 (left out: 0x03..0x07 are reserved), 0x20, 0x50 and 0x77."""
    pcfbus = os.environ.get("PCFBENCH_PCFBUS")
    if pcfbus is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    chips = {"sim_smbus": 0x05, "sim_eeprom": 0x50, "sim_lm75": 0x77}
    tool = subprocess.run([pcfbus, "--simulate", "--sim-smbus=0x05", "--sim-eeprom=0x50", "--sim-lm75=0x77",
                           "scan", "all"], capture_output=True, text=True, check=True)
    with Fixture(simulate=True, **chips) as fixture:
        found = fixture.scan(all=True)
    assert found == [int(line, 16) for line in tool.stdout.split()] == [0x20, 0x50, 0x77]


@pytest.mark.parametrize(
    "options, ok, verdict",
    [
        ({"sim_cts_delay": 40}, True, "wiring ok: CTS lags DTR by up to "),
        ({"sim_cts_delay": 100000}, False, "adapter too slow: CTS lags DTR by "),
    ],
)
def test_check_names_a_slow_adapter(options, ok, verdict):
    with Fixture(simulate=True, settle_us=0, **options) as fixture:
        report = fixture.check()
    assert report.ok == ok and report.verdict.startswith(verdict), report
    assert report.lag_us >= options["sim_cts_delay"], report
    if ok:
        assert report.settle_us >= report.lag_us and f"--settle={report.settle_us}" in report.verdict, report


def wire_levels(trace, wire):
    """The levels a wire of a trace took, the first its level at the start."""
    lines = trace.read_text().splitlines()
    code = next(line.split()[3] for line in lines if line.startswith("$var") and line.split()[4] == wire)
    return [line[0] for line in lines if line[1:] == code and line[0] in "01"]


@pytest.mark.parametrize(
    "call",
    [
        lambda f: f.write(0x12),
        lambda f: f.read(),
        lambda f: f.scan(),
        lambda f: f.transfer(pcfbench.i2c_msg.read(0x20, 1)),
    ],
)
def test_a_bus_that_is_not_idle_raises_oserror_ebusy_and_addresses_nothing(call, tmp_path):
    trace = tmp_path / "stuck.vcd"
    with Fixture(simulate=True, sim_fault="sda-low", trace=trace) as fixture:
        with pytest.raises(OSError) as caught:
            call(fixture)
    assert caught.value.errno == errno.EBUSY
    assert caught.value.strerror == ("Device or resource busy: "
        "bus not idle: SDA reads low: stuck low, or CTS not connected; check() names the likely cause")
    # The clock never moved: SCL rose at the open (the bus idle) and fell only as the lines went off.
    assert wire_levels(trace, "scl") == ["0", "1", "0"]


@pytest.mark.parametrize("fault", ["cts-open", "sda-low"])
def test_check_names_a_broken_simulated_bus(fault):
    # CTS that never reads high is all the check sees of either.
    with Fixture(simulate=True, sim_fault=fault) as fixture:
        report = fixture.check()
    assert (report.ok, report.verdict, report.lag_us) == (
        False, "wiring fault: CTS does not follow DTR: CTS not connected, or no pull-up on SDA", None), report


@pytest.mark.parametrize(
    "cts, verdict",
    [
        ("low", "wiring fault: CTS does not follow DTR: CTS not connected, or no pull-up on SDA"),
        ("high", "wiring fault: CTS does not follow DTR: DTR not wired to SDA, or CTS wired to another line"),
    ],
)
def test_check_finds_a_wiring_fault(emulated, cts, verdict):
    emulated.reset(cts=cts)
    with Fixture(device=emulated.path) as fixture:
        report = fixture.check()
    assert (report.ok, report.verdict, report.lag_us, report.settle_us) == (False, verdict, None, None), report
    assert len(report.findings) == 3


def test_two_fixtures_at_once_keep_their_own_pins():
    with Fixture(simulate=True, sim_inputs=0x0F) as a, Fixture(
        simulate=True, sim_inputs=0xF0, sim_address=0x3A, address=0x3A
    ) as b:
        a.write(0xFF)
        b.write(0xFF)
        assert (a.read(), b.read()) == (0x0F, 0xF0)
        assert (a.scan(), b.scan()) == ([0x20], [0x3A])
        b.write(0x30)
        assert (a.read(), b.read()) == (0x0F, 0x30)


def test_two_fixtures_on_two_threads_side_by_side():
    wrong = []

    def run(inputs, name):
        with Fixture(simulate=True, sim_inputs=inputs) as fixture:
            for value in range(2000):
                fixture.write(value & 0xFF)
                got = fixture.read()
                if got != value & 0xFF & inputs:
                    wrong.append(f"{name}: wrote {value & 0xFF:#04x}, read {got:#04x}")

    threads = [threading.Thread(target=run, args=(inputs, name)) for inputs, name in ((0xFF, "a"), (0x5A, "b"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def test_calls_from_two_threads_on_one_fixture_take_turns():
    wrong = []
    with Fixture(simulate=True) as fixture:

        def scan():
            for _ in range(300):
                if fixture.scan() != [0x20]:
                    wrong.append("a scan saw another thread's transaction")

        threads = [threading.Thread(target=scan) for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert wrong == []


def test_a_port_that_is_in_use_fails_the_open_naming_the_device(emulated):
    with Fixture(device=emulated.path):
        with pytest.raises(OSError) as caught:
            Fixture(device=emulated.path)
    assert str(caught.value).startswith(f"{emulated.path}: port in use by PID {os.getpid()} (lock file ")
    Fixture(device=emulated.path).close()  # free again once the first is closed


@pytest.mark.parametrize(
    "device, error, reason",
    [
        ("/dev/ttyMOCK9", FileNotFoundError, "No such file or directory (is the adapter plugged in? see /dev/serial/by-id)"),
        ("/", IsADirectoryError, "not a character device, so not a serial port"),
    ],
)
def test_a_device_that_cannot_be_a_port_fails_the_open(device, error, reason):
    with pytest.raises(error) as caught:
        Fixture(device=device)
    assert (caught.value.strerror, caught.value.filename) == (reason, device)


def test_a_closed_fixture_refuses_every_call_and_closes_again_quietly():
    fixture = Fixture(simulate=True)
    assert not fixture.closed
    fixture.close()
    fixture.close()
    assert fixture.closed
    assert repr(fixture) == "<pcfbench.Fixture: simulated fixture, closed>"
    for call in (lambda: fixture.write(1), fixture.read, fixture.scan, fixture.check, lambda: fixture.settle):
        with pytest.raises(ValueError, match="^I/O operation on a closed fixture$"):
            call()


def test_the_fixture_names_its_port(emulated):
    with Fixture(device=emulated.path) as fixture:
        assert repr(fixture) == f"<pcfbench.Fixture: {emulated.path}>"


def test_the_context_manager_closes_on_an_exception():
    with pytest.raises(RuntimeError):
        with Fixture(simulate=True) as fixture:
            raise RuntimeError("a failed test")
    assert fixture.closed


@pytest.mark.parametrize(
    "value, error, message",
    [
        (256, ValueError, "value must be 0..255, not 256"),
        (-1, ValueError, "value must be 0..255, not -1"),
        ("0x10", TypeError, "value must be an int, not str"),
        (1.0, TypeError, "value must be an int, not float"),
        (True, TypeError, "value must be an int, not bool"),
    ],
)
def test_write_names_a_bad_value(value, error, message):
    with Fixture(simulate=True) as fixture:
        with pytest.raises(error) as caught:
            fixture.write(value)
    assert str(caught.value) == message


def test_the_interface_shows_in_help():
    text = pcfbench.Fixture.__doc__ + pcfbench.Fixture.write.__doc__
    assert "NoAnswer" in text and "EREMOTEIO" in text and "P7..P0" in text
