#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up what the tools need, builds them and starts one:
#   bash scripts/start.sh [linetest|pcftest|pcfctl|pcfbus] [OPTION]...
# Without options the tool runs on the simulated fixture (pcfbus: a write
# and a read there).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"
tool=${1:-pcfctl}
shift || true
case "$tool" in linetest|pcftest|pcfctl|pcfbus) ;; *) echo "no such tool: $tool (linetest, pcftest, pcfctl or pcfbus)" >&2; exit 2;; esac
# Measured: the first build takes about 30 s (pcfbus: 55 s) on two cores, 15 s on eight.
echo "Building $tool in build-run/ (the first build takes up to a minute; later ones only what changed) ..." >&2
cmake -S . -B build-run -DBUILD_TESTING=OFF >/dev/null  # its own folder: the tests build in build/
cmake --build build-run -j"$(nproc)" --target "$tool" >/dev/null
if [ $# -eq 0 ]; then
    if [ "$tool" = pcfbus ]; then set -- --simulate write 0x55 read; else set -- --simulate; fi
fi
exec "build-run/$tool" "$@"
