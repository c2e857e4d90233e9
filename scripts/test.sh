#!/usr/bin/env bash
# The whole test suite: builds, then runs the C++ tests (ctest) and the Python tests (pytest).
# Dependencies are installed by scripts/install-deps.sh (run once; .ci/run does).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/dev}
PY=${PYTHON:-python3}
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" "$@"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}"
# pytest exits 5 when it collects nothing; that is a failure of the suite, not a pass.
# No bytecode is written beside the tests (the checkout may be read-only).
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$BUILD_DIR/python" "$PY" -m pytest -q "$ROOT/tests/python" || { rc=$?; [[ $rc -eq 5 ]] && echo "pytest collected no tests" >&2; exit $rc; }
