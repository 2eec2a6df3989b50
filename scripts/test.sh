#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up what the tests need, builds everything and runs all tests: the
# suite as built normally (build/), each fuzz target for a bounded time from
# its seed corpus (build-fuzz/), and the suite again with AddressSanitizer
# and UBSan (build-asan/), where any report fails the test that made it.
# build/ has the benchmarks too (-DPCFBENCH_BENCHMARKS=ON), so that they keep
# building; they are run by hand.
# Each build's output is in its directory's build.log and each suite's in
# ctest.log; what failed is shown as it comes, and the last lines sum up each
# stage and the whole run. A failing stage ends the run.
#   FUZZ_SECONDS=N  seconds for each fuzz target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/stages.sh
stages "suite (build/)" "fuzz targets (build-fuzz/)" "suite with ASan and UBSan (build-asan/)"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
ensure_packages --no-install-recommends "${VM_PACKAGES[@]}"
JOBS=$(nproc)

echo "== The suite"
quiet_build 0 build -DBUILD_TESTING=ON -DPCFBENCH_BENCHMARKS=ON
run_suite 0 build

echo "== Fuzz targets, ${FUZZ_SECONDS:-30} s each"
quiet_build 1 build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPCFBENCH_FUZZ=ON -DBUILD_TESTING=OFF -- --target fuzzers
mkdir -p build-fuzz/crashes
fuzz_passed=0 fuzz_failed=0
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    # New inputs go to the scratch corpus; the committed seeds are only read.
    mkdir -p "build-fuzz/corpus/$name"
    if "build-fuzz/${name}_fuzz" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/crashes/$name-" "build-fuzz/corpus/$name" "fuzz/corpus/$name" \
        >"build-fuzz/$name.log" 2>&1; then
        echo "fuzz $name: $(grep -m1 '^stat::number_of_executed_units' "build-fuzz/$name.log" | awk '{print $2}') runs, no fault"
        fuzz_passed=$((fuzz_passed + 1))
    else
        echo "FAIL fuzz $name (the input is in build-fuzz/crashes/):"
        tail -n 40 "build-fuzz/$name.log"
        fuzz_failed=$((fuzz_failed + 1))
    fi
done
stage_result 1 "$fuzz_passed passed, $fuzz_failed failed, 0 skipped"
[ "$fuzz_failed" -eq 0 ]

echo "== The suite with AddressSanitizer and UndefinedBehaviorSanitizer"
quiet_build 2 build-asan -DBUILD_TESTING=ON -DPCFBENCH_SANITIZE=ON
run_suite 2 build-asan
