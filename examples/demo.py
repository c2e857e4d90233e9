"""A short tour of what quorvane does today."""
import os
import tempfile
from fractions import Fraction

import quorvane as q


def show(value):
    """An answer as a person reads it: expressions in their display form, also inside lists and dicts."""
    if isinstance(value, q.Expr):
        return value.display_unicode()
    if isinstance(value, list):
        return "[" + ", ".join(show(v) for v in value) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{show(k)}: {show(v)}" for k, v in value.items()) + "}"
    return str(value)


pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

# Expressions are hash-consed: the same sum, however it is built, is one node.
e = (x + 1) ** 2 * y + Fraction(1, 3) * q.sin(x)
print("expression:     ", show(e))
print("x + y == y + x: ", (x + y) == (y + x))

# Simplification and differentiation return results with their derivation steps.
s = q.simplify(x * x ** -1 + x + x)
print("simplify:       ", show(s.value), f"({len(s.steps)} steps)")
d = q.diff(q.sin(x) * x ** 3, x)
print("d/dx x^3 sin x: ", show(d.value))
print("at x = 1/2:     ", q.evaluate(d.value, {x: 0.5}).value)

# Integration returns a verified antiderivative, or a coded decline.
for f in (1 / (x ** 2 + 1), x * q.exp(x), (x + 1) / (x ** 3 + 1)):
    F = q.integrate(f, x)
    print("integrate:      ", show(F.value), f"({F.verification['status']})")
print("e-graph:        ", show(q.simplify_egraph(q.sin(x) ** 2 + q.cos(x) ** 2).value))

# Exact linear algebra and Gröbner bases.
m = q.Matrix.from_rows([[pool.integer(2), 1], [1, 3]])
print("det, rank:      ", m.det(), m.rank())
print("groebner:       ", show(q.GroebnerBasis.compute([x ** 2 + y ** 2 - 1, x - y], [x, y]).to_exprs()))

# Native code: compile once, evaluate many points.
f = q.compile_expr(q.sin(x) * q.exp(-y), [x, y])
print("compiled f(1,2):", f([1.0, 2.0]))

# Exact polynomial algebra on FLINT: factorisation and isolated real roots.
p = q.UniPoly.from_symbolic(x ** 4 - 5 * x ** 2 + 6, x)
print("factor:         ", p.factor_z().factor_list())
print("real roots:     ", q.real_roots(x ** 4 - 5 * x ** 2 + 6, x))

# Calculus beyond antiderivatives: limits, series, definite integrals, sums.
print("limit:          ", show(q.limit(q.sin(x) / x, x, pool.integer(0)).value))
print("series:         ", show(q.series(q.tan(x), x, pool.integer(0), 6).expr))
inf = pool.pos_infinity()
print("∫_0^∞ e^-x:     ", show(q.integrate_definite(q.exp(-x), x, pool.integer(0), inf).value))
k, n = pool.symbol("k"), pool.symbol("n")
print("Σ k^3, k=1..n:  ", show(q.sum_definite(k ** 3, k, pool.integer(1), n).value))
print("Σ 1/k^2 to ∞:   ", show(q.sum_definite(1 / k ** 2, k, pool.integer(1), inf).value))
fib = pool.func("f", [n + 2]) - pool.func("f", [n + 1]) - pool.func("f", [n])
print("rsolve Fib:     ", show(q.rsolve(fib, n, "f", {0: pool.integer(0), 1: pool.integer(1)})))

# Equations: exact systems, numbers with proofs, integers.
print("solve:          ", show(q.solve([x ** 2 + y ** 2 - 5, x - y - 1], [x, y])))
print("solve_numerical:", [s.coordinates for s in q.solve_numerical([x ** 3 - 2], [x])])
print("diophantine:    ", q.diophantine(x ** 2 - 61 * y ** 2 - 1, [x, y]).fundamental)

# Rigorous balls: every enclosure contains the true value.
print("ball:           ", q.ArbBall(1.0, 0.0, 64) / q.ArbBall(3.0, 0.0, 64))

# Pools survive a round trip through a file; Python integers stay exact.
path = os.path.join(tempfile.mkdtemp(), "demo.qrvp")
pool.save_to(path)
print("reloaded:       ", show(q.ExprPool.load_from(path).symbol("x") + 2 ** 100))

# Budgets bound long computations; errors are coded exceptions.
with q.context(budget=q.Budget(wall_ms=250, max_steps=10_000, seed=7)):
    print("budget seed:    ", q.budget_seed())
try:
    x + q.ExprPool().symbol("z")
except q.PoolError as err:
    print("refused:        ", err)
