#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus writing to a reader that never reads (serve and -f, short answers
# and long ones, standard output a FIFO that fills up): SIGTERM, SIGINT
# and SIGHUP each end it at once as 128 + the signal, with nothing on
# standard error and the trace completed. Prints the longest time from the
# signal to the exit.
# Usage: blocked_output_test.sh PCFBUS
source "$(dirname "$0")/../support/script_checks.sh"
pcfbus=$1

mkfifo "$tmp/out"
for _ in $(seq 20000); do echo read; done >"$tmp/reads"
for _ in $(seq 200); do echo "transfer w1@0x20 0xff r3000"; done >"$tmp/transfers"
slowest=0
for mode in serve -f; do
    for answers in reads transfers; do
        for case in "TERM 143" "INT 130" "HUP 129"; do
            read -r sig want <<<"$case"
            name="$mode, $answers, SIG$sig"
            rm -f "$tmp/t.vcd"
            exec 7<>"$tmp/out"  # the reader that never reads
            if [ "$mode" == serve ]; then
                "$pcfbus" --simulate --trace="$tmp/t.vcd" serve <"$tmp/$answers" >"$tmp/out" 2>"$tmp/err" &
            else
                "$pcfbus" --simulate --trace="$tmp/t.vcd" -f "$tmp/$answers" >"$tmp/out" 2>"$tmp/err" </dev/null &
            fi
            pid=$!
            # Asleep: the FIFO is full and the answer waits for room.
            for _ in $(seq 100); do
                [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" == S ] && break
                sleep 0.05
            done
            start=$(date +%s%N)
            kill -s "$sig" "$pid"
            for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
            ms=$((($(date +%s%N) - start) / 1000000))
            if kill -0 "$pid" 2>/dev/null; then
                kill -9 "$pid"
                wait "$pid"
                exec 7<&-
                fail "$name" "still running 1 s after the signal"
                continue
            fi
            wait "$pid"
            rc=$?
            exec 7<&-
            [ "$ms" -gt "$slowest" ] && slowest=$ms
            last=$(tail -n 1 "$tmp/t.vcd")
            if [ "$rc" -ne "$want" ] || [ -s "$tmp/err" ]; then
                fail "$name" "status $rc, wanted $want; stderr '$(cat "$tmp/err")'"
            elif [[ "$last" != '#'* || "$(tail -n 2 "$tmp/t.vcd" | head -n 1)" == '#'* ]]; then
                fail "$name" "the trace was not completed (it ends '$last')"
            else
                pass
            fi
        done
    done
done
echo "the slowest end after the signal: $slowest ms"

checks_done
