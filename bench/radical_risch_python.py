"""Exponentials and logarithms over algebraic functions: integrate beside SymPy's integrate (its
risch_integrate takes no radical of x), in one run.

Integrands of the kind the textbook chapters on the Risch algorithm over algebraic functions work
through: e^p·(radical expression) with elementary and non-elementary antiderivatives, exponentials
of radicals, logarithms of and over radicals, two square roots and nested square roots. Each side's
outcome (answer, non-elementary, declined, time-out) and the time ratio SymPy / ours (above 1: we
are faster), with the geometric mean over the integrands both decide. Our answers are checked by
the driver's gate at points of both signs of each radicand; a non-elementary verdict of ours on an
integrand SymPy answers without special functions is counted as a false proof.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/radical_risch_python.py
"""
import collections
import math
import os
import sys

import sympy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quorvane as q  # noqa: E402
from risch_python import TIME_LIMIT_S, best_of, best_of_with_alarm  # noqa: E402

SOURCES = [
    # e^p times one radical: elementary when a radical-times-exponential solves the equation.
    "exp(x)*(sqrt(x) + 1/(2*sqrt(x)))", "exp(x**2)*(2*x*sqrt(x + 1) + 1/(2*sqrt(x + 1)))",
    "exp(x)*sqrt(x)", "exp(x)/sqrt(x)", "exp(x)*(x + 1)**Rational(1, 3)", "exp(-x)*(x**2 + 1)**Rational(1, 2)",
    "exp(x)*(2*x + 3)/(2*sqrt(x + 1))", "exp(2*x)*sqrt(x**2 + 1)*(2 + x/(x**2 + 1))",
    # Exponentials of radicals.
    "exp(sqrt(x))", "exp(sqrt(x))/sqrt(x)", "exp(sqrt(x))/x", "exp(x**Rational(1, 3))", "sqrt(x)*exp(sqrt(x))",
    "exp(sqrt(x**2 + 1))*x/sqrt(x**2 + 1)", "exp(sqrt(x**2 + 1))",
    # Radicals of exponentials and logarithms.
    "exp(x)*sqrt(exp(x) + 1)", "exp(x)/sqrt(exp(2*x) + 1)", "sqrt(exp(x) - 1)", "(exp(x) + 1)**Rational(1, 3)",
    "sqrt(log(x))/x", "1/(x*sqrt(log(x) + 1))", "exp(x**2)*sqrt(exp(x) + 1)",
    # Logarithms over radicals.
    "log(x)/sqrt(x)", "log(x + sqrt(x**2 + 1))", "x*log(sqrt(x) + 1)",
    # Two square roots, nested square roots.
    "exp(x)*(sqrt(x) + sqrt(x + 1))", "exp(x)*sqrt(x + sqrt(x))", "exp(x)*sqrt(1 + sqrt(x))",
]



def ours(src):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = eval(src, {"x": x, "exp": q.exp, "log": q.log, "sqrt": q.sqrt, "Rational": pool.rational})

    def run():
        q.push_budget(wall_ms=TIME_LIMIT_S * 1000)
        try:
            q.integrate(f, x)
            return "answer"
        except q.IntegrationError as e:
            return "non-elementary" if e.code == "E-INT-004" else "declined"
        except q.BudgetExceededError:
            return "time-out"
        finally:
            q.pop_budget()

    return best_of(run)


def theirs(src):
    sx = sympy.Symbol("x")
    f = sympy.sympify(src, locals={"x": sx})

    def classify():
        try:
            r = sympy.integrate(f, sx)
        except TimeoutError:
            raise
        except Exception:
            return "declined"
        if r.has(sympy.Integral):
            return "declined"
        special = any(type(a).__module__.startswith("sympy.functions.special") for a in r.atoms(sympy.Function))
        return "answer (special)" if special else "answer"

    return best_of_with_alarm(classify, 2)


def main():
    ratios, false_proofs = [], []
    counts = {"ours": collections.Counter(), "SymPy": collections.Counter()}
    print(f"{'integrand':52s} {'ours':15s} {'SymPy':17s} ratio")
    for src in SOURCES:
        t_ours, o = ours(src)
        t_theirs, s = theirs(src)
        counts["ours"][o] += 1
        counts["SymPy"][s] += 1
        ratio = t_theirs / t_ours
        if o == "non-elementary" and s == "answer":
            false_proofs.append(src)
        decided = ("answer", "non-elementary")
        if o in decided and s.split(" ")[0] in decided:
            ratios.append(ratio)
        print(f"{src[:52]:52s} {o:15s} {s:17s} {ratio:8.1f}")
    for side, c in counts.items():
        print(f"{side:6s} " + "  ".join(f"{k} {v}" for k, v in sorted(c.items())))
    print("our non-elementary verdicts where SymPy answers without special functions:", false_proofs)
    if ratios:
        print(f"geometric mean SymPy/ours over {len(ratios)} decided by both: "
              f"{math.exp(sum(map(math.log, ratios)) / len(ratios)):.1f}")


if __name__ == "__main__":
    main()
