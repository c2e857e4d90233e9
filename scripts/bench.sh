#!/usr/bin/env bash
# Builds and runs the C++ benchmarks (bench/*_bench.cpp); Python benchmarks run as bench/*.py.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR="$ROOT/build/bench"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" -DQUORVANE_BUILD_BENCH=ON -DQUORVANE_BUILD_TESTS=OFF \
  -DQUORVANE_BUILD_MODULE=OFF
for b in "$BUILD_DIR"/bench/*_bench; do
  if [[ $# -eq 0 || " $* " == *" $(basename "$b") "* ]]; then echo "== $(basename "$b")"; "$b"; fi
done
