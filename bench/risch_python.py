"""The Risch stage of integrate beside SymPy's risch_integrate, in one run.

Integrands: exponential and logarithmic towers of one, two and three levels, with the
generator in numerators and denominators and with integer radicals, from the
exponential and logarithmic chapters of the classic symbolic-integration
textbook and SymPy's test_risch.py; elementary ones and ones without an
elementary antiderivative. For each, the best of three runs of quorvane.integrate and of
sympy.integrals.risch.risch_integrate; the outcome of each side (answer,
non-elementary, declined) and the time ratio SymPy / ours (above 1: we are
faster), with the geometric mean over the integrands both decide.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/risch_python.py
"""
import collections
import math
import signal
import time

import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q

SOURCES = [
    # One generator over Q(x), polynomial part.
    "(2*x**2 + 1)*exp(x**2)", "(1 - 1/x)*exp(1/x)", "x**2*log(x)**2", "log(x)**3/x + log(x)",
    "exp(x**2)*(2*x*log(x) + 1/x)", "(x**3 + 2*x)*exp(x**2)", "(x - 1)*exp(x)/x**2 + x**5*exp(x**3)*3 + exp(x**3)*2*x",
    "exp(x**2)", "(x**2 + 1)*exp(x**2)", "exp(1/x)", "exp(x/(x + 1))", "log(x)**2/(x + 1)", "log(x**2 + 1)/x",
    "exp(x**2)*log(x)", "x*exp(x)*log(x)**2", "exp(x)*log(x)/x", "x**4*log(x + 1)**3", "exp(x**3 + x)*(3*x**2 + 1)*x",
    # The generator in a denominator: Hermite reduction and the residues.
    "1/(x*log(x))", "log(x)/(x*(log(x) + 1)**2)", "(log(x)**2 + 1)/(x*log(x)**3)", "1/(x*log(x)*(log(x) + 1)**2)",
    "1/log(x) - 1/log(x)**2", "x*exp(x**2)/(exp(x**2) + 1)", "1/(exp(x) + 1)", "1/(exp(x**2) + 1)",
    "exp(x**2)/(exp(x**2) + x)", "log(x)/(log(x) + x)", "1/(log(x) + 1)**2", "1/(x + exp(x))**2",
    "(exp(x) + 1 - x*exp(x))/(exp(x) + x)**2",
    "(1 + 2*x**2 + x**4 + 2*x**3*exp(2*x**2))/(x**4*exp(x**2) + 2*x**2*exp(x**2) + exp(x**2))",
    # Two levels: nested exponentials and logarithms.
    "exp(exp(x))*exp(2*x)", "exp(x + exp(x))", "x*exp(exp(x))", "exp(x*log(x))", "(log(x) + 1)*exp(x*log(x))",
    "exp(log(x)**2)", "log(log(x))", "log(log(x))/x", "log(log(x))**2/x", "log(log(x))/x**2",
    "exp(exp(x))*(exp(x)**3 + exp(x))", "1/(x*log(x)*log(log(x)))", "1/log(log(x))", "1/(exp(exp(x)) + 1)",
    "exp(x)*exp(exp(x))/(exp(exp(x)) + 1)",
    # Three and more levels, several generators on one level, residues of degree two.
    "exp(exp(exp(x)))*exp(exp(x))*exp(x)", "1/(x*log(x)*log(log(x))*log(log(log(x))))", "exp(exp(exp(x)))",
    "exp(x**2)*exp(exp(x))", "exp(exp(x))*log(x)", "1/log(log(log(x)))", "log(x)*log(x + 1)",
    "exp(x)/(exp(2*x) + 1)", "exp(x)*exp(exp(x))/(exp(2*exp(x)) + 1)", "1/(x*(log(x)**2 + 1))",
    # Integer radicals.
    "(x + sqrt(2))*exp(x**2)", "(2*x**2 + 1 + sqrt(2)*x)*exp(x**2)",
]


TIME_LIMIT_S = 10


def best_of(fn, n=3):
    best, out = math.inf, None
    for _ in range(n):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


def best_of_with_alarm(classify, n=3):
    """Times classify() under an alarm of TIME_LIMIT_S seconds: one run when it times out, else the best of n."""

    def alarm(*_):
        raise TimeoutError

    def run():
        signal.signal(signal.SIGALRM, alarm)
        signal.alarm(TIME_LIMIT_S)
        try:
            return classify()
        except TimeoutError:
            return "time-out"
        finally:
            signal.alarm(0)

    t, out = best_of(run, 1)
    return (t, out) if out == "time-out" else best_of(run, n)


def ours(src):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = eval(src, {"x": x, "exp": q.exp, "log": q.log, "sqrt": lambda v: q.sqrt(pool.integer(v))})

    def run():
        try:
            q.integrate(f, x)
            return "answer"
        except q.IntegrationError as e:
            return "non-elementary" if e.code == "E-INT-004" else "declined"

    return best_of(run)


def theirs(src):
    sx = sympy.Symbol("x")
    f = sympy.sympify(src, locals={"x": sx})

    def classify():
        try:
            r = risch_integrate(f, sx)
        except NotImplementedError:
            return "declined"
        return "non-elementary" if r.has(NonElementaryIntegral) else "answer"

    return best_of_with_alarm(classify)


def main():
    ratios = []
    counts = {"ours": collections.Counter(), "SymPy": collections.Counter()}
    print(f"{'integrand':58s} {'ours':15s} {'SymPy':15s} ratio")
    for src in SOURCES:
        t_ours, o = ours(src)
        t_theirs, s = theirs(src)
        counts["ours"][o] += 1
        counts["SymPy"][s] += 1
        ratio = t_theirs / t_ours
        if o not in ("declined", "time-out") and s not in ("declined", "time-out"):
            ratios.append(ratio)
        print(f"{src[:58]:58s} {o:15s} {s:15s} {ratio:8.1f}")
    for side, c in counts.items():
        print(f"{side:6s} " + "  ".join(f"{k} {v}" for k, v in sorted(c.items())))
    if ratios:
        print(f"geometric mean SymPy/ours over {len(ratios)} decided by both: "
              f"{math.exp(sum(map(math.log, ratios)) / len(ratios)):.1f}")


if __name__ == "__main__":
    main()
