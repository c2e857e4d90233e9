"""quorvane: exact computer algebra in a native module.

Everything public lives in the native module; this package re-exports it, in
the module's own registration order, beside the small pure-Python helpers the
native code imports (``quorvane._context``), the ``context`` manager, and the
array evaluation of compiled functions (``numpy_eval``, ``numpy_eval_par``).
"""
from . import quorvane as _native
from .quorvane import *  # noqa: F401,F403
from . import _context
from ._context import Budget, context
from ._arrays import numpy_eval, numpy_eval_par

__all__ = list(_native.__all__)

# Functions whose DerivedResult a ``context(simplify=True)`` block simplifies.
_DERIVATION_FUNCTIONS = (
    "simplify", "simplify_egraph", "simplify_egraph_with", "simplify_with", "simplify_expanded", "simplify_trig",
    "simplify_trig_normal_form", "simplify_log_exp", "simplify_par", "simplify_redex", "simplify_auto",
    "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal", "diff", "diff_forward", "integrate",
    "integrate_definite", "limit", "sum_indefinite", "sum_definite", "product_indefinite", "product_definite",
)
if hasattr(_native, "_derived_result_context_simplify"):
    for _name in _DERIVATION_FUNCTIONS:
        if hasattr(_native, _name):
            globals()[_name] = _context.with_context_result(getattr(_native, _name))
    del _name
