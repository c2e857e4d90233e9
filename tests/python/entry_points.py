"""The module's entry points that read an expression, each with its arguments
built around one expression, for tests that give every such entry point an
input of one hard shape (a hundred thousand levels deep, a graph of nested
squarings)."""
import inspect

import quorvane
from quorvane import quorvane as native


# Arguments for a parameter by its name; a parameter that names an expression
# the call reads (below) gets the input instead.
def _plain_arguments(pool, x, y, t):
    zero, one = pool.integer(0), pool.integer(1)
    return {"var": x, "k": x, "n": x, "z": y, "s": y, "xi": y, "t": t, "q": y, "j": y, "time_var": t,
            "lower": zero, "upper": one, "lo": zero, "hi": one, "point": zero, "x0": zero, "order": 3,
            "n_terms": 2, "vars": [x], "x_vec": [x], "indices": [y], "inputs": [x], "bindings": {x: 0.5},
            "mapping": {x: y}, "predicate": "positive", "elim_var": x, "main_var": x}


_EXPRESSION_PARAMETERS = {"expr", "f", "g", "arg", "formula", "equation", "term", "summand", "gf", "pattern_expr",
                          "big_f", "big_x", "lhs", "rhs", "poly", "arg1", "phi", "m", "a", "b", "p"}
_EXPRESSION_LISTS = {"f_vec", "exprs", "polys", "equations"}


# Entry points whose parameters the name table cannot fill: their arguments, given the input.
def _special_arguments(pool, x, y, t):
    zero, one = pool.integer(0), pool.integer(1)
    u = pool.symbol("u")
    return {
        "atan2": lambda d: (d, x),
        "multilimit": lambda d: (d, x, y, zero, zero),
        "fourier_transform": lambda d: (d, x, y),
        "inverse_fourier_transform": lambda d: (d, y, x),
        "dsolve": lambda d: (d, x, u, [y]),
        "series_solve": lambda d: (x, d, one, one, zero, 3),
        "rsolve": lambda d: (d, x, "u"),
        "asymptotics_from_recurrence": lambda d: ([d, one], x),
        "euler_maclaurin": lambda d: (d, x, 1, y),
        "residue": lambda d: (d, x, zero),
        "diophantine": lambda d: (d, [x, y]),
        "piecewise": lambda d: ([(pool.lt(x, zero), d)], one),
        "Forall": lambda d: (x, d),
        "Exists": lambda d: (x, d),
        "verified_integral": lambda d: (d, x, 0.0, 1.0),
        "bound_on_box": lambda d: (d, [(x, 0.0, 1.0)]),
        "verified_no_roots": lambda d: (d, [(x, 0.0, 1.0)]),
        "verified_sign": lambda d: (d, [(x, 0.0, 1.0)], "positive"),
        "plot_svg": lambda d: (d, x, 0.0, 1.0),
        "interval_eval": lambda d: (d, {x: quorvane.ArbBall(0.5)}),
        "sensitivity_system": lambda d: (quorvane.ODE([x], [d], t), [y]),
        "adjoint_system": lambda d: (quorvane.ODE([x], [x], t), [d]),
        "lower_to_first_order": lambda d: (x, d, 2, t),
        "solve_linear_recurrence_homogeneous": lambda d: (x, [(1, 1), (-1, 1), (-1, 1)], [d, one]),
    }


# Entry points whose parameter names the table knows but which take numbers or
# polynomial objects, not expressions.
_NO_EXPRESSION = {"binomial_mod", "modular_reduce", "modular_mignotte_bound", "nt_nthroot_mod", "nt_jacobi"}


def expression_calls(pool, x, y, t):
    """(name, function, arguments) for every module function that reads an
    expression, where arguments(d) is the argument list with d in the place
    of the expression (or of the one expression of a list)."""
    plain, special = _plain_arguments(pool, x, y, t), _special_arguments(pool, x, y, t)
    calls = []
    for name in native.__all__:
        fn = getattr(quorvane, name)
        if inspect.isclass(fn) or not callable(fn) or name in _NO_EXPRESSION:
            continue
        if name in special:
            calls.append((name, fn, special[name]))
            continue
        params = [p for p in inspect.signature(fn).parameters.values()
                  if p.default is inspect.Parameter.empty and p.kind is not inspect.Parameter.KEYWORD_ONLY]
        names = [p.name for p in params]
        if not _EXPRESSION_PARAMETERS.intersection(names) and not _EXPRESSION_LISTS.intersection(names):
            continue
        if not all(n in plain or n in _EXPRESSION_PARAMETERS or n in _EXPRESSION_LISTS for n in names):
            continue

        def arguments(d, names=names):
            return [[d] if n in _EXPRESSION_LISTS else d if n in _EXPRESSION_PARAMETERS else plain[n] for n in names]
        calls.append((name, fn, arguments))
    return calls
