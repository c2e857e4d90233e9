#!/usr/bin/env bash
# Runs the C++ tests under sanitizers: `scripts/sanitize.sh address` (ASan+UBSan)
# or `scripts/sanitize.sh thread` (TSan), each in its own build folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIND=${1:-address}
BUILD_DIR="$ROOT/build/san-$KIND"
BUILD_TYPE=RelWithDebInfo BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" \
  -DQUORVANE_SANITIZE="$KIND" -DQUORVANE_BUILD_MODULE=OFF
export TSAN_OPTIONS="halt_on_error=1 suppressions=$ROOT/scripts/tsan.supp" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}"
