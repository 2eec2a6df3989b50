# SPDX-License-Identifier: MIT
# The stages of scripts/test.sh and the lines that sum them up: builds whose
# compiler output goes to a log (shown where the build fails or warns), the
# suite with only what failed or was skipped shown, and, however the script
# ends, one line per stage and a last line saying passed or failed.
# Sourced; the caller sets JOBS and runs under set -e, so that a failing
# stage ends the script (the summary is printed on the way out).

STAGE_NAMES=()
STAGE_RESULTS=()

# stages NAME...: the stages in the order they run.
stages() {
    STAGE_NAMES=("$@")
    trap stages_summary EXIT
}

# stage_result N TEXT: what stage N (from 0) came to, so far.
stage_result() { STAGE_RESULTS[$1]=$2; }

stages_summary() {
    local rc=$? i
    echo "== Summary"
    for i in "${!STAGE_NAMES[@]}"; do
        echo "${STAGE_NAMES[i]}: ${STAGE_RESULTS[i]:-not run}"
    done
    if [ "$rc" -eq 0 ]; then
        echo "scripts/test.sh: passed"
    else
        echo "scripts/test.sh: failed (exit status $rc)"
    fi
    exit "$rc"
}

# Lines of a build log that are neither progress nor configure chatter.
compiler_output() { grep -v -E '^\[ *[0-9]+%\] |^-- ' "$1" || true; }

# quiet_build N DIR CONFIGURE-ARG... [-- BUILD-ARG...]: configures and
# builds DIR with all the output in DIR/build.log; prints the compiler's
# messages where there are warnings, or the build fails (stage N failed).
quiet_build() {
    local stage=$1 dir=$2 configure=() build=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        configure+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    build=("$@")
    mkdir -p "$dir"
    if ! { cmake -S . -B "$dir" "${configure[@]}" && cmake --build "$dir" -j"$JOBS" "${build[@]}"; } \
        >"$dir/build.log" 2>&1; then
        compiler_output "$dir/build.log" | tail -n 200
        echo "The build in $dir/ failed; all its output is in $dir/build.log"
        stage_result "$stage" "build failed ($dir/build.log)"
        return 1
    fi
    if grep -q 'warning:' "$dir/build.log"; then
        compiler_output "$dir/build.log"
        echo "The build in $dir/ has warnings; all its output is in $dir/build.log"
    fi
}

# run_suite N DIR: the tests of DIR by ctest, shown as they end where they
# fail or are skipped (all of it in DIR/ctest.log); stage N's result is
# the counts. Returns ctest's status.
run_suite() {
    local stage=$1 dir=$2 log=$2/ctest.log rc=0
    ctest --test-dir "$dir" --output-on-failure -j"$JOBS" --timeout 300 --no-label-summary 2>&1 | tee "$log" |
        { grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' || true; } || rc=$?
    local passed failed skipped
    passed=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log" || true)
    failed=$(sed -n -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of [0-9]+$/\1/p' "$log")
    skipped=$(grep -c -E '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$' "$log" || true)
    if [ -z "$failed" ]; then
        stage_result "$stage" "no test results (exit status $rc; $log)"
        [ "$rc" -ne 0 ] || rc=1
    else
        stage_result "$stage" "$passed passed, $failed failed, $skipped skipped"
    fi
    return "$rc"
}
