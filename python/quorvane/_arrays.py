"""Array evaluation of compiled functions: ``numpy_eval`` and ``numpy_eval_par``.

A ``CompiledFn`` takes one point per call; these helpers take one array per
input variable (in the order the function was compiled with), broadcast them
against each other, and evaluate every point through the function's buffer
batch call, which copies the inputs and runs with the interpreter lock released.
"""
from __future__ import annotations

from typing import Any


def _evaluate(f: Any, arrays: tuple, parallel: bool, name: str):
    try:
        import numpy as np
    except ImportError as e:  # pragma: no cover - NumPy is installed wherever the tests run
        raise ImportError(f"{name} needs NumPy") from e
    n_inputs = getattr(f, "n_inputs", None)
    if not isinstance(n_inputs, int) or not callable(getattr(f, "call_batch_buffer", None)):
        raise TypeError(f"{name}: the first argument must be a CompiledFn, got {type(f).__name__}")
    if len(arrays) != n_inputs:
        raise TypeError(f"{name}: the function takes {n_inputs} input array(s), got {len(arrays)}")
    values = [np.asarray(a, dtype=np.float64) for a in arrays]
    shape = np.broadcast_shapes(*(v.shape for v in values)) if values else ()
    columns = [np.ascontiguousarray(np.broadcast_to(v, shape)).reshape(-1) for v in values]
    out = np.empty(shape, dtype=np.float64)
    flat = out.reshape(-1)
    (f.call_batch_buffer_par if parallel else f.call_batch_buffer)(columns, flat)
    return out


def numpy_eval(f, *arrays):
    """Evaluate the compiled function ``f`` at every point given by ``arrays``
    (one array-like per input variable, broadcast against each other), e.g.
    ``numpy_eval(f, xs, ys)``. Returns a float64 array of the broadcast shape."""
    return _evaluate(f, arrays, False, "numpy_eval")


def numpy_eval_par(f, *arrays):
    """``numpy_eval`` with the points distributed across all available CPU cores."""
    return _evaluate(f, arrays, True, "numpy_eval_par")
