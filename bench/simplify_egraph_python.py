"""simplify_egraph beside simplify on the same random expressions: time and result size.

Random expressions of several sizes (trees over x0..x5 with sin, cos, exp, log, integer powers,
sums and products), 20 per size, built in one pool. For each size prints the mean seconds per
expression of both routes, their ratio (simplify time / simplify_egraph time: above 1 the
e-graph route is faster) and the total node count of the results of each route.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/simplify_egraph_python.py
"""
import random
import time

import quorvane as q

SIZES = [10, 30, 100, 300]
PER_SIZE = 20
SYMBOLS = [f"x{i}" for i in range(6)]
UNARY = ["sin", "cos", "exp", "log"]


def random_expr(pool, rng, budget):
    """Bottom-up random expression of about `budget` nodes (explicit stack, no Python recursion)."""
    work = [(budget, False)]
    out = []
    shapes = []
    while work:
        size, ready = work.pop()
        if not ready:
            if size <= 1:
                out.append(pool.symbol(rng.choice(SYMBOLS)) if rng.random() < 0.8 else pool.integer(rng.choice([2, 3])))
                continue
            kind = rng.random()
            if kind < 0.15:
                shape = (rng.choice(UNARY), 1)
            elif kind < 0.25:
                shape = ("pow", 1, rng.randint(2, 3))
            else:
                shape = ("add" if kind < 0.65 else "mul", rng.randint(2, 3))
            shapes.append(shape)
            work.append((size, True))
            parts = shape[1]
            share = max(1, (size - 1) // parts)
            for _ in range(parts):
                work.append((share, False))
            continue
        shape = shapes.pop()
        args = [out.pop() for _ in range(shape[1])]
        if shape[0] == "pow":
            out.append(args[0] ** pool.integer(shape[2]))
        elif shape[0] == "add":
            out.append(pool.add(args))
        elif shape[0] == "mul":
            out.append(pool.mul(args))
        else:
            out.append(getattr(q, shape[0])(args[0]))
    return out[-1]


def node_count(expr):
    count, stack = 0, [expr]
    while stack:
        e = stack.pop()
        count += 1
        node = e.node()
        if isinstance(node, list) and len(node) > 1 and isinstance(node[1], list):
            stack.extend(c for c in node[1] if isinstance(c, q.Expr))
    return count


def timed(f, exprs):
    start = time.perf_counter()
    results = [f(e).value for e in exprs]
    return (time.perf_counter() - start) / len(exprs), sum(node_count(r) for r in results)


def main():
    pool = q.ExprPool()
    rng = random.Random(11)
    print(f"{'size':>6} {'egraph s':>10} {'simplify s':>11} {'ratio':>7} {'egraph nodes':>13} {'simplify nodes':>15}")
    for size in SIZES:
        exprs = [random_expr(pool, rng, size) for _ in range(PER_SIZE)]
        eg_t, eg_n = timed(q.simplify_egraph, exprs)
        s_t, s_n = timed(q.simplify, exprs)
        print(f"{size:>6} {eg_t:>10.5f} {s_t:>11.5f} {s_t / eg_t:>7.2f} {eg_n:>13} {s_n:>15}")


if __name__ == "__main__":
    main()
