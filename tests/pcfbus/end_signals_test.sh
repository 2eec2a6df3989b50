#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus's watch ended by a signal that ends a process by default, the ones
# beyond SIGTERM, SIGHUP and SIGQUIT included: each ends it as 128 + the
# signal, after the trace is completed (it ends on its closing timestamp,
# which a process killed on the spot never writes).
# Usage: end_signals_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1

for case in "USR1 138" "USR2 140" "ALRM 142" "VTALRM 154" "PROF 155" "XCPU 152" "RTMIN+2 164" "TERM 0"; do
    read -r sig want <<<"$case"
    rm -f "$tmp/t.vcd" "$tmp/watch"
    setsid "$pcfbus" --simulate --interval=20 --trace="$tmp/t.vcd" watch >"$tmp/watch" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 100); do [ -s "$tmp/watch" ] && break; sleep 0.05; done
    sleep 0.1  # into a wait
    kill -s "$sig" "$pid"
    wait "$pid"
    rc=$?
    last=$(tail -n 1 "$tmp/t.vcd" 2>/dev/null)
    if [[ $rc -ne $want ]]; then
        fail "SIG$sig: status $rc, wanted $want; output '$(cat "$tmp/watch")'"
    elif [[ "$last" != '#'* || "$(tail -n 2 "$tmp/t.vcd" | head -n 1)" == '#'* ]]; then
        fail "SIG$sig: the trace was not completed (it ends '$last')"
    else
        passed=$((passed + 1))
    fi
done

checks_done
