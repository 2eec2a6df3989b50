#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package's tests: pytest on the interpreter the module is built
# for, beside the emulated serial device (python_emulated_host under
# umockdev-wrapper) when umockdev is there; without it those tests skip.
# Usage: run_pytest.sh PYTHON PACKAGE_DIR PCFBUS [HOST [PRELOAD]]
#   PRELOAD: the sanitizer runtimes a sanitized module needs loaded first
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 PYTHON PACKAGE_DIR PCFBUS [HOST [PRELOAD]]" >&2
    exit 2
fi
python=$1 package=$2 pcfbus=$3 host=${4:-} preload=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
if ! "$python" -c 'import pytest' 2>/dev/null; then
    echo "SKIP: pytest is not installed for $python (python3-pytest)"
    exit 77
fi
export PYTHONPATH=$package PYTHONDONTWRITEBYTECODE=1 PCFBENCH_PCFBUS=$pcfbus
if [ -n "$preload" ]; then
    # The interpreter is not sanitized, and leaks by design at its exit.
    export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
    export ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi
run=("$python" -m pytest -q -p no:cacheprovider --rootdir="$here" "$here")
if [ -n "$host" ] && command -v umockdev-wrapper >/dev/null; then
    run=(umockdev-wrapper "$host" "${run[@]}")
fi
exec "${run[@]}"
