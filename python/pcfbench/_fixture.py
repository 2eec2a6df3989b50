# SPDX-License-Identifier: MIT
"""The fixture: the PCF8574 expander's pins (and a watch on them), an address
scan, the wiring check, a chip's registers and combined transfers to any
chip on the fixture's bus."""

# Annotations stay text: the package imports no typing machinery, so that
# importing it costs about what importing smbus2 does.
from __future__ import annotations

from . import _core, _options


class WiringReport:
    """What Fixture.check() found, as pcfbus check prints it.

    ok: the wiring works (perhaps with a settle time); lag_us: the longest
    time CTS took to follow DTR (None when it did not always follow);
    settle_us: the settle_us to use (0: none; None on a fault); findings:
    one line per step; verdict: ok, or the likely cause of the fault. The
    fields are those of pcfbus --json check. Read only."""

    __slots__ = ("ok", "lag_us", "settle_us", "findings", "verdict")

    def __init__(self, ok: bool, lag_us: int | None, settle_us: int | None, findings: list[str], verdict: str):
        for name, value in zip(self.__slots__, (ok, lag_us, settle_us, findings, verdict)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError(f"a WiringReport is read only: cannot set {name}")

    def __eq__(self, other):
        if not isinstance(other, WiringReport):
            return NotImplemented
        return all(getattr(self, n) == getattr(other, n) for n in self.__slots__)

    __hash__ = None

    def __repr__(self):
        fields = ", ".join(f"{n}={getattr(self, n)!r}" for n in self.__slots__)
        return f"WiringReport({fields})"


class PinChange:
    """One change Fixture.watch() saw, as pcfbus --json watch reports it:
    value, the pins as read (0..255); time_us, microseconds since the watch
    began (the simulated fixture's time on the simulated fixture). Read only."""

    __slots__ = ("value", "time_us")

    def __init__(self, value: int, time_us: int):
        object.__setattr__(self, "value", value)
        object.__setattr__(self, "time_us", time_us)

    def __setattr__(self, name, value):
        raise AttributeError(f"a PinChange is read only: cannot set {name}")

    def __eq__(self, other):
        if not isinstance(other, PinChange):
            return NotImplemented
        return (self.value, self.time_us) == (other.value, other.time_us)

    __hash__ = None

    def __repr__(self):
        return f"PinChange(value={self.value:#04x}, time_us={self.time_us})"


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
    CTS read (for USB adapters; None, the default, measures what the adapter
    needs when the port opens, 0 turns that off);
    trace=FILE records the lines as a Value Change Dump (F.vcd gets the
    GTKWave save file F.gtkw beside it at close); keep_lines ends
    with the bus idle instead of the lines off; the sim_* arguments set up
    the simulated fixture and need simulate=True: sim_inputs (the levels the
    outside world holds on the pins), sim_absent, sim_address, sim_cts_delay
    (a slow adapter), sim_fault ("cts-open" or "sda-low": a broken bus),
    sim_eeprom=ADDR (a 24C02 there; its contents from
    sim_eeprom_file, written back at close with sim_eeprom_save),
    sim_lm75=ADDR (an LM75 there, measuring sim_temperature),
    sim_smbus=ADDR (an SMBus device there: byte, word and block registers
    that speak PEC), sim_input_changes (a list of (ms, byte) pairs: from ms
    milliseconds of the simulated time on, the outside world holds byte on
    the pins, in time order; for watch).

    The port is opened, and the bus set idle, at once. Use it as a context
    manager, or call close(): the lines are switched off as the tools end.
    Before each START the bus must be idle, as pcfbus checks it: OSError
    with errno EBUSY when it is not. A device that does not answer raises
    NoAnswer (an OSError with errno EREMOTEIO); a port that fails, OSError
    naming the device and the reason;
    a bad argument, ValueError or TypeError naming it. Ctrl-C ends a long
    call with KeyboardInterrupt and leaves the lines as they are, as a signal
    does in the tools. The bus runs without the GIL, so two fixtures serve
    two threads side by side; calls on one fixture take turns. A fixture
    belongs to the process that opened it: in a child made by os.fork(),
    each call raises ValueError, and close() there does nothing (the lines,
    the trace and the EEPROM image stay the parent's)."""

    def __init__(self, *, port: int | None = None, device: _options.Path | None = None,
                 simulate: bool = False, ftdi: bool | str | _options.Path = False, ftdi_ttl: bool = False,
                 address: int = 0x20, settle_us: int | None = None,
                 trace: _options.Path | None = None, keep_lines: bool = False, sim_inputs: int = 0xFF,
                 sim_absent: bool = False, sim_address: int = 0x20, sim_cts_delay: int = 0,
                 sim_fault: str | None = None,
                 sim_eeprom: int | None = None, sim_eeprom_file: _options.Path | None = None,
                 sim_eeprom_save: bool = False, sim_lm75: int | None = None, sim_temperature: float = 25.0,
                 sim_smbus: int | None = None, sim_input_changes: list[tuple[int, int]] | None = None):
        given = dict(locals())
        del given["self"]
        args = _options.command_line(given, Fixture.__init__.__kwdefaults__)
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

    def scan(self, all: bool = False, first: int | None = None, last: int | None = None) -> list[int]:
        """The addresses that acknowledge: those of a PCF8574 (0x20..0x27) or
        PCF8574A (0x38..0x3F), with all=True every address 0x08..0x77, as
        pcfbus scan all probes them (the command-line I2C tools' range), or
        first..last (0x03..0x77) as pcfbus scan FIRST LAST."""
        if first is None and last is None:
            return list(self._session.scan(0x08, 0x77, not all))
        if first is None or last is None or all:
            raise ValueError("scan takes all=True, or first and last both")
        first, last = _options.chip_address("first", first), _options.chip_address("last", last)
        if last < first:
            raise ValueError(f"scan's last ({last:#04x}) must not be below its first ({first:#04x})")
        return list(self._session.scan(first, last, False))

    def get(self, address: int, register: int | None = None, mode: str = "b", length: int = 32) -> int | list[int]:
        """A register of the chip at address (0x03..0x77), as pcfbus get and
        the command-line tool read it: mode "b" a byte (the default), "w" a
        word (low byte first on the bus, as SMBus sends it), "c" the register
        written alone and a byte read, "s" an SMBus block, "i" length bytes
        (1..32) from the register on; "p" after b, w, c or s adds PEC. The
        blocks come as a list of ints. Without a register: the byte the chip
        gives from its current register. A chip that does not answer raises
        NoAnswer."""
        address = _options.chip_address("address", address)
        if register is None:
            if mode not in ("b", "bp"):
                raise ValueError(f"mode {mode!r} needs a register")
        else:
            register = _options.byte("register", register)
        length = _options.integer("length", length)
        if not 1 <= length <= 32:
            raise ValueError(f"length must be 1..32, not {length}")
        return self._session.get(address, register, _mode(mode), length)

    def set(self, address: int, register: int, value: int | bytes | list[int] | None = None,
            mode: str | None = None) -> None:
        """Writes a register as pcfbus set does: mode "b" one byte (the
        default with a value), "w" one word (low byte first), "c" the
        register alone (the default without a value: for a chip with one
        register, such as the PCF8574, that is the byte it takes), "s" an
        SMBus block or "i" an I2C block of 1..32 bytes (value a list or
        bytes); "p" after b, w, c or s adds PEC."""
        address = _options.chip_address("address", address)
        register = _options.byte("register", register)
        if mode is None:
            mode = "c" if value is None else "b"
        if value is None:
            values = []
        elif isinstance(value, int) and not isinstance(value, bool):
            values = [value]
        else:
            try:
                values = list(bytes(value))
            except (TypeError, ValueError):
                raise ValueError("value must be an int, bytes or a list of ints 0..255") from None
        if any(v < 0 for v in values):
            raise ValueError(f"value must not be negative, not {min(values)}")
        self._session.set(address, register, _mode(mode), values)

    def dump(self, address: int, mode: str = "b", first: int = 0, last: int = 0xFF) -> list[int | None]:
        """Registers first..last (0..255) of the chip at address, as pcfbus
        dump reads them: mode "b" a byte each (the default), "w" the word at
        each, "i" bytes in I2C blocks of up to 32; "p" after b or w adds PEC.
        A list from first on; None for a register that gave no answer (or a
        PEC that did not match), as the tool's XX."""
        address = _options.chip_address("address", address)
        first, last = _options.byte("first", first), _options.byte("last", last)
        if last < first:
            raise ValueError(f"dump's last ({last}) must not be below its first ({first})")
        return list(self._session.dump(address, _mode(mode), first, last))

    def wait(self, ms: int) -> None:
        """Pauses ms milliseconds (1..86400000), addressing nothing, as pcfbus
        wait: an EEPROM's write cycle, a relay settling. On the simulated
        fixture its time passes with the wait. Ctrl-C ends it with
        KeyboardInterrupt."""
        ms = _options.integer("ms", ms)
        if not 1 <= ms <= 86400000:
            raise ValueError(f"ms must be 1..86400000, not {ms}")
        self._session.wait(ms)

    def watch(self, *, count: int | None = None, until: int | None = None, mask: int = 0xFF,
              timeout: float | None = None, interval_ms: int = 100) -> list[PinChange]:
        """Reads the pins every interval_ms milliseconds (a period, not a
        pause after each read) and returns each change as a PinChange, the
        first reading included, as pcfbus watch does. It ends after count
        changes (1..99999999), at the first reading whose bits in mask are
        those of until, or after timeout seconds (0.001..86400): that raises
        TimeoutError (errno ETIMEDOUT) with the changes so far as its
        changes and the last reading as its last. At least one end must be
        given. Ctrl-C ends it with KeyboardInterrupt; an expander that does
        not answer raises NoAnswer."""
        if count is None and until is None and timeout is None:
            raise ValueError("watch needs count, until or timeout: without one it would never end")
        if count is not None:
            count = _options.integer("count", count)
            if not 1 <= count <= 99999999:
                raise ValueError(f"count must be 1..99999999, not {count}")
        if until is not None:
            until = _options.byte("until", until)
        mask = _options.byte("mask", mask)
        timeout_us = None
        if timeout is not None:
            if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
                raise TypeError(f"timeout must be a number of seconds, not {type(timeout).__name__}")
            if not 0.001 <= timeout <= 86400:
                raise ValueError(f"timeout must be 0.001..86400 seconds, not {timeout}")
            timeout_us = round(timeout * 1000000)
        interval_ms = _options.integer("interval_ms", interval_ms)
        if not 1 <= interval_ms <= 60000:
            raise ValueError(f"interval_ms must be 1..60000, not {interval_ms}")
        timed_out, seen = self._session.watch(count, until, mask, timeout_us, interval_ms)
        changes = [PinChange(value, time_us) for value, time_us in seen]
        if timed_out:
            import errno  # only once a watch times out: importing the package stays quick

            last = changes[-1].value
            error = TimeoutError(errno.ETIMEDOUT, f"watch: timed out after {timeout} s (the pins last read {last:#04x})")
            error.last = last
            error.changes = changes
            raise error
        return changes

    def check(self) -> WiringReport:
        """Checks the wiring and the adapter without addressing anything, as
        pcfbus check does; where the wiring is good, the settle it
        recommends is the fixture's from then on."""
        ok, lag_us, settle_us, findings, verdict = self._session.check()
        return WiringReport(ok, lag_us, settle_us if ok else None, findings, verdict)

    @property
    def settle(self) -> int:
        """The settle before each CTS read, in microseconds: measured when
        the port opened unless settle_us was given. Set it to a number of
        microseconds (0..100000), or to "auto" to measure it again now
        (OSError with errno EIO when CTS does not follow DTR at all)."""
        return self._session.settle

    @settle.setter
    def settle(self, value) -> None:
        if value == "auto":
            self._session.measure_settle()
            return
        value = _options.integer("settle", value)
        if not 0 <= value <= 100000:
            raise ValueError(f"settle must be 0..100000 microseconds or 'auto', not {value}")
        self._session.settle = value

    def transfer(self, *messages) -> list[bytes]:
        """One combined transfer: START, each i2c_msg joined by repeated
        STARTs, one STOP. A read message's buffer is filled in; the bytes of
        the read messages are also returned, in order. A byte that is not
        acknowledged ends the transfer there and raises NoAnswer."""
        if not messages:
            raise ValueError("transfer needs at least one message")
        from . import _messages  # ctypes, only for the code that sends messages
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


def _mode(mode):
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a str, not {type(mode).__name__}")
    return mode
