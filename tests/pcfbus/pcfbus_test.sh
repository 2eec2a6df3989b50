#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus on the simulated fixture, as scripts use it: a table of command
# lines with their output, exit status and error line; commands from a file
# and from a pipe; watch ended by a signal; a trace decoded by sigrok-cli;
# all with no terminal at all.
# Usage: pcfbus_test.sh PCFBUS
pcfbus=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/script_checks.sh"

# expect NAME STATUS STDOUT STDERR ARGS...: pcfbus with ARGS, as expect_run
# runs it, in a session of its own, so no terminal can be reached.
expect() {
    local name=$1 want=$2 out=$3 err=$4
    shift 4
    expect_run "$name" "$want" "$out" "$err" setsid -w "$pcfbus" "$@"
}

usage="Try 'pcfbus --help'."
expect "write then read back" 0 "0xaa" "" --simulate write 0xAA read
expect "read sees the inputs" 0 "0x0f" "" --simulate --sim-inputs=0x0F write '$FF' read
expect "decimal value" 0 "0x11" "" --simulate write 17 read
expect "scan finds the expander" 0 "0x20" "" --simulate scan
expect "scan at another address" 0 "0x3a" "" --simulate --sim-address=0x3A scan
expect "scan with nobody there" 3 "" "pcfbus: scan: nothing answered at 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A)" --simulate --sim-absent scan
expect "read with nobody there" 3 "" "pcfbus: read: no answer from the expander at 0x20" --simulate --sim-absent read
expect "write to another address" 3 "" "pcfbus: write 0x05: no answer from the expander at 0x21" \
    --simulate --address=0x21 write 5 read
expect "--address finds it" 0 "0x05" "" --simulate --sim-address=0x21 --address=0x21 write 5 read
expect "the commands before a failure ran, none after" 3 "0x20" "pcfbus: read: no answer from the expander at 0x21" \
    --simulate --address=0x21 scan read scan
expect "unknown command" 2 "" "pcfbus: unknown command 'frob' (write VALUE, read, transfer MSG..., wait MS, get ADDR \[REG\], set ADDR REG \[VALUE\], dump ADDR, scan, recover, check, settle US|auto, watch, serve, i2c-dev N)"$'\n'"$usage" \
    --simulate read frob
expect "value out of range" 2 "" "pcfbus: write takes a value 0..255 (decimal, 0x or \$ hexadecimal), not '256'"$'\n'"$usage" \
    --simulate write 256
expect "write without a value" 2 "" "pcfbus: write needs a VALUE (0..255)"$'\n'"$usage" --simulate write
expect "no command" 2 "" "pcfbus: no command given (write VALUE, read, transfer MSG..., wait MS, get ADDR \[REG\], set ADDR REG \[VALUE\], dump ADDR, scan, recover, check, settle US|auto, watch, serve, i2c-dev N)"$'\n'"$usage" --simulate
expect "no port named" 2 "" "pcfbus: no port named: give --port=N (COM1..COM4), --device=PATH, --ftdi or --simulate"$'\n'"$usage" read
expect "bad option" 2 "" "pcfbus: --port takes 1..4 (COM1..COM4), not '9'"$'\n'"$usage" --port=9 read
expect "missing device" 1 "" "pcfbus: /dev/ttyUSB9: No such file or directory (is the adapter plugged in? see /dev/serial/by-id)" \
    --device=/dev/ttyUSB9 read
expect "check on good wiring" 0 "bus idle (DTR and RTS high): SDA reads high at once (the first read, 5 us)
clock low, DTR low: SDA reads low at once (the first read, 5 us)
clock low, DTR high: SDA reads high at once (the first read, 5 us)
wiring ok: CTS follows DTR at once, no --settle needed
settle=0" "" --simulate check
expect "check on a late CTS, then with the settle it names" 0 \
    "bus idle (DTR and RTS high): SDA reads high after 30 us
clock low, DTR low: SDA reads low after 40 us
clock low, DTR high: SDA reads high after 40 us
wiring ok: CTS lags DTR by up to 40 us: use --settle=60
settle=60" "" --simulate --sim-cts-delay=40 --settle=0 check
expect "check with the settle it named keeps it" 0 "bus idle (DTR and RTS high): SDA reads high at once (the first read, 55 us)
clock low, DTR low: SDA reads low at once (the first read, 65 us)
clock low, DTR high: SDA reads high at once (the first read, 65 us)
wiring ok: CTS follows DTR within the --settle of 60 us
settle=60" "" --simulate --sim-cts-delay=40 --settle=60 check
# Without --settle the settle is measured when the port opens; with the
# measure off a late CTS still shows the data line low from before the bus
# went idle, and the idle check names the lag and its cure.
expect "a late CTS, the settle measured at open" 0 "0x55" "" --simulate --sim-cts-delay=40 write 0x55 read
expect "a late CTS with the measure off" 1 "" \
    "pcfbus: write 0x55: bus not idle: SDA read low, then high after 35 us: CTS lags DTR; a settle of 60 us cures it; run 'pcfbus check'" \
    --simulate --sim-cts-delay=40 --settle=0 write 0x55 read
expect "and right values with the settle" 0 "0x55" "" --simulate --sim-cts-delay=40 --settle=60 write 0x55 read

# Commands from a file: comments and blank lines skipped; a bad line is named.
printf '# a test sequence\nwrite 0x3C\n\n  read   # back\n' >"$tmp/good"
expect "-f FILE" 0 "0x3c" "" --simulate -f "$tmp/good"
printf 'write 1\nread\nwrite 300\nread\n' >"$tmp/bad"
expect "-f with a bad line runs nothing" 2 "" "pcfbus: $tmp/bad line 3: write takes a value 0..255 (decimal, 0x or \$ hexadecimal), not '300'"$'\n'"$usage" \
    --simulate -f "$tmp/bad"
printf 'read scan\n' >"$tmp/two"
expect "-f: one command per line" 2 "" "pcfbus: $tmp/two line 1: one command per line, 'scan' follows read"$'\n'"$usage" \
    --simulate -f "$tmp/two"
expect "-f missing file" 1 "" "pcfbus: cannot read the command file $tmp/none: No such file or directory" --simulate -f "$tmp/none"
expect "-f a directory" 1 "" "pcfbus: cannot read the command file $tmp: Is a directory" --simulate -f "$tmp"

# From a pipe, in a shell pipeline with no terminal.
out=$(printf 'write 0x81\nread\n' | setsid -w "$pcfbus" --simulate --sim-inputs=0xF0 -f - 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [ "$out" == "0x80" ] && pass || fail "-f - from a pipe: status $rc, output '$out'"

# watch prints the pins once (they do not change) and ends with 0 on SIGTERM.
setsid "$pcfbus" --simulate --sim-inputs=0x5A --interval=20 write 0xFF watch >"$tmp/watch" 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do [ -s "$tmp/watch" ] && break; sleep 0.05; done
sleep 0.2
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] && [ "$(cat "$tmp/watch")" == "0x5a" ] && pass ||
    fail "watch ended by SIGTERM: status $rc, output '$(cat "$tmp/watch")'"

# watch ended by a hang-up is no normal end: 128 + SIGHUP. (The last run's
# output would show before this run has its handlers.)
rm -f "$tmp/watch"
setsid "$pcfbus" --simulate --interval=20 watch >"$tmp/watch" 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do [ -s "$tmp/watch" ] && break; sleep 0.05; done
kill -HUP "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 129 ] && pass || fail "watch ended by SIGHUP: status $rc"

# A resized terminal (SIGWINCH) while the commands are read from a pipe
# does not cut the script short.
{ echo "write 0x21"; sleep 0.6; echo "read"; } | "$pcfbus" --simulate -f - >"$tmp/winch" 2>&1 &
pid=$!
sleep 0.3
kill -WINCH "$pid" 2>/dev/null
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] && [ "$(cat "$tmp/winch")" == "0x21" ] && pass ||
    fail "SIGWINCH while reading commands: status $rc, output '$(cat "$tmp/winch")'"

# A reader that went away: status 1, quietly as the shell's own tools end
# (no "Broken pipe" line), not death by SIGPIPE, and the trace complete (it
# ends on its closing timestamp).
mkfifo "$tmp/fifo"
exec 5<>"$tmp/fifo" 6>"$tmp/fifo"
exec 5>&-
"$pcfbus" --simulate --trace="$tmp/pipe.vcd" write 1 read read >&6 2>"$tmp/err" 6>&- </dev/null
rc=$?
exec 6>&-
[ "$rc" -eq 1 ] && [ ! -s "$tmp/err" ] &&
    tail -n 1 "$tmp/pipe.vcd" | grep -qx '#[0-9]*' && pass ||
    fail "closed pipe: status $rc, stderr '$(cat "$tmp/err")', trace ends '$(tail -n 1 "$tmp/pipe.vcd")'"

# A trace that outgrows the file size limit: one line and status 1, not
# death by SIGXFSZ.
args=()
for _ in $(seq 20); do args+=(write 0x55 read); done
bash -c 'ulimit -f 1; exec "$@"' limited "$pcfbus" --simulate --trace="$tmp/big.vcd" "${args[@]}" >/dev/null 2>"$tmp/err" </dev/null
rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$tmp/err")" == "pcfbus: cannot write the trace file $tmp/big.vcd: File too large" ] &&
    pass || fail "file size limit: status $rc, stderr '$(cat "$tmp/err")'"

# A trace cut by a full disk (a small tmpfs, where one can be mounted here)
# ends with its last whole line.
mkdir "$tmp/small"
if mount -t tmpfs -o size=16k tmpfs "$tmp/small" 2>/dev/null; then
    "$pcfbus" --simulate --trace="$tmp/small/full.vcd" "${args[@]}" "${args[@]}" "${args[@]}" >/dev/null 2>"$tmp/err" </dev/null
    rc=$?
    last=$(tail -c 1 "$tmp/small/full.vcd" | od -An -tx1 | tr -d ' ')
    [ "$rc" -eq 1 ] && [ "$(cat "$tmp/err")" == "pcfbus: cannot write the trace file $tmp/small/full.vcd: No space left on device" ] &&
        [ "$last" == 0a ] && pass || fail "full disk: status $rc, stderr '$(cat "$tmp/err")', last byte '$last'"
    umount "$tmp/small"
fi

# A trace of a run decodes as the transactions that ran.
"$pcfbus" --simulate --sim-inputs=0x0F --trace="$tmp/t.vcd" write 0xAA read scan >/dev/null 2>&1 </dev/null
decoded=$(bash "$here/../support/i2c_decode.sh" "$tmp/t.vcd")
case $? in
    0) [ "$decoded" == "$(cat "$here/golden/trace.golden")" ] && pass ||
        fail "decoded trace differs from golden/trace.golden:"$'\n'"$(diff "$here/golden/trace.golden" <(echo "$decoded"))" ;;
    77) echo "$decoded: trace not decoded" ;;
    *) fail "the trace could not be decoded: $decoded" ;;
esac

checks_done
