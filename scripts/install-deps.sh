#!/usr/bin/env bash
# Installs the system libraries (Debian) and Python tools (PyPI) the build and
# tests need; does nothing for what is already present.
set -euo pipefail
APT_PACKAGES=(g++ cmake ninja-build ccache pkg-config libgmp-dev libmpfr-dev libflint-dev libflint-arb-dev
              libtbb-dev libabsl-dev libfmt-dev libtsl-ordered-map-dev libgtest-dev llvm-19-dev libzstd-dev
              libboost-dev)  # Boost.Multiprecision: a test-only 100-digit complex evaluator
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
PY=${PYTHON:-python3}
# The differential tests check results against independent references (mpmath,
# SymPy, python-flint, NumPy, SciPy, and z3 for the SMT-LIB scripts).
$PY - <<'PYEOF' || $PY -m pip install -q "pytest>=8" "hypothesis>=6" mpmath "sympy>=1.14" python-flint numpy scipy \
                      z3-solver "scikit-build-core>=0.10" "cmake>=3.24" ninja
import importlib.util, sys
need = ["pytest", "hypothesis", "mpmath", "sympy", "flint", "numpy", "scipy", "z3", "scikit_build_core"]
sys.exit(0 if all(importlib.util.find_spec(m) for m in need) else 1)
PYEOF
