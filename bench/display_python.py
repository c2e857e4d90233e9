"""Printing from Python: str() (plain text), display_unicode() and display_latex() of a random
expression, beside SymPy's str, pretty (Unicode) and latex on the same expression.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/display_python.py [NODES]
Prints the best of five runs in seconds and the peer's time divided by ours (above 1: we are faster).
"""
import random
import sys
import time

NODES = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
REPEATS = 5
SYMBOLS = ["x", "y", "z", "alpha", "t1"]
UNARY = ["sin", "exp", "log", "sqrt"]


def random_tree(rng, budget):
    """A nested tuple of about `budget` nodes with negative and fractional numbers among the leaves."""
    if budget <= 1:
        r = rng.random()
        if r < 0.6:
            return ("sym", rng.choice(SYMBOLS))
        if r < 0.8:
            return ("int", rng.choice([-3, -2, 2, 5]))
        return ("rat", rng.choice([(1, 2), (-5, 2), (7, 3)]))
    kind = rng.random()
    if kind < 0.15:
        return (rng.choice(UNARY), random_tree(rng, budget - 1))
    if kind < 0.3:
        return ("pow", random_tree(rng, budget - 1), rng.choice([-1, 2, 3]))
    parts = rng.randint(2, 4)
    rest = budget - 1
    cuts = sorted(rng.randint(0, rest) for _ in range(parts - 1))
    sizes = [b - a for a, b in zip([0] + cuts, cuts + [rest])]
    return ("add" if kind < 0.65 else "mul",) + tuple(random_tree(rng, max(1, s)) for s in sizes)


def build(tree, sym, num, rat, add, mul, power, fn):
    out = {}
    stack = [(tree, False)]
    while stack:
        node, ready = stack.pop()
        if not ready:
            stack.append((node, True))
            stack.extend((c, False) for c in node[1:] if isinstance(c, tuple) and isinstance(c[0], str))
            continue
        op = node[0]
        if op == "sym":
            v = sym(node[1])
        elif op == "int":
            v = num(node[1])
        elif op == "rat":
            v = rat(*node[1])
        elif op == "pow":
            v = power(out[id(node[1])], node[2])
        elif op in ("add", "mul"):
            args = [out[id(c)] for c in node[1:]]
            v = add(args) if op == "add" else mul(args)
        else:
            v = fn(op, out[id(node[1])])
        out[id(node)] = v
    return out[id(tree)]


def best(fn, arg):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn(arg)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    import quorvane as q

    tree = random_tree(random.Random(20261214), NODES)
    pool = q.ExprPool()
    cache = {}
    sym = lambda n: cache.setdefault(n, pool.symbol(n))  # noqa: E731
    expr = build(tree, sym, pool.integer, pool.rational, pool.add, pool.mul,
                 lambda b, k: b ** pool.integer(k), lambda f, a: getattr(q, f)(a))
    ours = {"plain": best(str, expr), "unicode": best(lambda e: e.display_unicode(), expr),
            "latex": best(lambda e: e.display_latex(), expr)}
    peers = {}
    try:
        import sympy
        scache = {}
        ssym = lambda n: scache.setdefault(n, sympy.Symbol(n))  # noqa: E731
        sexpr = build(tree, ssym, sympy.Integer, sympy.Rational, lambda a: sympy.Add(*a), lambda a: sympy.Mul(*a),
                      lambda b, k: b ** k, lambda f, a: getattr(sympy, f)(a))
        peers = {"plain": best(str, sexpr), "unicode": best(lambda e: sympy.pretty(e, use_unicode=True), sexpr),
                 "latex": best(sympy.latex, sexpr)}
    except ImportError:
        pass
    print(f"random expression of about {NODES} nodes")
    for k, t in ours.items():
        line = f"{k:8s} ours {t:.5f} s"
        if k in peers:
            line += f"   SymPy {peers[k]:.5f} s   ratio {peers[k] / t:.1f}"
        print(line)


if __name__ == "__main__":
    main()
