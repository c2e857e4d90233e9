"""Plain inputs that ran for minutes, or on past their budget. Each runs in a
child, which reports what the call gave (an answer, or a refusal's code) and
the CPU time of the calling thread; the generous timeout only catches a call
that runs away again."""
import subprocess
import sys

import pytest

_CHILD = r"""
import time
import quorvane as q
pool = q.ExprPool()
x, s, t = pool.symbol("x"), pool.symbol("s"), pool.symbol("t")
SETUP
if MAX_STEPS:
    q.push_budget(max_steps=MAX_STEPS)
if WALL_MS:
    q.push_budget(wall_ms=WALL_MS)
start = time.thread_time()
try:
    r = CALL
    out = "answer" if CHECK else "wrong_answer"
except q.QuorvaneError as e:
    out = e.code
print(out, time.thread_time() - start)
"""

_NESTED_SINES = "e = x\nfor _ in range(2047):\n    e = q.sin(e)"
_SYMBOLS = """
def symbolic(n):
    return q.Matrix([[pool.symbol(f"a{i}_{j}") for j in range(n)] for i in range(n)])
"""
_FAMILIES = """
def cyclic(n):
    xs = [pool.symbol(f"x{i}") for i in range(n)]
    gens = [pool.add([pool.mul([xs[(i + j) % n] for j in range(k)]) for i in range(n)]) for k in range(1, n)]
    return gens + [pool.mul(xs) - 1], xs

def katsura(n):
    us = [pool.symbol(f"u{i}") for i in range(n + 1)]
    u = lambda i: us[abs(i)] if abs(i) <= n else None
    gens = [pool.add([u(l) * u(k - l) for l in range(-n, n + 1) if u(l) and u(k - l)]) - us[k] for k in range(n)]
    return gens + [pool.add([us[0]] + [2 * v for v in us[1:]]) - 1], us
"""
_RANDOM_MILLION = """
import random
rng = random.Random(1)
coefficients = [rng.randrange(-2**20, 2**20) for _ in range(10**6)] + [1]
"""
_UNIPOLY_MILLION = _RANDOM_MILLION + """
p = q.UniPoly.from_coefficients(coefficients, x)
half = q.UniPoly.from_coefficients(coefficients[::2], x)
"""
_UNIPOLY_DIVISION = """
import random
rng = random.Random(2)
a = q.UniPoly.from_coefficients([rng.randrange(-2**20, 2**20) for _ in range(10**4)], x)
b = q.UniPoly.from_coefficients([rng.randrange(-2**20, 2**20) for _ in range(5000)] + [3], x)
"""
_DENSE_SUM = _RANDOM_MILLION + """
e = pool.add([pool.integer(c) * x ** i for i, c in enumerate(coefficients)])
"""
_WIDE_SUM = _RANDOM_MILLION + """
symbols = [pool.symbol(f"s{i}") for i in range(1000)]
e = pool.add([pool.integer(c) * symbols[i % 1000] * x ** (i // 1000) for i, c in enumerate(coefficients)])
"""
# name: (setup, call, check on r, max_steps, wall_ms, the outcomes allowed, CPU seconds allowed)
CASES = {
    # s does not occur: the limit is the expression itself.
    "limit in an absent variable": (_NESTED_SINES, "q.limit(e, s, pool.pos_infinity())", "r.value == e",
                                    0, 0, {"answer"}, 30),
    "primary_decomposition of 10^5 copies": ("", "q.primary_decomposition([x] * 10**5, [x])",
                                             "len(r) == 1", 0, 0, {"answer"}, 30),
    "lower_to_first_order of order 10^6": ("", "q.lower_to_first_order(x, -x, 10**6, t)", "r.order == 10**6",
                                           0, 0, {"answer"}, 30),
    # The sums of x^k, k < 10^5 and k < 10^6, under a wall budget: the stages
    # no poll reaches are priced before they start, so each is refused at once
    # (their only possible rational roots are ±1, and Zassenhaus's algorithm
    # on what those leave is priced past the step limit; at 10^6 already the
    # square-free decomposition is). They ran 4 s and past 75 s.
    "UniPoly.factor_z of degree 10^5": ("", "q.UniPoly.from_coefficients([1] * 10**5, x).factor_z()", "True",
                                        0, 2000, {"E-BUDGET-002"}, 0.5),
    "UniPoly.factor_z of degree 10^6": ("", "q.UniPoly.from_coefficients([1] * 10**6, x).factor_z()", "True",
                                        0, 2000, {"E-BUDGET-002"}, 0.5),
    # Modulo a prime the square-free decomposition of a random polynomial of
    # degree 10^6 is one gcd of 12 s, which ran 11 s past the budget.
    "factor_univariate_mod_p of degree 10^6": (_RANDOM_MILLION, "q.factor_univariate_mod_p(coefficients, 1000003)",
                                               "True", 0, 2000, {"E-BUDGET-002"}, 0.5),
    # UniPoly arithmetic is one FLINT call each, priced before it starts:
    # p**6 ran 6 s, p**3 2 s, the gcd 2.7 s and the pseudo-division 8.6 s to
    # their ends past the budget. A product of two such polynomials stays far
    # within the default step limit.
    "UniPoly p**6 of 10^6 coefficients": (_UNIPOLY_MILLION, "p ** 6", "True", 0, 2000,
                                          {"E-BUDGET-001", "E-BUDGET-002"}, 0.5),
    "UniPoly p**3 of 10^6 coefficients": (_UNIPOLY_MILLION, "p ** 3", "True", 0, 1000,
                                          {"E-BUDGET-001", "E-BUDGET-002"}, 0.5),
    "UniPoly gcd of 10^6 coefficients": (_UNIPOLY_MILLION, "p.gcd(half)", "True", 0, 2000,
                                         {"E-BUDGET-001", "E-BUDGET-002"}, 0.5),
    "UniPoly pseudo-division of 10^4 by 5000": (_UNIPOLY_DIVISION, "a // b", "True", 0, 2000,
                                                {"E-BUDGET-001", "E-BUDGET-002"}, 0.5),
    "UniPoly p*p of 10^6 coefficients, no budget": (_UNIPOLY_MILLION, "p * p", "r.degree == 2 * 10**6",
                                                    0, 0, {"answer"}, 30),
    # The first walks of limit and series over a sum of 10^6 terms were
    # unpolled: limit's search for a written infinity and for a step function
    # (the latter asked "free of x?" afresh below every node), series' change
    # of variable. They ran 0.8 s and 1.6 s past a 1 s budget.
    "limit of a sum of 10^6 terms": (_DENSE_SUM, "q.limit(e, x, pool.integer(0))", "True", 0, 1000,
                                     {"E-BUDGET-001"}, 1.5),
    "series of a sum of 10^6 terms": (_DENSE_SUM, "q.series(e, x, pool.integer(0), 5)", "True", 0, 1000,
                                      {"E-BUDGET-001"}, 1.5),
    # The limit's strategies substitute into the whole input: unpolled, the
    # Taylor strategy's substitution ran 1.2 s past the budget and then
    # declined (E-LIMIT-004) instead of reporting it. Without a budget the
    # call declines after 3.7 s.
    "limit of a sum of 10^6 terms over 1000 symbols": (_WIDE_SUM, "q.limit(e, x, pool.integer(0))", "True", 0, 2500,
                                                       {"E-BUDGET-001", "E-LIMIT-004"}, 2.9),
    # The size estimate integrate and cancel read first kept a heap block for
    # every node, freed after the budget had stopped the walk (0.2 s of the
    # calling thread's CPU); cancel's estimate ran 0.3 s past a 2 s budget.
    "integrate of a sum of 10^6 terms": (_DENSE_SUM, "q.integrate(e, x)", "True", 0, 1000,
                                         {"E-BUDGET-001"}, 1.15),
    "cancel of a sum of 10^6 terms": (_DENSE_SUM, "q.cancel(e / (x + 1), [x])", "True", 0, 2000,
                                      {"E-BUDGET-001", "E-POLY-011"}, 2.15),
    "F5 cyclic-6 lex": (_FAMILIES, "q.GroebnerBasis.compute_f5(*cyclic(6), 'lex')", "True",
                        10**6, 0, {"E-BUDGET-002"}, 60),
    "F5 cyclic-6 grlex": (_FAMILIES, "q.GroebnerBasis.compute_f5(*cyclic(6), 'grlex')", "True",
                          10**6, 0, {"E-BUDGET-002"}, 60),
    # The order of the generators must not decide between answer and refusal.
    "F5 katsura-4 lex, linear generator last": (_FAMILIES, "q.GroebnerBasis.compute_f5(*katsura(4), 'lex')",
                                                "sorted(map(str, r.to_exprs())) == sorted(map(str, q.GroebnerBasis.compute(*katsura(4), 'lex').to_exprs()))",
                                                0, 0, {"answer"}, None),
    "det of 11x11 symbols": (_SYMBOLS, "symbolic(11).det()", "True", 1000, 0, {"E-BUDGET-002"}, 2.0),
    "inverse of 9x9 symbols": (_SYMBOLS, "symbolic(9).inverse()", "True", 1000, 0, {"E-BUDGET-002"}, 2.0),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_call_answers_or_refuses_in_seconds(name):
    setup, call, check, steps, wall_ms, allowed, cpu_allowed = CASES[name]
    code = (_CHILD.replace("SETUP", setup).replace("MAX_STEPS", str(steps)).replace("WALL_MS", str(wall_ms))
            .replace("CALL", call).replace("CHECK", check))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    out, cpu = run.stdout.split()
    assert out in allowed
    if cpu_allowed:
        # The calling thread's CPU time: seconds of work, where a runaway took
        # minutes, and a budget's stop within a few polls.
        assert float(cpu) < cpu_allowed
