"""A fingerprint of what diff, diff_forward, grad and simplify return on a few thousand random trees:
one SHA-256 over every value's text, every step (rule, before, after, side conditions) and every
error's code and message. A change meant to make these faster, not different, leaves the digest
unchanged: run it before and after and compare the two lines.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/derivative_fingerprint.py [TREES]
Prints the number of trees, of steps hashed, and the digest.
"""
import hashlib
import json
import random
import sys
from fractions import Fraction

TREES = 3000
SYMBOLS = ["x", "y", "z"]
UNARY = ["sin", "cos", "exp", "log", "sqrt", "tan", "atan", "sinh", "erf"]
EXPONENTS = [2, 3, -1, -2, Fraction(1, 2), Fraction(-1, 3), 0, 1]


def random_tree(rng, budget):
    """A nested tuple of about `budget` nodes with repeated symbols, so subtrees are shared."""
    if budget <= 1:
        r = rng.random()
        if r < 0.7:
            return ("sym", rng.choice(SYMBOLS))
        return ("num", rng.choice([-1, 2, 3, Fraction(1, 2)]))
    kind = rng.random()
    if kind < 0.2:
        return (rng.choice(UNARY), random_tree(rng, budget - 1))
    if kind < 0.35:
        return ("pow", random_tree(rng, budget - 1), rng.choice(EXPONENTS))
    op = "add" if kind < 0.7 else "mul"
    parts = rng.randint(2, 4)
    rest = budget - 1
    cuts = sorted(rng.randint(0, rest) for _ in range(parts - 1))
    sizes = [b - a for a, b in zip([0] + cuts, cuts + [rest])]
    return (op,) + tuple(random_tree(rng, max(1, s)) for s in sizes)


def build(q, pool, syms, tree):
    op = tree[0]
    if op == "sym":
        return syms[tree[1]]
    if op == "num":
        v = tree[1]
        return pool.rational(v.numerator, v.denominator) if isinstance(v, Fraction) else pool.integer(v)
    if op == "pow":
        base = build(q, pool, syms, tree[1])
        k = tree[2]
        exp = pool.rational(k.numerator, k.denominator) if isinstance(k, Fraction) else pool.integer(k)
        return base ** exp
    kids = [build(q, pool, syms, c) for c in tree[1:]]
    if op == "add":
        return pool.add(kids)
    if op == "mul":
        return pool.mul(kids)
    return getattr(q, op)(kids[0])


def feed_result(h, r):
    h.update(str(r.value).encode())
    steps = r.steps
    h.update(json.dumps(steps, sort_keys=True).encode())
    return len(steps)


def feed_call(h, fn):
    """Hashes what fn returns, or the code and text of what it raises."""
    try:
        return fn()
    except Exception as exc:  # noqa: BLE001 - a refusal is part of the behaviour being fingerprinted
        h.update(f"{type(exc).__name__}:{getattr(exc, 'code', '')}:{exc}".encode())
        return 0


def main():
    import quorvane as q
    trees = int(sys.argv[1]) if len(sys.argv) > 1 else TREES
    rng = random.Random(20261215)
    h = hashlib.sha256()
    steps = 0
    for i in range(trees):
        tree = random_tree(rng, rng.randint(2, 40))
        # A fresh pool per tree: node ids, and so operand order, depend on what the pool saw first.
        pool = q.ExprPool()
        syms = {n: pool.symbol(n) for n in SYMBOLS}
        e = build(q, pool, syms, tree)
        x, y = syms["x"], syms["y"]
        steps += feed_call(h, lambda: feed_result(h, q.diff(e, x)))
        steps += feed_call(h, lambda: feed_result(h, q.diff_forward(e, y)))
        feed_call(h, lambda: h.update("|".join(str(g) for g in q.grad(e, [x, y, syms["z"]])).encode()))
        steps += feed_call(h, lambda: feed_result(h, q.simplify(e)))
        h.update(b"#%d" % i)
    print(f"trees {trees} steps {steps} sha256 {h.hexdigest()}")


if __name__ == "__main__":
    main()
