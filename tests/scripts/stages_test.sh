# SPDX-License-Identifier: MIT
# The stages of scripts/test.sh on small stand-ins: a ctest directory with a
# passing, a skipped and a failing test, and CMake projects that build, warn
# or fail. Each run ends with one line per stage and the verdict, also when a
# stage fails, which ends the run with a failing status; builds and passing
# tests print nothing, failures and warnings show their output.
# Usage: stages_test.sh SOURCE_DIR
src=$1
source "$src/tests/support/script_checks.sh"

# A ctest directory: ok passes, skip skips, and bad (only with "bad") fails.
suite() {
    mkdir -p "$tmp/$1"
    {
        echo 'add_test(ok "true")'
        echo 'add_test(skip "sh" "-c" "echo the reason; exit 77")'
        echo 'set_tests_properties(skip PROPERTIES SKIP_RETURN_CODE 77)'
        [ "${2:-}" = bad ] && echo 'add_test(bad "sh" "-c" "echo what went wrong; exit 1")'
    } >"$tmp/$1/CTestTestfile.cmake"
}
# A CMake project whose main.cpp is BODY.
project() {
    mkdir -p "$tmp/$1"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(p CXX)\nadd_compile_options(-Wall)\nadd_executable(p main.cpp)\n' \
        >"$tmp/$1/CMakeLists.txt"
    printf '%s\n' "$2" >"$tmp/$1/main.cpp"
}
suite good
suite failing bad
project clean 'int main() { return 0; }'
project warns 'int main() { int unused; return 0; }'
project broken 'int main() { return nosuch; }'

# name, the run's body, its exit status, its last lines ("|" between them),
# texts it shows, texts it must not show (":" between them).
cases=(
    "a passing run"
    "cd $tmp/clean && quiet_build 0 build && run_suite 0 $tmp/good; stage_result 1 done"
    0 "A: 1 passed, 0 failed, 1 skipped|B: done|scripts/test.sh: passed"
    "skip (Skipped)" "Start:Passed:Building CXX:-- Configuring"

    "a failing suite ends the run"
    "run_suite 0 $tmp/failing; stage_result 1 ran"
    8 "A: 1 passed, 1 failed, 1 skipped|B: not run|scripts/test.sh: failed (exit status 8)"
    "what went wrong:bad (Failed)" "Start:Passed"

    "a failing build ends the run"
    "cd $tmp/broken && quiet_build 0 build; stage_result 1 ran"
    1 "A: build failed (build/build.log)|B: not run|scripts/test.sh: failed (exit status 1)"
    "nosuch:The build in build/ failed" "Building CXX:-- Configuring"

    "a build's warnings are shown"
    "cd $tmp/warns && quiet_build 0 build; stage_result 0 built; stage_result 1 done"
    0 "A: built|B: done|scripts/test.sh: passed"
    "warning: unused variable:The build in build/ has warnings" "Building CXX:-- Configuring"

    "any failing command ends the run"
    "stage_result 0 '2 passed'; false; stage_result 1 ran"
    1 "A: 2 passed|B: not run|scripts/test.sh: failed (exit status 1)"
    "" ""
)

for ((i = 0; i < ${#cases[@]}; i += 6)); do
    name=${cases[i]} body=${cases[i + 1]} want=${cases[i + 2]} last=${cases[i + 3]}
    printf 'set -euo pipefail\nsource %q\nJOBS=2\nstages A B\n%s\n' "$src/scripts/stages.sh" "$body" >"$tmp/run.sh"
    bash "$tmp/run.sh" >"$tmp/out" 2>&1 </dev/null
    got=$?
    [ "$got" -eq "$want" ] && pass || fail "$name" "exit status $got, wanted $want; output:"$'\n'"$(cat "$tmp/out")"
    lines=$(($(tr '|' '\n' <<<"$last" | wc -l) + 1))
    tail_got=$(tail -n "$lines" "$tmp/out" | paste -sd '|')
    [ "$tail_got" = "== Summary|$last" ] && pass || fail "$name" "ends with '$tail_got', wanted '== Summary|$last'"
    IFS=: read -ra shown <<<"${cases[i + 4]}"
    IFS=: read -ra hidden <<<"${cases[i + 5]}"
    for text in "${shown[@]}"; do
        grep -qF -- "$text" "$tmp/out" && pass || fail "$name" "does not show '$text'; output:"$'\n'"$(cat "$tmp/out")"
    done
    for text in "${hidden[@]}"; do
        ! grep -qF -- "$text" "$tmp/out" && pass || fail "$name" "shows '$text': $(grep -F -- "$text" "$tmp/out" | head -n 3)"
    done
done
checks_done
