"""A short tour of what quorvane does today."""
from fractions import Fraction

import quorvane as q

pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

# Expressions are hash-consed: the same sum, however it is built, is one node.
e = (x + 1) ** 2 * y + Fraction(1, 3) * q.sin(x)
print("expression:", e)
print("x + y == y + x:", (x + y) == (y + x), "| node view:", (x + y).node())

# Python integers of any size stay exact.
print("exact:", x + 2**100)

# Pools survive a round trip through a file.
import os, tempfile
path = os.path.join(tempfile.mkdtemp(), "demo.qrvp")
pool.save_to(path)
again = q.ExprPool.load_from(path)
print("reloaded:", again.symbol("x") ** 2)

# Long computations are bounded cooperatively; errors are coded exceptions.
with q.context(budget=q.Budget(wall_ms=250, max_steps=10_000, seed=7)):
    print("budget active:", q.is_budget_active(), "seed:", q.budget_seed())
try:
    x + q.ExprPool().symbol("z")
except q.PoolError as err:
    print("refused:", err)
