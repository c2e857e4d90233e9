"""The Risch stage of integrate beside SymPy's risch_integrate, in one run.

Integrands: one-generator exponential and logarithmic towers and exponentials
over one logarithm, elementary ones and ones without an elementary
antiderivative. For each, the best of three runs of quorvane.integrate and of
sympy.integrals.risch.risch_integrate; the outcome of each side (answer,
non-elementary, declined) and the time ratio SymPy / ours (above 1: we are
faster), with the geometric mean over the integrands both decide.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/risch_python.py
"""
import math
import time

import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q

SOURCES = [
    "(2*x**2 + 1)*exp(x**2)", "(1 - 1/x)*exp(1/x)", "x**2*log(x)**2", "log(x)**3/x + log(x)",
    "exp(x**2)*(2*x*log(x) + 1/x)", "(x**3 + 2*x)*exp(x**2)", "(x - 1)*exp(x)/x**2 + x**5*exp(x**3)*3 + exp(x**3)*2*x",
    "exp(x**2)", "(x**2 + 1)*exp(x**2)", "exp(1/x)", "exp(x/(x + 1))", "log(x)**2/(x + 1)", "log(x**2 + 1)/x",
    "exp(x**2)*log(x)", "x*exp(x)*log(x)**2", "exp(x)*log(x)/x", "x**4*log(x + 1)**3", "exp(x**3 + x)*(3*x**2 + 1)*x",
]


def best_of(fn, n=3):
    best, out = math.inf, None
    for _ in range(n):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


def ours(src):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = eval(src, {"x": x, "exp": q.exp, "log": q.log})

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

    def run():
        try:
            r = risch_integrate(f, sx)
        except NotImplementedError:
            return "declined"
        return "non-elementary" if r.has(NonElementaryIntegral) else "answer"

    return best_of(run)


def main():
    ratios = []
    print(f"{'integrand':58s} {'ours':15s} {'SymPy':15s} ratio")
    for src in SOURCES:
        t_ours, o = ours(src)
        t_theirs, s = theirs(src)
        ratio = t_theirs / t_ours
        if o != "declined" and s != "declined":
            ratios.append(ratio)
        print(f"{src:58s} {o:15s} {s:15s} {ratio:8.1f}")
    if ratios:
        print(f"geometric mean SymPy/ours over {len(ratios)} decided by both: "
              f"{math.exp(sum(map(math.log, ratios)) / len(ratios)):.1f}")


if __name__ == "__main__":
    main()
