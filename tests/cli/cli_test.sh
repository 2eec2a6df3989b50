#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built tools' command line: help, version, the option forms and the
# one-line usage errors, all answered before the screen is touched (no
# terminal here, so a run that got as far as the screen would say so).
# Usage: cli_test.sh BUILD_DIR
build=$1
source "$(dirname "$0")/../support/script_checks.sh"

# run NAME STATUS STDERR TOOL ARGS...: the built TOOL, as expect_run runs it;
# its standard output is left in $tmp/out.
run() {
    local name=$1 want=$2 err=$3 tool=$4
    shift 4
    expect_run "$name" "$want" "*" "$err" "$build/$tool" "$@"
}

for tool in linetest pcftest pcfctl; do
    run "$tool --help" 0 "" "$tool" --help && grep -qF "Usage: $tool" "$tmp/out" || fail "$tool --help: no usage"
    run "$tool -V" 0 "" "$tool" -V && grep -qx "$tool 1\.[0-9.]*" "$tmp/out" || fail "$tool -V: $(cat "$tmp/out")"
    run "$tool --vers (abbreviated)" 0 "" "$tool" --vers
    run "$tool unknown option" 2 "$tool: unknown option '--bogus'"$'\n'"Try '$tool --help'." "$tool" --bogus
    [ -s "$tmp/out" ] && fail "$tool usage error wrote to stdout"
    run "$tool stray argument" 2 "*unexpected argument 'COM1'*" "$tool" COM1
    run "$tool --direct --simulate" 2 "*exclude each other*" "$tool" --direct --simulate
    run "$tool --trace without a value" 2 "*--trace needs a value (FILE)*" "$tool" --simulate --trace
    # A trace file that cannot be created: one line, exit 1, before any screen
    # (one that takes nothing, as /dev/full, shows only once the run writes to it).
    run "$tool unwritable trace" 1 "$tool: cannot create the trace file /nonexistent-dir/t.vcd: No such file or directory" \
        "$tool" --simulate --trace /nonexistent-dir/t.vcd
    for what in --help --version; do
        stdout_to=/dev/full run "$tool $what to a full standard output" 1 \
            "$tool: cannot write to standard output: No space left on device" "$tool" "$what"
    done
    # A device that cannot be a serial port is named before any screen.
    run "$tool missing device" 1 "$tool: /dev/ttyUSB9: No such file or directory (is the adapter plugged in? see /dev/serial/by-id)" \
        "$tool" --device /dev/ttyUSB9
    run "$tool device that is a file" 1 "$tool: $tmp/out: not a character device, so not a serial port" \
        "$tool" --device="$tmp/out"
done
run "pcfctl bad sim inputs" 2 "*0..255*'300'*" pcfctl --simulate --sim-inputs=300
run "pcfctl address out of range" 2 "*--address takes 0x20..0x27 (PCF8574) or 0x38..0x3F (PCF8574A), not '0x50'*" \
    pcfctl --address 0x50
run "pcftest sim option without --simulate" 2 "*--sim-absent needs --simulate*" pcftest --sim-absent
run "ambiguous abbreviation" 2 "*option '--sim' is ambiguous*" pcftest --sim
run "linetest has no expander options" 2 "*unknown option '--sim-inputs=1'*" linetest --simulate --sim-inputs=1

checks_done
