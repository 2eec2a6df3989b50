#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The example rig scripts as a newcomer runs them: each on the simulated
# fixture with no arguments, ending with its PASS line; a board that fails
# each of their checks ends with a FAIL line that names it and exit status 1.
# Run on the source tree by the suite, and on the installed tree and package
# by the install test. The examples find pcfbus on PATH and pcfbench on
# PYTHONPATH, as they would once installed.
# Usage: examples_test.sh EXAMPLES_DIR BIN_DIR [PYTHONPATH]
#   without PYTHONPATH (no Python module), fixture_rig.py is not run
if [ $# -lt 2 ]; then
    echo "usage: $0 EXAMPLES_DIR BIN_DIR [PYTHONPATH]" >&2
    exit 2
fi
examples=$(cd "$1" && pwd) || exit 2
bin=$(cd "$2" && pwd) || exit 2
python_path=${3:-}
source "$(dirname "$0")/../support/script_checks.sh"
export PATH=$bin:$PATH PYTHONDONTWRITEBYTECODE=1
[ -n "$python_path" ] && export PYTHONPATH=$python_path

# expect_example NAME STATUS LAST ERR EXAMPLE [ARG]...: the example's exit
# status, the last line of its output and its standard error (patterns).
expect_example() {
    local name=$1 status=$2 last=$3 err=$4
    stdout_to=$tmp/example.out expect_run "$name" "$status" "" "$err" "$examples/$5" "${@:6}" || return
    local got
    got=$(tail -n 1 "$tmp/example.out")
    # shellcheck disable=SC2053
    [[ $got == $last ]] && pass || fail "$name" "the last line is '$got', wanted '$last'; all of it: $(cat "$tmp/example.out")"
}

# NAME | STATUS | LAST LINE | STDERR | EXAMPLE ARG...
cases=(
    "serve_rig: the simulated board|0|PASS||serve_rig.sh"
    "serve_rig: no expander|1|FAIL: error 3: scan all: *||serve_rig.sh --simulate --sim-absent"
    "serve_rig: no LM75|1|FAIL: no chip answers at 0x48 (found: 0x20)||serve_rig.sh --simulate"
    "serve_rig: too hot|1|FAIL: temperature 45 °C is outside 10..40 °C||serve_rig.sh --simulate --sim-lm75=0x48 --sim-temperature=45"
    "serve_rig: below zero|1|FAIL: temperature -20 °C is outside 10..40 °C||serve_rig.sh --simulate --sim-lm75=0x48 --sim-temperature=-20"
    "serve_rig: CTS not connected|1|FAIL: error 1: check: wiring fault: CTS does not follow DTR*||serve_rig.sh --simulate --sim-fault=cts-open"
    "serve_rig: no port|1|FAIL: pcfbus ended before answering 'check'|pcfbus: $tmp/missing: *|serve_rig.sh --device=$tmp/missing"
    "board_test: the simulated board|0|PASS SIM00001||board_test.sh"
    "board_test: a serial number of its own|0|PASS AB123456||board_test.sh AB123456"
    "board_test: a bad serial number|2||usage: *8 capital letters or digits|board_test.sh ab12"
    "board_test: no EEPROM|1|FAIL SIM00001: error 3: transfer: no answer at 0x50: *||board_test.sh SIM00001 --simulate"
    "board_test: the button stuck pressed|1|FAIL SIM00001: the button reads pressed before it was asked for (pins 0x7f)||board_test.sh SIM00001 --simulate --sim-eeprom=0x50 --sim-inputs=0x7f"
    "board_test: an LED shorted to ground|1|FAIL SIM00001: LED 1: wrote 0xfd, pins read 0xfc||board_test.sh SIM00001 --simulate --sim-eeprom=0x50 --sim-inputs=0xfe"
)
if [ -n "$python_path" ]; then
    cases+=(
        "fixture_rig: the simulated board|0|PASS||fixture_rig.py"
        "fixture_rig: no port|1|FAIL: \[Errno 2\] No such file or directory*$tmp/missing*||fixture_rig.py --device=$tmp/missing"
        "fixture_rig: a bad port number|2||*--port: invalid choice: 5*|fixture_rig.py --port=5"
        "fixture_rig: no such FTDI adapter|1|FAIL: *FTDI adapter*||fixture_rig.py --ftdi=NOSUCH"
    )
fi
for row in "${cases[@]}"; do
    IFS='|' read -r name status last err args <<<"$row"
    read -ra args <<<"$args"
    expect_example "$name" "$status" "$last" "$err" "${args[@]}"
done

# The serial number is in the EEPROM as the board keeps it: its image
# written back at the end, read here without pcfbus.
image=$tmp/eeprom.bin
expect_example "board_test: the EEPROM image" 0 "PASS CD654321" "" board_test.sh CD654321 \
    --simulate --sim-eeprom=0x50 --sim-eeprom-file="$image" --sim-eeprom-save --sim-input-changes=1000:0x7f
written=$(head -c 8 "$image" 2>/dev/null)
[ "$written" = CD654321 ] && pass || fail "board_test: the EEPROM image" "its first 8 bytes are '$written', wanted CD654321"

# A session that ends while the operator is asked for the button (the
# adapter unplugged; here pcfbus ended by SIGTERM) fails the board.
"$examples/board_test.sh" SIM00001 --simulate --sim-eeprom=0x50 --sim-input-changes=20000:0x7f \
    >"$tmp/killed.out" 2>&1 </dev/null &
example=$!
for ((i = 0; i < 100; i++)); do
    grep -q "press the button" "$tmp/killed.out" && break
    sleep 0.1
done
session=$(pgrep -P "$example" -x pcfbus)
[ -n "$session" ] && kill "$session"
wait "$example"
status=$?
last=$(tail -n 1 "$tmp/killed.out")
[ "$status" -eq 1 ] && [[ $last == "FAIL SIM00001: "* ]] && pass ||
    fail "board_test: the session ended at the button" "exit $status, output: $(cat "$tmp/killed.out")"

checks_done
