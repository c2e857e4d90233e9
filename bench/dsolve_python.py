"""Symbolic ODE solving from Python, beside SymPy's dsolve on the table of tests/python/test_dsolve.py.

Each equation is solved by quorvane.dsolve (fresh pool per run, best of three runs) and by
sympy.dsolve (one run, under an alarm of TIME_LIMIT_S seconds), in the same process. Our answers
are checked with SymPy's checkodesol and, where that is undecided, at 50 digits at random points
(the tests do the same); an answer failing both is "wrong". Prints the counts of each side, the
equations SymPy solves and we do not, and the time ratio SymPy / ours on the equations both solve
(geometric mean; above 1: we are faster).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/dsolve_python.py
"""
import math
import os
import signal
import sys
import time

import sympy

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
import test_dsolve as t  # noqa: E402

TIME_LIMIT_S = 30

# Equations outside our classes (Riccati equations without a simple particular solution, implicit answers,
# an irreducible quartic characteristic factor, non-elementary integrals, a trial function we do
# not list): run beside the table so that what SymPy solves and we decline is counted too.
DECLINED = [
    ("y + (2*x - y*exp(y))*yp", 1, None),
    ("x*yp - y - sqrt(x**2 + y**2)", 1, None),
    ("yp - (2*y - x)/(2*x - y)", 1, None),
    ("yp - y**2 + 2*x*y - x**2 - 2", 1, None),
    ("y5 - y", 5, None),
    ("x*ypp + 2*yp + x*y", 2, None),
    ("ypp - 2*x*yp + 2*y", 2, None),
    ("x*ypp - yp - 4*x**3*y", 2, None),
]


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def ours(text, order):
    best, sol = math.inf, None
    for _ in range(3):
        start = time.perf_counter()
        try:
            sol = t.Problem(text, order).solve()[0]
        except Exception:  # a refusal: no time to compare
            return None, None
        best = min(best, time.perf_counter() - start)
    return best, sol


def theirs(text, order):
    f = sympy.Function("f")
    names = {"x": t.SYM_X, "y": f(t.SYM_X), "R": sympy.Rational}
    names.update({n: f(t.SYM_X).diff(t.SYM_X, k + 1) for k, n in enumerate(t.DERIVS[:order])})
    ode = sympy.Eq(sympy.sympify(text, locals=names), 0)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(TIME_LIMIT_S)
    start = time.perf_counter()
    try:
        sympy.dsolve(ode)
        return time.perf_counter() - start, ode
    except Timeout:
        return None, ode
    except Exception:
        return None, ode
    finally:
        signal.alarm(0)


def correct(text, order, ode, sol):
    f = sympy.Function("f")
    signal.alarm(TIME_LIMIT_S)
    try:
        ok, _ = sympy.checkodesol(ode, sympy.Eq(f(t.SYM_X), t.to_sympy(sol["y_of_x"])))
        if ok:
            return True
    except Exception:
        pass
    finally:
        signal.alarm(0)
    try:
        t.assert_residual_vanishes_mpmath(text, order, sol["y_of_x"], sol["constants"], seed=7)
        return True
    except AssertionError:
        return False


def main():
    ratios, only_theirs, wrong = [], [], []
    n_ours = n_theirs = 0
    for text, order, _ in t.TABLE + DECLINED:
        to, sol = ours(text, order)
        ts, ode = theirs(text, order)
        n_ours += to is not None
        n_theirs += ts is not None
        if to is not None and not correct(text, order, ode, sol):
            wrong.append(text)
        if ts is not None and to is None:
            only_theirs.append(text)
        if ts is not None and to is not None:
            ratios.append(ts / to)
            print(f"{text:45s} ours {to * 1e3:8.2f} ms  sympy {ts * 1e3:9.1f} ms  ratio {ts / to:8.0f}")
        else:
            print(f"{text:45s} ours {'-' if to is None else f'{to * 1e3:.2f} ms'}  sympy {'-' if ts is None else f'{ts * 1e3:.1f} ms'}")
    print(f"\nequations: {len(t.TABLE) + len(DECLINED)}; solved by us: {n_ours}; by SymPy: {n_theirs}; wrong answers of ours: {len(wrong)}")
    print("solved by SymPy only:", only_theirs or "none")
    if wrong:
        print("wrong:", wrong)
    if ratios:
        geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"time ratio SymPy / ours on {len(ratios)} equations: geometric mean {geo:.0f}, "
              f"min {min(ratios):.0f}, max {max(ratios):.0f}")


if __name__ == "__main__":
    main()
