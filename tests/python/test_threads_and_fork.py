# SPDX-License-Identifier: MIT
"""Fixtures across threads and processes: the first calls on eight fixtures
in eight threads at once never hang; a fixture collected without close()
lets the other threads run while it closes; a fixture inherited by a child
of fork() stays the parent's: the child's calls are refused, and its end
touches neither the parent's EEPROM image, nor its trace, nor its lines."""

import json
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest

from pcfbench import Fixture

HERE = pathlib.Path(__file__).resolve().parent
THREADS = 8

# A fresh interpreter each time: what hung was the very first call of each.
FIRST_CALLS = """
import sys, threading
from pcfbench import Fixture
threads, opened_in_threads = int(sys.argv[1]), sys.argv[2] == "threads"
at_once = threading.Barrier(threads)
fixtures = [None if opened_in_threads else Fixture(simulate=True, sim_inputs=n) for n in range(threads)]
wrong = []
def first_call(n):
    at_once.wait()
    fixture = fixtures[n] or Fixture(simulate=True, sim_inputs=n)
    fixture.write(0xFF)
    if fixture.read() != n:
        wrong.append(n)
    fixture.close()
runs = [threading.Thread(target=first_call, args=(n,)) for n in range(threads)]
for run in runs:
    run.start()
for run in runs:
    run.join()
print("wrong:", wrong)
"""


@pytest.mark.parametrize("opened_in", ["main", "threads"])
def test_first_calls_on_eight_fixtures_in_eight_threads_at_once_never_hang(opened_in):
    for attempt in range(5):
        try:
            run = subprocess.run([sys.executable, "-c", FIRST_CALLS, str(THREADS), opened_in],
                                 capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            run = None
        assert run is not None, (f"attempt {attempt + 1}: the {THREADS} threads' first calls hung "
                                 f"(fixtures opened in {opened_in})")
        assert (run.returncode, run.stdout, run.stderr) == (0, "wrong: []\n", ""), f"attempt {attempt + 1}"


def test_a_fixture_collected_without_close_lets_other_threads_run_while_it_closes(emulated):
    fixture = Fixture(device=emulated.path, settle_us=0)
    emulated.reset(delay_us=150_000)  # from here every ioctl takes a slow adapter's round trip
    ticks, stop = [], threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.002)

    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.05)
    begun = time.monotonic()
    del fixture  # the lines go off, the port is closed
    ended = time.monotonic()
    stop.set()
    ticker.join()
    assert ended - begun > 0.1, "closing took no time: the test shows nothing"
    during = [t for t in ticks if begun + 0.03 < t < ended - 0.03]
    assert during, f"no other thread ran in the {ended - begun:.3f} s the fixture took to close"
    assert emulated.lines()["dtr"] == emulated.lines()["rts"] == 0, "the lines were not switched off"


class Forked:
    """forked_fixture.py: a fixture opened, then inherited by a child."""

    def __init__(self, **options):
        self.process = subprocess.Popen([sys.executable, str(HERE / "forked_fixture.py"), json.dumps(options)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.child_raised = json.loads(self._line())

    def _line(self):
        line = self.process.stdout.readline()
        if not line:
            self.process.kill()
            raise AssertionError(f"forked_fixture.py ended: {self.process.stderr.read()}")
        return line.rstrip("\n")

    def ask(self, request):
        self.process.stdin.write(request + "\n")
        return self._line()

    def end(self):
        self.process.stdin.close()
        assert self.process.wait(timeout=30) == 0, self.process.stderr.read()
        assert self.process.stderr.read() == ""


def test_every_call_in_the_child_is_refused_naming_the_owner_and_close_there_does_nothing():
    forked = Forked(simulate=True)
    owner = forked.process.pid
    refused = (f"ValueError: the fixture belongs to process {owner}, which opened it; this process is its child "
               "(fork) and cannot use it: open a fixture of its own here")
    assert forked.child_raised == {name: refused for name in ("read", "write", "scan", "transfer", "settle")}
    assert forked.ask("read") == "0x55", "the parent's fixture was closed by the child"
    assert forked.ask("child-ends") == "0"
    assert forked.ask("read") == "0x55"
    forked.end()


def test_the_child_ending_after_the_parent_closed_leaves_its_image_and_trace_as_the_parent_wrote_them(tmp_path):
    image, trace = tmp_path / "board.bin", tmp_path / "bus.vcd"
    image.write_bytes(b"\xff" * 256)
    forked = Forked(simulate=True, sim_eeprom=0x50, sim_eeprom_file=str(image), sim_eeprom_save=True,
                    trace=str(trace))
    assert forked.ask("eeprom dead") == "ok"
    assert forked.ask("close") == "closed"
    saved, traced = image.read_bytes(), trace.read_text()
    assert saved[:2] == b"\xde\xad"
    assert forked.ask("child-ends") == "0"
    forked.end()
    rewritten = [name for name, now, then in (("EEPROM image", image.read_bytes(), saved),
                                              ("trace", trace.read_text(), traced)) if now != then]
    assert rewritten == [], "the child's end rewrote the parent's " + " and ".join(rewritten)


def test_the_child_ending_moves_none_of_the_parents_lines(emulated):
    forked = Forked(device=emulated.path, settle_us=0)
    assert forked.ask("write 0xa5") == "ok"
    before = emulated.lines()
    assert forked.ask("child-ends") == "0"
    assert emulated.lines() == before, "the child's end moved the parent's lines"
    assert forked.ask("read") == "0xa5", "the parent's port no longer works"
    assert forked.ask("close") == "closed"
    forked.end()
    assert (emulated.lines()["dtr"], emulated.lines()["rts"]) == (0, 0)
