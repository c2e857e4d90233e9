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
_HORNER = "e = pool.integer(1)\nfor _ in range(10**5):\n    e = e * x + 1"
_SHARED = """
y = pool.symbol("y")
def it(g, n, step):
    for _ in range(n):
        g = step(g)
    return g
def derivative_agrees(F, f):
    d = q.diff(F, x).value
    return all(abs(q.eval_expr(d, {x: t}) - q.eval_expr(f, {x: t})) <= 1e-9 * (1 + abs(q.eval_expr(f, {x: t})))
               for t in (-2.06, 0.37, 1.19))
"""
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
_PAIR_SUM = """
import random
rng = random.Random(1)
symbols = [pool.symbol(f"s{i}") for i in range(1000)]
e = pool.add([pool.integer(rng.randrange(1, 100)) * symbols[rng.randrange(1000)] * symbols[rng.randrange(1000)]
              for _ in range(10**6)])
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
                                                       {"E-BUDGET-001", "E-LIMIT-004"}, 3.5),
    # Collecting the like terms of the whole sum is one rule at one node: it
    # ran 0.7 s past the budget (4.9 s at 6·10^6 terms) until it asked the
    # budget itself. A simplifier stopped gives back what it reached.
    "simplify of 10^6 products of symbol pairs": (_PAIR_SUM, "q.simplify(e)", "True", 0, 600, {"answer"}, 1.0),
    # The size estimate integrate and cancel read first kept a heap block for
    # every node, freed after the budget had stopped the walk (0.2 s of the
    # calling thread's CPU); cancel's estimate ran 0.3 s past a 2 s budget.
    "integrate of a sum of 10^6 terms": (_DENSE_SUM, "q.integrate(e, x)", "True", 0, 1000,
                                         {"E-BUDGET-001"}, 1.5),
    "cancel of a sum of 10^6 terms": (_DENSE_SUM, "q.cancel(e / (x + 1), [x])", "True", 0, 2000,
                                      {"E-BUDGET-001", "E-POLY-011"}, 2.5),
    # In lex the signature run goes through its grevlex basis and FGLM, as
    # compute does: a lex run climbs in degree for minutes on these.
    "F5 cyclic-6 lex": (_FAMILIES, "q.GroebnerBasis.compute_f5(*cyclic(6), 'lex')",
                        "sorted(map(str, r.to_exprs())) == sorted(map(str, q.GroebnerBasis.compute(*cyclic(6), 'lex').to_exprs()))",
                        10**6, 0, {"answer"}, 60),
    "F5 katsura-5 lex": (_FAMILIES, "q.GroebnerBasis.compute_f5(*katsura(5), 'lex')",
                         "sorted(map(str, r.to_exprs())) == sorted(map(str, q.GroebnerBasis.compute(*katsura(5), 'lex').to_exprs()))",
                         10**6, 0, {"answer"}, 60),
    "F5 cyclic-6 grlex": (_FAMILIES, "q.GroebnerBasis.compute_f5(*cyclic(6), 'grlex')", "True",
                          10**6, 0, {"E-BUDGET-002"}, 60),
    # The order of the generators must not decide between answer and refusal.
    "F5 katsura-4 lex, linear generator last": (_FAMILIES, "q.GroebnerBasis.compute_f5(*katsura(4), 'lex')",
                                                "sorted(map(str, r.to_exprs())) == sorted(map(str, q.GroebnerBasis.compute(*katsura(4), 'lex').to_exprs()))",
                                                0, 0, {"answer"}, None),
    # Degree 10^5 (a table of 10^10 entries) read from the graph in one walk
    # and refused before any of the table is built.
    "routh_hurwitz of a Horner chain of 10^5 levels": (_HORNER, "q.routh_hurwitz(e, x)", "True",
                                                       0, 0, {"E-CAD-001"}, 5),
    # Graphs of a few dozen shared nodes: each engine prices its work from
    # the graph or counts all of it (the reducer searches and bucket merges of
    # a basis, the zero test's expansions, the isolation's transforms, the
    # e-graph's term), where each ran for a minute or more.
    "GroebnerBasis of (m + x)(m - x) twelve times": (
        _SHARED, "q.GroebnerBasis.compute([it(x, 12, lambda m: (m + x) * (m - x)) - y, x * y - 1], [x, y])",
        "True", 0, 0, {"answer", "E-BUDGET-002"}, 20),
    "Matrix.rank of m^2 + 1 sixty times": (
        _SHARED, "q.Matrix([[it(x, 60, lambda m: m * m + 1), x], [pool.integer(1), it(x, 60, lambda m: m * m + 1)]]).rank()",
        "True", 0, 0, {"answer", "E-LINALG-010"}, 10),
    # It ended in an uncoded MemoryError.
    "Matrix.rank of sums of shared halves": (
        _SHARED, "q.Matrix([[it(x, 60, lambda m: (m * x + 1) + (m * x - 1) * m), x], [pool.integer(1), x]]).rank()",
        "True", 0, 0, {"answer", "E-LINALG-010"}, 10),
    "real_roots of (m + x)(m - x) twelve times": (
        _SHARED, "q.real_roots(it(x, 12, lambda m: (m + x) * (m - x)), x)", "True", 0, 0, {"answer", "E-ROOT-003"}, 20),
    "simplify_egraph of m m m twelve times": (
        _SHARED, "q.simplify_egraph(it(x, 12, lambda m: m * m * m))", "True", 0, 0, {"answer"}, 5),
    # A product of 2^17 threes, printed 256 times over: multiplied out and
    # written in decimal once (it was for every occurrence, 44 s).
    "display_unicode of 3 squared 25 times": (_SHARED, "it(pool.integer(3), 25, lambda m: m * m).display_unicode()",
                                              "len(r) > 10**7", 0, 0, {"answer"}, 5),
    "display_latex of 3 squared 25 times": (_SHARED, "it(pool.integer(3), 25, lambda m: m * m).display_latex()",
                                            "len(r) > 10**7", 0, 0, {"answer"}, 5),
    # The inverse's dense images and gcd of x^(3^20): an uncoded MemoryError.
    "Matrix.inverse of m m m twenty times": (
        _SHARED, "q.Matrix([[it(x, 20, lambda m: m * m * m), x], [pool.integer(1), it(x, 20, lambda m: m * m * m)]]).inverse()",
        "True", 0, 0, {"answer", "E-POLY-011"}, 5),
    # Twelve levels of sin(m)·m + x: derivatives, expansions and Risch towers
    # of the twelve nested sines ran past the CPU limit in both engines.
    "integrate of sin(m) m + x twelve times": (
        _SHARED, "q.integrate(it(x, 12, lambda m: q.sin(m) * m + x), x)", "True", 0, 0, {"answer", "E-INT-001"}, 5),
    "dsolve of sin(m) m + x twelve times": (
        _SHARED, "q.dsolve(s - it(x, 12, lambda m: q.sin(m) * m + x), x, y, [s])", "True", 0, 0,
        {"answer", "E-ODE-040", "E-POLY-011"}, 5),
    # The bound's sign at a sample point, where sixty nested logarithms leave
    # the real line: each level's domain check asked again about every level
    # below it (2^60 decisions).
    "integrate_definite to log(m + 1) + x sixty times": (
        _SHARED, "q.integrate_definite(q.exp(-t), t, pool.integer(0), it(x, 60, lambda m: q.log(m + 1) + x))",
        "True", 0, 0, {"answer"}, 5),
    # Twenty levels of m + m·x are (x + 1)^21 in a few dozen nodes; the
    # rational reader walked its 2^20 paths.
    "verify_wz_pair of m + m x twenty times": (
        _SHARED, "q.verify_wz_pair(it(x + 1, 20, lambda m: m + m * x), it(x + 1, 20, lambda m: m + m * x), x, x)",
        "r is False", 0, 0, {"answer"}, 5),
    # Shared graphs whose expansion is astronomic: read from the graph, each
    # shared node once, and refused or answered at once; each ran past 45 s
    # (dsolve of twelve levels of (m + x)(m - x) ended in a MemoryError).
    "dsolve of m^2 + 1 sixty times": (
        _SHARED, "q.dsolve(s - it(x, 60, lambda m: m * m + 1), x, y, [s])", "True", 0, 0,
        {"answer", "E-ODE-040", "E-POLY-011"}, 5),
    "dsolve of (m + x)(m - x) twelve times": (
        _SHARED, "q.dsolve(s - it(x, 12, lambda m: (m + x) * (m - x)), x, y, [s])", "True", 0, 0,
        {"answer", "E-ODE-040", "E-POLY-011"}, 5),
    "dsolve of m/(m + 1) sixty times": (
        _SHARED, "q.dsolve(s - it(x, 60, lambda m: m / (m + 1)), x, y, [s])", "True", 0, 0,
        {"answer", "E-ODE-040", "E-POLY-011"}, 5),
    "rsolve of m + m x sixty times": (
        _SHARED, "q.rsolve(pool.func('f', [x + 1]) - pool.func('f', [x]) - it(x + 1, 60, lambda m: m + m * x), x, 'f', "
                 "{0: pool.integer(0)})", "True", 0, 0, {"answer", "E-RSOLVE-003", "E-RSOLVE-004", "E-POLY-011"}, 5),
    # Cubes nested sixty times flatten to products of 59049 factors: the
    # optimiser's time grows faster than the function, so it is interpreted.
    "compile_expr of m m m sixty times": (
        _SHARED, "q.compile_expr(it(x + 1, 60, lambda m: m * m * m), [x])", "r.n_inputs == 1", 0, 0, {"answer"}, 20),
    "integrate_definite to m/(m + 1) twenty times": (
        _SHARED, "q.integrate_definite(q.exp(-t), t, pool.integer(0), it(x, 20, lambda m: m / (m + 1)))",
        "True", 0, 0, {"answer"}, 10),
    "integrate of x^(m m + 1) twenty times": (
        _SHARED, "q.integrate(x ** it(x, 20, lambda m: m * m + 1), x)", "True", 0, 0,
        {"answer", "E-INT-001", "E-POLY-011"}, 10),
    "integrate of exp(m (m + 1)) twelve times": (
        _SHARED, "q.integrate(q.exp(it(x, 12, lambda m: m * (m + 1))), x)", "True", 0, 0,
        {"answer", "E-INT-001", "E-INT-004", "E-POLY-011"}, 10),
    # Thirteen nodes: Risch towers four deep whose work multiplies level by level.
    "integrate of exp(m) + m four times": (
        _SHARED, "q.integrate(it(x, 4, lambda m: q.exp(m) + m), x)", "True", 0, 0,
        {"answer", "E-INT-001", "E-INT-004", "E-BUDGET-002"}, 20),
    # m -> m + 1/m doubles the degree of numerator and denominator per level
    # over one common denominator, in a dozen nodes: read so from the graph
    # and refused or answered at once. Each ran past 60 s of CPU; the limit
    # and the bound folded numbers of 2^60 bits at a sample point.
    "integrate of m + 1/m twelve times": (
        _SHARED, "q.integrate(it(x, 12, lambda m: m + 1 / m), x)", "True", 0, 0,
        {"answer", "E-INT-001", "E-POLY-011"}, 4),
    # At seven to nine levels the size estimate lets it through. Each level
    # adds ∫ 1/m, whose denominator of degree 2^k pairs its roots ±β with one
    # residue: the logarithmic part is a gcd of degree two over a residue field
    # of degree 2^(k-1). Over that field Euclid's remainders grew to 20000 bits
    # and seven levels ran into the step limit; found prime by prime, the
    # field of degree 32 takes a fraction of a second (∫ 1/m at six levels is
    # answered), and its sum over 32 roots is more than the verification gate
    # evaluates, so the sum at seven is declined. The field of degree 64 at
    # eight and nine levels is priced past the step limit.
    "integrate of m + 1/m four times": (
        _SHARED, "q.integrate(it(x, 4, lambda m: m + 1 / m), x)",
        "derivative_agrees(r.value, it(x, 4, lambda m: m + 1 / m))", 0, 0, {"answer"}, 4),
    "integrate of 1/(m + 1/m) six times": (
        _SHARED, "q.integrate(1 / it(x, 6, lambda m: m + 1 / m), x)", "'RootSum' in str(r.value)", 0, 0,
        {"answer"}, 4),
    # The gcd over the field of degree 64 is charged to the field's work and
    # stops at the step limit; it ran 6.7 s before it did.
    "integrate of 1/(m + 1/m) seven times": (
        _SHARED, "q.integrate(1 / it(x, 7, lambda m: m + 1 / m), x)", "True", 0, 0, {"E-BUDGET-002"}, 4),
    "integrate of m + 1/m seven times": (
        _SHARED, "q.integrate(it(x, 7, lambda m: m + 1 / m), x)", "True", 0, 0, {"answer", "E-INT-001"}, 4),
    "integrate of m + 1/m nine times": (
        _SHARED, "q.integrate(it(x, 9, lambda m: m + 1 / m), x)", "True", 0, 0, {"E-BUDGET-002"}, 4),
    "integrate of m + 1/m eight times, 1 s wall budget": (
        _SHARED, "q.integrate(it(x, 8, lambda m: m + 1 / m), x)", "True", 0, 1000,
        {"E-BUDGET-001", "E-BUDGET-002"}, 1.5),
    "dsolve of m + 1/m twelve times": (
        _SHARED, "q.dsolve(s - it(x, 12, lambda m: m + 1 / m), x, y, [s])", "True", 0, 0,
        {"answer", "E-ODE-040", "E-POLY-011"}, 4),
    "apart of m + 1/m twenty times": (
        _SHARED, "q.apart(it(x, 20, lambda m: m + 1 / m), x)", "True", 0, 0, {"answer", "E-POLY-011"}, 4),
    "integrate_definite to m + 1/m twenty times": (
        _SHARED, "q.integrate_definite(q.exp(-t), t, pool.integer(0), it(x, 20, lambda m: m + 1 / m))", "True",
        0, 0, {"answer", "E-POLY-011"}, 4),
    "integrate_definite of m + 1/m twelve times over [0, 1]": (
        _SHARED, "q.integrate_definite(it(x, 12, lambda m: m + 1 / m), x, pool.integer(0), pool.integer(1))",
        "True", 0, 0, {"answer", "E-INT-001", "E-POLY-011"}, 4),
    "limit of m + 1/m sixty times": (
        _SHARED, "q.limit(it(x, 60, lambda m: m + 1 / m), x, pool.integer(1))", "True", 0, 0,
        {"answer", "E-POLY-011"}, 4),
    "limit of m + 1/m sixty times, 2 s wall budget": (
        _SHARED, "q.limit(it(x, 60, lambda m: m + 1 / m), x, pool.integer(1))", "True", 0, 2000,
        {"answer", "E-POLY-011", "E-BUDGET-001"}, 2.5),
    "sum_definite of m + 1/m sixty times": (
        _SHARED, "q.sum_definite(it(x, 60, lambda m: m + 1 / m), x, pool.integer(1), pool.integer(3))", "True",
        0, 0, {"answer", "E-POLY-011"}, 4),
    "simplify_egraph of m + 1/m sixty times": (
        _SHARED, "q.simplify_egraph(it(x, 60, lambda m: m + 1 / m))", "True", 0, 0, {"answer"}, 4),
    # The record of a degree-4096 antiderivative: about 13 s of CPU on a fast
    # idle machine (integration, one check, two renderings), so the bound is
    # loose; that the check runs once is tested on its own
    # (test_derived_result.py).
    "record of the integral of m m - x twelve times": (
        _SHARED, "[f() for r in [q.integrate(it(x, 12, lambda m: m * m - x), x)] "
                 "for f in (lambda: r.verification, r.to_dict, r.to_json)]", "True", 0, 0, {"answer"}, 40),
    # Six nested square roots: the search is charged for what it builds.
    "integrate of six nested square roots": (
        _SHARED, "q.integrate(it(x, 6, lambda m: q.sqrt(m + 1)), x)", "True", 0, 0,
        {"answer", "E-INT-001", "E-BUDGET-002"}, 10),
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
