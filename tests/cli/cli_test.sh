#!/usr/bin/env bash
# The built tools' command line: help, version and usage errors, all
# answered before the screen is touched.
# Usage: cli_test.sh BUILD_DIR
set -u
build=$1
failures=0
passed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check() {  # name expected_status tool args...
    local name=$1 want=$2 tool=$3
    shift 3
    "$build/$tool" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL $name: exit $got, wanted $want"; sed 's/^/  stderr: /' "$tmp/err"
        failures=$((failures + 1))
        return 1
    fi
    passed=$((passed + 1))
}

expect_in() {  # name file text
    if ! grep -qF -- "$3" "$2"; then
        echo "FAIL $1: '$3' not in $(basename "$2")"; sed 's/^/  /' "$2"
        failures=$((failures + 1))
    fi
}

for tool in linetest pcftest pcfctl; do
    check "$tool --help" 0 "$tool" --help && expect_in "$tool --help" "$tmp/out" "Usage: $tool"
    [ -s "$tmp/err" ] && { echo "FAIL $tool --help wrote to stderr"; failures=$((failures + 1)); }
    check "$tool -V" 0 "$tool" -V && expect_in "$tool -V" "$tmp/out" "$tool 1."
    check "$tool unknown option" 2 "$tool" --bogus && expect_in "$tool unknown" "$tmp/err" "unknown option '--bogus'"
    [ -s "$tmp/out" ] && { echo "FAIL $tool usage error wrote to stdout"; failures=$((failures + 1)); }
    check "$tool --direct --simulate" 2 "$tool" --direct --simulate
    check "$tool unwritable trace" 2 "$tool" --simulate --trace=/nonexistent-dir/t.vcd &&
        expect_in "$tool trace" "$tmp/err" "/nonexistent-dir/t.vcd"
done
check "pcfctl bad sim inputs" 2 pcfctl --simulate --sim-inputs=300 && expect_in "sim inputs" "$tmp/err" "0..255"
check "pcftest sim option without --simulate" 2 pcftest --sim-absent
check "linetest has no expander options" 2 linetest --simulate --sim-inputs=1

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
