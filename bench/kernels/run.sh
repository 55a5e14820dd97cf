#!/usr/bin/env bash
# Every kernel of the hot paths in one run: term matching, the byte prefilter,
# plain-text decoding, the workbook number formats (Google Benchmark).
# Usage: bench/kernels/run.sh [build-dir] [benchmark options, e.g. --benchmark_filter=Decode]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
bin="$build/bench/bin/trawlet_kernels"
[ -x "$bin" ] || { echo "build it first: cmake --build $build --target trawlet_kernels (needs libbenchmark-dev)"; exit 2; }
exec "$bin" "$@"
