# SPDX-License-Identifier: MIT
# A rig's test program driving one long-lived "pcfbus serve" through
# subprocess.Popen: one command written, its answer awaited (with a time
# limit, so a buffering deadlock fails instead of hanging), then the next;
# a bad line in the middle; end of input. Then the same in JSON, every line
# through a JSON parser.
# Usage: /usr/bin/python3 serve_client.py PCFBUS
import json
import os
import select
import signal
import subprocess
import sys
import time

PCFBUS = sys.argv[1]
failures = []


def start(*options):
    return subprocess.Popen([PCFBUS, "--simulate", "--sim-inputs=0xF0", *options, "serve"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)


def ask(process, line):
    """Writes one line and waits at most 5 s for its one answer line."""
    process.stdin.write(line.encode() + b"\n")
    answer = b""
    deadline = time.monotonic() + 5
    while not answer.endswith(b"\n"):
        ready, _, _ = select.select([process.stdout], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError(f"no answer to {line!r} within 5 s (so far {answer!r})")
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"pcfbus ended before answering {line!r}")
        answer += chunk
    lines = answer.decode(errors="replace").splitlines()
    if len(lines) != 1:
        raise AssertionError(f"{line!r} got {len(lines)} lines: {lines!r}")
    return lines[0]


def finish(process, name, want_status=0):
    process.stdin.close()
    status = process.wait(timeout=5)
    rest, err = process.stdout.read(), process.stderr.read()
    if status != want_status or rest or err:
        failures.append(f"{name}: end of input gave status {status}, more output {rest!r}, stderr {err!r}")


def case(name, function):
    before = len(failures)
    try:
        function()
    except AssertionError as e:
        failures.append(f"{name}: {e}")
    return len(failures) == before


unknown = "unknown command 'frob' (write VALUE, read, transfer MSG..., wait MS, get ADDR [REG], set ADDR REG [VALUE], dump ADDR, scan, recover, check, settle US|auto, watch, serve, i2c-dev N)"


def text_session():
    p = start()
    for line, want in [
        ("write 0x5A", "ok"),
        ("read", "0x50"),
        ("frob 1", "error 2: line 3: " + unknown),
        ("write 300", "error 2: line 4: write takes a value 0..255 (decimal, 0x or $ hexadecimal), not '300'"),
        ("read   # the session goes on", "0x50"),
        ("scan", "0x20"),
        ("watch --count=1", "0x50"),
        ("watch", "error 2: line 8: watch in a session needs --count, --until or --timeout (one answer line per command)"),
        ("write \x1b]0;title\x07", "error 2: line 9: write takes a value 0..255 (decimal, 0x or $ hexadecimal), "
                                   "not '\\x1b]0;title\\x07'"),
        ("check", "bus idle (DTR and RTS high): SDA reads high at once (the first read, 5 us); "
                  "clock low, DTR low: SDA reads low at once (the first read, 5 us); "
                  "clock low, DTR high: SDA reads high at once (the first read, 5 us); "
                  "wiring ok: CTS follows DTR at once, no --settle needed; settle=0"),
    ]:
        got = ask(p, line)
        if got != want:
            failures.append(f"text session: {line!r} answered {got!r}, wanted {want!r}")
    finish(p, "text session")


def json_session():
    p = start("--json", "--address=0x21")
    answers = []
    for line in ["write 7", "read", "frob", "watch --timeout=0.05", "wait 50", "scan"]:
        answers.append(json.loads(ask(p, line)))
    finish(p, "json session")
    # Every answer carries its time since the session began; the wait's 50 ms pass between two.
    times = [a.pop("time_us", None) for a in answers]
    if not all(isinstance(t, int) for t in times) or times != sorted(times) or times[5] - times[3] < 50000:
        failures.append(f"json session: times {times}")
    del answers[4]
    wants = [
        {"command": "write", "ok": False, "error": "no answer", "status": 3, "address": "0x21", "value": 7,
         "hex": "0x07"},
        {"command": "read", "ok": False, "error": "no answer", "status": 3, "address": "0x21"},
        {"command": "frob", "ok": False, "error": "line 3: " + unknown, "status": 2},
        {"command": "watch", "ok": False, "error": "no answer", "status": 3, "address": "0x21"},
        {"command": "scan", "ok": True, "addresses": ["0x20"]},
    ]
    for got, want in zip(answers, wants):
        if got != want:
            failures.append(f"json session: {got!r}, wanted {want!r}")


def json_values():
    p = start("--json")
    write = json.loads(ask(p, "write 0xff"))
    read = json.loads(ask(p, "read"))
    watch = json.loads(ask(p, "watch --until=0xf0 --timeout=2"))
    check = json.loads(ask(p, "check"))
    finish(p, "json values")
    for answer in (write, read, watch, check):
        del answer["time_us"]
    assert write == {"command": "write", "ok": True, "address": "0x20", "value": 255, "hex": "0xff"}, write
    assert read == {"command": "read", "ok": True, "address": "0x20", "value": 240, "hex": "0xf0"}, read
    assert watch["ok"] and watch["value"] == 240 and [c["hex"] for c in watch["changes"]] == ["0xf0"], watch
    assert check["ok"] and check["settle_us"] == 0 and check["at_once"] and isinstance(check["lag_us"], int), check
    assert len(check["findings"]) == 3 and check["verdict"].startswith("wiring ok"), check


def fault_session():
    p = subprocess.Popen([PCFBUS, "--simulate", "--sim-fault=cts-open", "serve"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    got = [ask(p, "read"), ask(p, "scan")]
    finish(p, "fault session")
    refusal = "bus not idle: SDA reads low: stuck low, or CTS not connected; run 'pcfbus check'"
    assert got == ["error 1: read: " + refusal, "error 1: scan: " + refusal], got


def signal_while_waiting():
    p = start()
    assert ask(p, "read") == "0xf0"
    p.send_signal(signal.SIGTERM)
    status = p.wait(timeout=1)
    assert status == 128 + signal.SIGTERM, f"status {status}"


def reader_gone():
    # A client that stops reading and goes away: the next answer fails, pcfbus ends with 1, quietly.
    p = start()
    assert ask(p, "read") == "0xf0"
    p.stdout.close()
    p.stdin.write(b"read\n")
    p.stdin.flush()
    status = p.wait(timeout=5)
    err = p.stderr.read().decode()
    assert status == 1 and err == "", f"status {status}, stderr {err!r}"


cases = [("text session", text_session), ("json session", json_session), ("json values", json_values),
         ("fault session", fault_session), ("signal while waiting", signal_while_waiting),
         ("reader gone", reader_gone)]
passed = sum(case(name, function) for name, function in cases)
for f in failures:
    print("FAIL " + f)
print(f"{passed} passed, {len(cases) - passed} failed")
sys.exit(1 if failures else 0)
