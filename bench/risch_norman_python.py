"""integrate_parallel_risch beside SymPy's heurisch, in one run.

Integrands: heurisch-style exponential and logarithmic ones (products of
exponentials and logarithms, rational functions times exponentials, hyperbolic
functions written as exponentials) and a few the ansatz cannot close. For each,
the best of three runs of quorvane.integrate_parallel_risch and of
sympy.integrals.heurisch.heurisch; the outcome of each side (answer or declined)
and the time ratio SymPy / ours (above 1: we are faster), with the geometric mean
over the integrands both answer.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/risch_norman_python.py
"""
import math
import os
import sys

import sympy
from sympy.integrals.heurisch import heurisch

import quorvane as q

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from risch_python import best_of  # noqa: E402

SOURCES = [
    "x*exp(x)", "x**3*exp(x**2)", "x*exp(-x)", "log(x)", "log(x)**3", "x*log(x)**2", "log(x)/x**2",
    "exp(x)*log(x) + exp(x)/x", "exp(x)*log(x)**2 + 2*exp(x)*log(x)/x", "1/(x*log(x))", "1/(x*log(x)*log(log(x)))",
    "exp(x)/(1 + exp(x))", "1/(exp(x) + 1)", "exp(2*x)/(1 + exp(x))", "exp(x)/(exp(2*x) + 2*exp(x) + 1)",
    "exp(x/2) + exp(x/3)", "exp(x)*exp(exp(x))", "(log(x) + 1)*exp(x*log(x))", "exp(x)*(x**2 + 1)/(x + 1)**2",
    "exp(x)*x/(x + 1)**2", "x*log(x**2 + 1)", "log(x + 1)/x**2", "(2*x + 1)/(x**2 + x)", "1/(x**2 - 1)",
    "exp(x)*(exp(x) + exp(-x))/2", "(exp(x) - exp(-x))*(exp(x) + exp(-x))/4", "(x + exp(x))**2",
    "1/log(x) - 1/log(x)**2", "exp(x)/x - exp(x)/x**2", "(x**2 + 3*x)*exp(2*x)*log(x)**2",
    "log(3*x)", "5*x**5/(2*x**6 + 5)", "exp(17*x)", "x*(exp(x) - exp(-x))/2",
    "exp(x**2)", "exp(x)/x", "log(x)*log(x + 1)", "1/(x*(1 + log(x)**2))",
]


def ours(src):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = eval(src, {"x": x, "exp": q.exp, "log": q.log})
    return best_of(lambda: "answer" if q.integrate_parallel_risch(f, x).solved else "declined")


def theirs(src):
    sx = sympy.Symbol("x")
    f = sympy.sympify(src, locals={"x": sx})

    def run():
        try:
            return "declined" if heurisch(f, sx) is None else "answer"
        except NotImplementedError:
            return "declined"

    return best_of(run)


def main():
    print(f"{'integrand':44} {'ours':>9} {'ms':>8} {'heurisch':>9} {'ms':>9} {'ratio':>8}")
    ratios = []
    for src in SOURCES:
        t_ours, o = ours(src)
        t_theirs, s = theirs(src)
        ratio = t_theirs / t_ours
        if o == s == "answer":
            ratios.append(ratio)
        print(f"{src:44} {o:>9} {t_ours * 1e3:8.2f} {s:>9} {t_theirs * 1e3:9.2f} {ratio:8.1f}")
    print(f"both answer: {len(ratios)} of {len(SOURCES)}; geometric mean SymPy/ours: "
          f"{math.exp(sum(map(math.log, ratios)) / len(ratios)):.1f}")


if __name__ == "__main__":
    main()
