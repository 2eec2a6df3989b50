# SPDX-License-Identifier: MIT
"""Fixture.watch and Fixture.wait on the simulated fixture with inputs that
change over time (sim_input_changes): watch ends as pcfbus watch does, by a
count of changes, by a value under a mask and by a timeout, which raises
TimeoutError carrying the last value; wait lets the fixture's time pass."""

import errno
import time

import pytest

from pcfbench import Fixture, PinChange

# 0xff, 0x7f at 500 ms, 0x3f at 700 ms, 0xbf at 900 ms of the fixture's time,
# which follows the wall clock between calls: far enough from the open that
# the first reading is 0xff on a loaded machine too.
CHANGES = [(500, 0x7F), (700, 0x3F), (900, 0xBF)]


def values(changes):
    return [c.value for c in changes]


@pytest.mark.parametrize("ends, seen", [
    ({"count": 3}, [0xFF, 0x7F, 0x3F]),
    ({"until": 0x3F}, [0xFF, 0x7F, 0x3F]),
    ({"until": 0x00, "mask": 0x80}, [0xFF, 0x7F]),  # P7 low
    ({"until": 0x80, "mask": 0xC0}, [0xFF, 0x7F, 0x3F, 0xBF]),  # P7 high again, P6 low
    ({"until": 0xFF}, [0xFF]),  # met at once
    ({"count": 2, "timeout": 5}, [0xFF, 0x7F]),  # the count before the timeout
])
def test_watch_ends_as_pcfbus_watch_does(ends, seen):
    with Fixture(simulate=True, sim_input_changes=CHANGES) as fixture:
        changes = fixture.watch(interval_ms=10, **ends)
    assert values(changes) == seen
    assert all(isinstance(c, PinChange) for c in changes)
    # Each change is seen once it has come, never before (how soon after is the machine's load).
    times = [c.time_us for c in changes]
    assert times == sorted(times), times
    for change, (ms, _) in zip(changes[1:], CHANGES):
        assert change.time_us >= ms * 1000, (change, ms)


def test_a_watch_that_times_out_raises_timeouterror_with_the_last_value():
    with Fixture(simulate=True, sim_input_changes=[(500, 0x7F), (10000, 0x3F)]) as fixture:
        with pytest.raises(TimeoutError) as caught:
            fixture.watch(until=0x00, timeout=0.8, interval_ms=10)
        # The fixture goes on: the next watch sees the pins where they are now.
        assert values(fixture.watch(count=1)) == [0x7F]
    error = caught.value
    assert error.errno == errno.ETIMEDOUT and error.last == 0x7F
    assert values(error.changes) == [0xFF, 0x7F]
    assert str(error) == "[Errno 110] watch: timed out after 0.8 s (the pins last read 0x7f)"


@pytest.mark.parametrize("ends, error, message", [
    ({}, ValueError, "watch needs count, until or timeout: without one it would never end"),
    ({"count": 0}, ValueError, "count must be 1..99999999, not 0"),
    ({"until": 0x100}, ValueError, "until must be 0..255, not 256"),
    ({"timeout": 0}, ValueError, "timeout must be 0.001..86400 seconds, not 0"),
    ({"timeout": "1"}, TypeError, "timeout must be a number of seconds, not str"),
    ({"count": 1, "interval_ms": 0}, ValueError, "interval_ms must be 1..60000, not 0"),
])
def test_a_watch_without_a_good_end_is_refused(ends, error, message):
    with Fixture(simulate=True) as fixture:
        with pytest.raises(error) as caught:
            fixture.watch(**ends)
    assert str(caught.value) == message


def test_wait_lets_the_fixtures_time_pass():
    with Fixture(simulate=True, sim_input_changes=[(500, 0x0F)]) as fixture:
        started = time.monotonic()
        before = fixture.read()
        fixture.wait(600)
        assert (before, fixture.read()) == (0xFF, 0x0F)
    assert time.monotonic() - started >= 0.6
    with Fixture(simulate=True) as fixture:
        with pytest.raises(ValueError, match="^ms must be 1..86400000, not 0$"):
            fixture.wait(0)


def test_sim_input_changes_takes_ms_byte_pairs_in_time_order():
    with pytest.raises(ValueError) as caught:
        Fixture(simulate=True, sim_input_changes=[(500, 0xFF), (200, 0x7F)])
    assert str(caught.value) == ("sim_input_changes takes MS:BYTE[,MS:BYTE]... with MS 0..86400000 in time order, "
                                 "not '500:255,200:127'")
    with pytest.raises(TypeError, match="sim_input_changes must be a list of"):
        Fixture(simulate=True, sim_input_changes=0x7F)
