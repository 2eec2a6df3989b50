# SPDX-License-Identifier: MIT
# Shared by the script tests of tests/cli, tests/pcfbus and tests/install: a
# scratch directory $tmp (removed at exit), counted passes and failures, a
# command run against its expected status and output, and the summary that
# ends the test. Source it first.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failures=0

pass() { passed=$((passed + 1)); }

# fail NAME [DETAIL...]
fail() {
    echo "FAIL $1${2+: ${*:2}}"
    failures=$((failures + 1))
}

# expect_run NAME STATUS STDOUT STDERR COMMAND...: runs COMMAND with standard
# input from /dev/null. STDOUT and STDERR are the whole texts as patterns
# ("" for none, "*" for anything, "*part*"); standard output goes to
# $stdout_to instead when that is set, and is not checked. Each mismatch is
# one failure; returns 1 when there was any, and leaves the output in
# $tmp/out and $tmp/err.
expect_run() {
    local name=$1 want=$2 out=$3 err=$4
    shift 4
    local to=${stdout_to:-$tmp/out}
    "$@" >"$to" 2>"$tmp/err" </dev/null
    local got=$?
    local ok=1 stderr
    stderr=$(cat "$tmp/err")
    [ "$got" -eq "$want" ] || { fail "$name" "exit $got, wanted $want"; ok=0; }
    if [ -z "${stdout_to:-}" ]; then
        local stdout
        stdout=$(cat "$tmp/out")
        # shellcheck disable=SC2053
        [[ "$stdout" == $out ]] || { fail "$name" "stdout '$stdout', wanted '$out'"; ok=0; }
    fi
    # shellcheck disable=SC2053
    [[ "$stderr" == $err ]] || { fail "$name" "stderr '$stderr', wanted '$err'"; ok=0; }
    [ "$ok" -eq 1 ] || return 1
    pass
}

# check NAME COMMAND...: passes when COMMAND succeeds; its output is shown when it fails.
check() {
    if "${@:2}" >"$tmp/check.out" 2>&1; then pass; else fail "$1" "$(head -c 2000 "$tmp/check.out")"; fi
}

# silent NAME FILE: passes when FILE is empty (a command's standard error).
silent() {
    if [ -s "$2" ]; then fail "$1" "$(head -c 2000 "$2")"; else pass; fi
}

# The last line of every script test: the counts, and its exit status.
checks_done() {
    echo "$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
    exit
}
