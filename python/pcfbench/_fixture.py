# SPDX-License-Identifier: MIT
"""The fixture: the PCF8574 expander's pins, an address scan, the wiring
check and combined transfers to any chip on the fixture's bus."""

import dataclasses
import inspect
from typing import List, Optional, Union

from . import _core, _messages, _options


@dataclasses.dataclass(frozen=True)
class WiringReport:
    """What Fixture.check() found, as pcfbus check prints it.

    ok: the wiring works (perhaps with a settle time); lag_us: the longest
    time CTS took to follow DTR (None when it did not always follow);
    settle_us: the settle_us to use (0: none; None on a fault); findings:
    one line per step; verdict: ok, or the likely cause of the fault. The
    fields are those of pcfbus --json check."""

    ok: bool
    lag_us: Optional[int]
    settle_us: Optional[int]
    findings: List[str]
    verdict: str


class Fixture:
    """The test fixture on a serial port: a PCF8574 on a two-wire (I2C) bus
    driven through the port's modem-control lines (DTR is SDA, RTS is SCL,
    CTS reads SDA back), or the simulated fixture.

    The arguments are the command-line options of pcfbus, given by name (a
    bus number as smbus2 takes it is no serial port), with the same ranges:
    port=1..4 (COM1..COM4, /dev/ttyS0..3) or device=PATH (a tty, e.g.
    /dev/ttyUSB0) or ftdi=True (the one FTDI USB adapter plugged in, in
    bit-bang mode; ftdi="SERIAL" or ftdi="/dev/ttyUSB0" names one, and
    ftdi_ttl=True says its cable has TTL levels) or simulate=True; address
    is the expander's (0x20..0x27, 0x38..0x3F); settle_us waits before each
    CTS read (for USB adapters);
    trace=FILE records the lines as a Value Change Dump; keep_lines ends
    with the bus idle instead of the lines off; the sim_* arguments set up
    the simulated fixture and need simulate=True: sim_inputs (the levels the
    outside world holds on the pins), sim_absent, sim_address, sim_cts_delay
    (a slow adapter), sim_fault ("cts-open" or "sda-low": a broken bus),
    sim_eeprom=ADDR (a 24C02 there; its contents from
    sim_eeprom_file, written back at close with sim_eeprom_save),
    sim_lm75=ADDR (an LM75 there, measuring sim_temperature).

    The port is opened, and the bus set idle, at once. Use it as a context
    manager, or call close(): the lines are switched off as the tools end.
    Before each START the bus must be idle, as pcfbus checks it: OSError
    with errno EBUSY when it is not. A device that does not answer raises
    NoAnswer (an OSError with errno EREMOTEIO); a port that fails, OSError
    naming the device and the reason;
    a bad argument, ValueError or TypeError naming it. Ctrl-C ends a long
    call with KeyboardInterrupt and leaves the lines as they are, as a signal
    does in the tools. The bus runs without the GIL, so two fixtures serve
    two threads side by side; calls on one fixture take turns."""

    def __init__(self, *, port: Optional[int] = None, device: Optional[_options.Path] = None,
                 simulate: bool = False, ftdi: Union[bool, str, _options.Path] = False, ftdi_ttl: bool = False,
                 address: int = 0x20, settle_us: int = 0,
                 trace: Optional[_options.Path] = None, keep_lines: bool = False, sim_inputs: int = 0xFF,
                 sim_absent: bool = False, sim_address: int = 0x20, sim_cts_delay: int = 0,
                 sim_fault: Optional[str] = None,
                 sim_eeprom: Optional[int] = None, sim_eeprom_file: Optional[_options.Path] = None,
                 sim_eeprom_save: bool = False, sim_lm75: Optional[int] = None, sim_temperature: float = 25.0):
        given = dict(locals())
        del given["self"]
        defaults = {name: p.default for name, p in inspect.signature(Fixture.__init__).parameters.items()}
        args = _options.command_line(given, defaults)
        try:
            self._session = _core.FixtureSession(args)
        except ValueError as error:
            raise ValueError(_options.usage_error(str(error))) from None

    def write(self, value: int) -> None:
        """Sets the expander's pins P7..P0 to value (0..255); a 1 releases a
        pin high, so it can be read as an input."""
        self._session.write(_options.byte("value", value))

    def read(self) -> int:
        """The expander's pins P7..P0: each its output bit AND the level the
        outside world holds on it."""
        return self._session.read()

    def scan(self, all: bool = False) -> List[int]:
        """The addresses that acknowledge: those of a PCF8574 (0x20..0x27) or
        PCF8574A (0x38..0x3F), or with all=True every device address
        0x03..0x77."""
        return list(self._session.scan(bool(all)))

    def check(self) -> WiringReport:
        """Checks the wiring and the adapter without addressing anything, as
        pcfbus check does."""
        ok, lag_us, settle_us, findings, verdict = self._session.check()
        return WiringReport(ok, lag_us, settle_us if ok else None, findings, verdict)

    def transfer(self, *messages) -> List[bytes]:
        """One combined transfer: START, each i2c_msg joined by repeated
        STARTs, one STOP. A read message's buffer is filled in; the bytes of
        the read messages are also returned, in order. A byte that is not
        acknowledged ends the transfer there and raises NoAnswer."""
        if not messages:
            raise ValueError("transfer needs at least one message")
        wanted = [_messages.to_core(m) for m in messages]
        read = self._session.transfer(wanted)
        for message, data in zip((m for m, w in zip(messages, wanted) if w[0]), read):
            _messages.fill(message, data)
        return read

    def close(self) -> None:
        """Switches the lines off (with keep_lines: leaves the bus idle),
        unless the last call was ended by Ctrl-C or a failed port, then
        completes the trace and releases the port. Closing again does nothing."""
        self._session.close()

    @property
    def closed(self) -> bool:
        return self._session.closed

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, traceback):
        self.close()

    def __repr__(self):
        state = ", closed" if self.closed else ""
        return f"<pcfbench.Fixture: {self._session.where}{state}>"
