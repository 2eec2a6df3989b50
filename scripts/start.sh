#!/usr/bin/env bash
# Sets up what the tools need, builds them and starts one:
#   bash scripts/start.sh [linetest|pcftest|pcfctl] [OPTION]...
# Without options the tool runs on the simulated fixture.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"
tool=${1:-pcfctl}
shift || true
case "$tool" in linetest|pcftest|pcfctl) ;; *) echo "no such tool: $tool (linetest, pcftest or pcfctl)" >&2; exit 2;; esac
cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target "$tool" >/dev/null
[ $# -eq 0 ] && set -- --simulate
exec "build/$tool" "$@"
