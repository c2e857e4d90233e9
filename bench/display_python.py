"""Printing from Python: str() (plain text), display_unicode() and display_latex() of the random
expression of bench/simplify_python.py, beside SymPy's str, pretty (Unicode) and latex of the same one;
and str() of the small expression x + 2*y, where the fixed cost of a call shows, beside SymEngine's str.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/display_python.py [NODES]
Prints the best of five runs in seconds and the peer's time divided by ours (above 1: we are faster).
"""
import os
import random
import sys
import time
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simplify_python import build, random_tree  # noqa: E402

NODES = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
REPEATS = 5


def best(fn, arg):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn(arg)
        times.append(time.perf_counter() - start)
    return min(times)


def small_str_seconds(x, y):
    """Seconds per str() of x + 2*y, the best of five runs of many calls."""
    e = x + 2 * y
    calls = 100_000
    return min(timeit.repeat(lambda: str(e), number=calls, repeat=REPEATS)) / calls


def main():
    import quorvane as q

    tree = random_tree(random.Random(20261214), NODES)
    pool = q.ExprPool()
    cache = {}
    sym = lambda n: cache.setdefault(n, pool.symbol(n))  # noqa: E731
    expr = build(tree, sym, pool.integer, pool.add, pool.mul, lambda b, k: b ** pool.integer(k),
                 lambda f, a: getattr(q, f)(a))
    ours = {"plain": best(str, expr), "unicode": best(lambda e: e.display_unicode(), expr),
            "latex": best(lambda e: e.display_latex(), expr)}
    peers = {}
    try:
        import sympy
        scache = {}
        ssym = lambda n: scache.setdefault(n, sympy.Symbol(n))  # noqa: E731
        sexpr = build(tree, ssym, sympy.Integer, lambda a: sympy.Add(*a), lambda a: sympy.Mul(*a),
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
    ours_small = small_str_seconds(pool.symbol("x"), pool.symbol("y"))
    line = f"str of x + 2*y   ours {ours_small * 1e6:.3f} us"
    try:
        import symengine
        peer_small = small_str_seconds(*symengine.symbols("x y"))
        line += f"   SymEngine {peer_small * 1e6:.3f} us   ratio {peer_small / ours_small:.2f}"
    except ImportError:
        pass
    print(line)


if __name__ == "__main__":
    main()
