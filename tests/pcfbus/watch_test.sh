#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus watch on the simulated fixture with inputs that change over time:
# its own ends (--count, --until with and without a mask, --timeout with
# exit 4), a period rather than a pause between reads, JSON Lines, and a
# standard output that fails (a full disk, a reader that goes away).
# Usage: watch_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1
python=/usr/bin/python3

# expect NAME STATUS STDOUT STDERR ARGS...: the whole stdout and stderr.
expect() {
    local name=$1 want=$2 out=$3 err=$4
    shift 4
    "$pcfbus" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    local got=$?
    local ok=1
    [ "$got" -eq "$want" ] || { fail "$name: exit $got, wanted $want"; ok=0; }
    [ "$(cat "$tmp/out")" == "$out" ] || { fail "$name: stdout '$(cat "$tmp/out")', wanted '$out'"; ok=0; }
    [ "$(cat "$tmp/err")" == "$err" ] || { fail "$name: stderr '$(cat "$tmp/err")', wanted '$err'"; ok=0; }
    [ "$ok" -eq 1 ] && passed=$((passed + 1))
}

# The pins go 0xff, 0x7f at 200 ms, 0x3f at 400 ms, 0xbf at 600 ms, 0xff at
# 800 ms of the fixture's time (which passes with the waits).
inputs=(--simulate --interval=10 --sim-input-changes=200:0x7f,400:0x3f,600:0xbf,800:0xff)
expect "--count" 0 $'0xff\n0x7f\n0x3f' "" "${inputs[@]}" watch --count=3
expect "--until a value" 0 $'0xff\n0x7f\n0x3f' "" "${inputs[@]}" watch --until=0x3f
expect "--until with a mask: P7 low" 0 $'0xff\n0x7f' "" "${inputs[@]}" watch --until=0/0x80
expect "--until with a mask: P7 high again" 0 $'0xff\n0x7f\n0x3f\n0xbf' "" "${inputs[@]}" watch --until=0x80/0xC0
expect "--until met at once" 0 '0xff' "" "${inputs[@]}" watch --until=0xff
expect "--timeout first" 4 $'0xff\n0x7f' "pcfbus: watch: timed out after 0.3 s (the pins last read 0x7f)" \
    "${inputs[@]}" watch --until=0 --timeout=0.3
expect "--timeout alone" 4 $'0xff\n0x7f\n0x3f' "pcfbus: watch: timed out after 0.5 s (the pins last read 0x3f)" \
    "${inputs[@]}" watch --timeout=0.5
expect "--count before the timeout" 0 $'0xff\n0x7f' "" "${inputs[@]}" watch --count=2 --timeout=5
expect "commands after a watch that ended run" 0 $'0xff\n0x7f\n0x7f' "" "${inputs[@]}" watch --count=2 read
expect "no commands after a timeout" 4 $'0xff' "pcfbus: watch: timed out after 0.05 s (the pins last read 0xff)" \
    "${inputs[@]}" watch --timeout=0.05 read
expect "a bad --count" 2 "" "pcfbus: watch --count takes 1..99999999 changes, not '0'"$'\n'"Try 'pcfbus --help'." \
    --simulate watch --count=0
expect "a bad --until" 2 "" "pcfbus: watch --until takes VALUE or VALUE/MASK, bytes 0..255, not '0x100'"$'\n'"Try 'pcfbus --help'." \
    --simulate watch --until=0x100
expect "a bad --timeout" 2 "" "pcfbus: watch --timeout takes 0.001..86400 seconds, not '1.2345'"$'\n'"Try 'pcfbus --help'." \
    --simulate watch --timeout=1.2345
expect "an unknown watch option" 2 "" "pcfbus: watch takes --count=N, --until=VALUE[/MASK] and --timeout=S, not '--for=3'"$'\n'"Try 'pcfbus --help'." \
    --simulate watch --for=3

# JSON Lines: one object per change with the time since the start, then the timeout's error.
"$pcfbus" "${inputs[@]}" --json watch --timeout=0.5 >"$tmp/json" 2>"$tmp/err" </dev/null
rc=$?
check=$("$python" - "$tmp/json" <<'PY'
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1])]
changes, end = objects[:-1], objects[-1]
assert [c["value"] for c in changes] == [0xff, 0x7f, 0x3f], changes
assert [c["hex"] for c in changes] == ["0xff", "0x7f", "0x3f"], changes
assert all(c["command"] == "watch" and c["ok"] and c["address"] == "0x20" for c in changes), changes
times = [c["time_us"] for c in changes]
assert times[0] < 10000 and 200000 <= times[1] < 300000 and 400000 <= times[2] < 500000, times
assert end == {"command": "watch", "ok": False, "error": "timed out after 0.5 s", "status": 4,
               "address": "0x20", "value": 0x3f, "hex": "0x3f"}, end
print("ok")
PY
)
[ "$rc" -eq 4 ] && [ "$check" == ok ] && [ ! -s "$tmp/err" ] && passed=$((passed + 1)) ||
    fail "watch --json: exit $rc, $check, output:"$'\n'"$(cat "$tmp/json")"

# The interval is a period: reads that take 90 ms (a 10 ms settle before
# each of a read's CTS reads) still come every 200 ms, not 290 ms apart.
changes=100:1,300:2,500:3,700:4,900:5
"$pcfbus" --simulate --interval=200 --settle=10000 --sim-input-changes=$changes --json watch --count=6 --timeout=5 \
    >"$tmp/json" 2>"$tmp/err" </dev/null
last=$("$python" -c 'import json, sys; print([json.loads(l) for l in open(sys.argv[1])][-1]["time_us"])' "$tmp/json")
[ -n "$last" ] && [ "$last" -ge 1000000 ] && [ "$last" -lt 1250000 ] && passed=$((passed + 1)) ||
    fail "period: the 6th change came at ${last:-?} us, wanted about 1090000 (a pause would give 1450000)"

# A standard output that fails ends watch at once with the write's own
# error, exit 1, and the trace complete.
timeout 5 "$pcfbus" --simulate --trace="$tmp/full.vcd" watch >/dev/full 2>"$tmp/err" </dev/null
rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$tmp/err")" == "pcfbus: standard output: No space left on device" ] &&
    tail -n 1 "$tmp/full.vcd" | grep -qx '#[0-9]*' && passed=$((passed + 1)) ||
    fail "watch >/dev/full: exit $rc, stderr '$(cat "$tmp/err")'"

# A reader that goes away while the pins do not change: watch sees it
# without writing, at once, and ends quietly with status 1.
start=$(date +%s%N)
timeout 5 "$pcfbus" --simulate --interval=10 --trace="$tmp/pipe.vcd" watch 2>"$tmp/err" </dev/null | head -n 1 >/dev/null
rc=${PIPESTATUS[0]}
ms=$((($(date +%s%N) - start) / 1000000))
[ "$rc" -eq 1 ] && [ ! -s "$tmp/err" ] && [ "$ms" -lt 2000 ] &&
    tail -n 1 "$tmp/pipe.vcd" | grep -qx '#[0-9]*' && passed=$((passed + 1)) ||
    fail "watch | head -n 1: exit $rc after $ms ms, stderr '$(cat "$tmp/err")'"
# grep -m1 as a rig would: pcfbus does not outlive it.
start=$(date +%s%N)
timeout 5 "$pcfbus" "${inputs[@]}" watch 2>"$tmp/err" </dev/null | grep -m1 -x 0x3f >"$tmp/out"
rc=${PIPESTATUS[0]}
ms=$((($(date +%s%N) - start) / 1000000))
[ "$rc" -eq 1 ] && [ "$(cat "$tmp/out")" == 0x3f ] && [ ! -s "$tmp/err" ] && [ "$ms" -lt 2000 ] && passed=$((passed + 1)) ||
    fail "watch | grep -m1: exit $rc after $ms ms, stderr '$(cat "$tmp/err")'"

checks_done
