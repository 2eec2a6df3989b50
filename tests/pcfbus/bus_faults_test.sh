#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus on a broken bus: with CTS not connected or SDA stuck low every
# acknowledge would look good, so every command that makes a START must
# refuse with one line and exit 1, address nothing (the clock never moves
# in the trace) and run nothing after it; a clean bus is unchanged.
# Usage: bus_faults_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1

# Changes of the scl wire in a trace after its first values.
scl_changes() {
    awk '$1 == "$var" && $5 == "scl" { id = $4 }
         /^\$enddefinitions/ { body = 1; next }
         body && /^\$dumpvars/ { skip = 1; next }
         skip && /^\$end/ { skip = 0; next }
         body && !skip && length($0) == 1 + length(id) && substr($0, 2) == id { n++ }
         END { print n + 0 }' "$1"
}

not_idle="bus not idle: SDA reads low: stuck low, or CTS not connected; run 'pcfbus check'"
for fault in cts-open sda-low; do
    # Each command first, then a read that must not run.
    for command in "read" "write 0x55" "scan" "scan all" "transfer w1@0x50 0 r2" "watch" "watch --count=2"; do
        name="$fault: $command"
        # shellcheck disable=SC2086
        timeout 10 "$pcfbus" --simulate --sim-fault="$fault" --sim-eeprom=0x50 --interval=10 --trace="$tmp/t.vcd" $command read \
            >"$tmp/out" 2>"$tmp/err" </dev/null
        rc=$?
        label=${command%% --*}
        case $label in
            "write 0x55" | "scan all") ;;
            *) label=${label%% *} ;;
        esac
        want="pcfbus: $label: $not_idle"
        ok=1
        [ "$rc" -eq 1 ] || { fail "$name: exit $rc, wanted 1"; ok=0; }
        [ -s "$tmp/out" ] && { fail "$name: printed '$(cat "$tmp/out")': the command or the read after it ran"; ok=0; }
        [ "$(cat "$tmp/err")" == "$want" ] || { fail "$name: stderr '$(cat "$tmp/err")', wanted '$want'"; ok=0; }
        changes=$(scl_changes "$tmp/t.vcd")
        [ "$changes" -le 2 ] || { fail "$name: the clock moved $changes times: something was addressed"; ok=0; }
        [ "$ok" -eq 1 ] && passed=$((passed + 1))
    done
    # In JSON the refusal is the command's one object.
    out=$("$pcfbus" --simulate --sim-fault="$fault" --json read read 2>&1 </dev/null)
    rc=$?
    want="{\"command\":\"read\",\"ok\":false,\"error\":\"${not_idle}\",\"status\":1}"
    [ "$rc" -eq 1 ] && [ "$out" == "$want" ] && passed=$((passed + 1)) ||
        fail "$fault --json: exit $rc, output '$out', wanted '$want'"
    # check sees the fault too, and names it.
    "$pcfbus" --simulate --sim-fault="$fault" check >"$tmp/out" 2>"$tmp/err" </dev/null
    rc=$?
    [ "$rc" -eq 1 ] && grep -q "^pcfbus: check: wiring fault: " "$tmp/err" && ! grep -q '^settle=' "$tmp/out" &&
        passed=$((passed + 1)) || fail "$fault check: exit $rc, stderr '$(cat "$tmp/err")'"
done

# The same commands on a clean bus.
out=$("$pcfbus" --simulate --sim-inputs=0xF0 --trace="$tmp/clean.vcd" write 0x5A read scan watch --count=1 2>&1 </dev/null)
rc=$?
[ "$rc" -eq 0 ] && [ "$out" == $'0x50\n0x20\n0x50' ] && [ "$(scl_changes "$tmp/clean.vcd")" -gt 100 ] &&
    passed=$((passed + 1)) || fail "clean bus: exit $rc, output '$out'"

checks_done
