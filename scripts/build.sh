#!/usr/bin/env bash
# Configures and builds the module and the C++ tests into build/dev (or $BUILD_DIR).
# Extra CMake arguments pass through, e.g. -DQUORVANE_SANITIZE=address.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/dev}
# Clones in other folders share one compiler cache.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
PY=${PYTHON:-python3}
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} \
  -DPython_EXECUTABLE="$(command -v "$PY")" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
