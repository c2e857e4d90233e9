"""Simplification from Python on three inputs, beside SymPy and SymEngine when installed:

- a random expression of about 10^4 nodes (ours: simplify, simplify_par, simplify_redex; SymPy: simplify),
- a sum of 10^5 terms with many like terms (ours: simplify; SymPy: expand of the unevaluated sum;
  SymEngine: building the sum, which collects like terms, then expand),
- (x + y + z + 1)^20 expanded (ours: poly_normal, since simplify_expanded stops at its expansion
  limit of 4096 products and says so in its log; SymPy and SymEngine: expand),
- a Horner chain of 3000 levels, ((1·x + 1)·x + 2)·x + … (ours: simplify_expanded; SymPy and
  SymEngine: expand).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/simplify_python.py
Prints seconds per run and the peer's time divided by ours (above 1: we are faster). Every peer
measurement runs in a child process with a time limit, since SymPy's simplify may take very long.
With --small-power [--before DIR] only (x + y + z + 1)^6 runs: simplify_expanded beside SymEngine's
expand in one process (and, with DIR, an older build's figures from a child run).
"""
import importlib
import multiprocessing as mp
import random
import signal
import sys
import time

RANDOM_NODES = 10_000
SUM_TERMS = 100_000
SUM_SYMBOLS = 50
POWER = 20
HORNER_LEVELS = 3000
PEER_LIMIT_S = 60.0
SYMBOLS = [f"x{i}" for i in range(8)]
UNARY = ["sin", "cos", "exp", "log"]


def random_tree(rng, budget):
    """A nested tuple of about `budget` nodes; sizes split at random so the depth stays logarithmic."""
    if budget <= 1:
        # Positive integers only: with no subtraction no sum cancels to 0, so no log(0) turns the
        # whole expression into nan on a peer that evaluates eagerly.
        return ("sym", rng.choice(SYMBOLS)) if rng.random() < 0.8 else ("int", rng.choice([2, 3, 5]))
    kind = rng.random()
    if kind < 0.15:
        return (rng.choice(UNARY), random_tree(rng, budget - 1))
    if kind < 0.25:
        return ("pow", random_tree(rng, budget - 1), rng.randint(2, 3))
    op = "add" if kind < 0.65 else "mul"
    parts = rng.randint(2, 4)
    rest = budget - 1
    cuts = sorted(rng.randint(0, rest) for _ in range(parts - 1))
    sizes = [b - a for a, b in zip([0] + cuts, cuts + [rest])]
    return (op,) + tuple(random_tree(rng, max(1, s)) for s in sizes)


def build(tree, sym, num, add, mul, power, fn):
    """Builds the tree with one system's constructors (explicit stack: no Python recursion limit)."""
    out = {}
    stack = [(tree, False)]
    while stack:
        node, ready = stack.pop()
        if not ready:
            stack.append((node, True))
            for child in node[1:]:
                if isinstance(child, tuple):
                    stack.append((child, False))
            continue
        key = id(node)
        op = node[0]
        if op == "sym":
            out[key] = sym(node[1])
        elif op == "int":
            out[key] = num(node[1])
        elif op == "pow":
            out[key] = power(out[id(node[1])], node[2])
        elif op in ("add", "mul"):
            args = [out[id(c)] for c in node[1:]]
            out[key] = add(args) if op == "add" else mul(args)
        else:
            out[key] = fn(op, out[id(node[1])])
    return out[id(tree)]


def sum_terms():
    rng = random.Random(7)
    return [(rng.randint(-9, 9) or 1, i % SUM_SYMBOLS, i % 3) for i in range(SUM_TERMS)]


def horner(x, integer):
    h = integer(1)
    for i in range(HORNER_LEVELS):
        h = h * x + integer(i % 7 + 1)
    return h


def inputs():
    return random_tree(random.Random(20261214), RANDOM_NODES), sum_terms()


# --- ours --------------------------------------------------------------------

def ours(tree, terms):
    import quorvane as q
    pool = q.ExprPool()
    cache = {}
    sym = lambda n: cache.setdefault(n, pool.symbol(n))  # noqa: E731
    expr = build(tree, sym, pool.integer, pool.add, pool.mul, lambda b, k: b ** pool.integer(k),
                 lambda f, a: getattr(q, f)(a))
    y = sym("y")
    big_sum = pool.add([pool.integer(c) * sym(f"s{i}") * y ** pool.integer(k) for c, i, k in terms])
    x, z = sym("x"), sym("z")
    power = (x + y + z + 1) ** pool.integer(POWER)
    chain = horner(x, pool.integer)
    times = {}
    for name, fn, arg in [("random: simplify", q.simplify, expr), ("random: simplify_par", q.simplify_par, expr),
                          ("random: simplify_redex", q.simplify_redex, expr), ("sum: simplify", q.simplify, big_sum),
                          ("power: simplify_expanded", q.simplify_expanded, power),
                          ("power: poly_normal", lambda e: q.poly_normal(e, [x, y, z]), power),
                          ("horner: simplify_expanded", q.simplify_expanded, chain)]:
        start = time.perf_counter()
        result = fn(arg)
        times[name] = time.perf_counter() - start
        if name == "power: simplify_expanded":
            stopped = [s["rule"] for s in result.steps] == ["expand_pow_limit_reached"]
            times[name + (" (limit reached)" if stopped else "")] = times.pop(name)
    # The parallel runs again, each in a fresh pool, where their workers create
    # every new node (above, simplify had created them already).
    for name, which in [("random: simplify_par, fresh pool", "random"), ("random: simplify_redex, fresh pool", "random"),
                        ("sum: simplify_par, fresh pool", "sum"), ("sum: simplify, fresh pool", "sum")]:
        fresh = q.ExprPool()
        cache = {}
        sym = lambda n: cache.setdefault(n, fresh.symbol(n))  # noqa: E731
        if which == "random":
            arg = build(tree, sym, fresh.integer, fresh.add, fresh.mul, lambda b, k: b ** fresh.integer(k),
                        lambda f, a: getattr(q, f)(a))
        else:
            y = sym("y")
            arg = fresh.add([fresh.integer(c) * sym(f"s{i}") * y ** fresh.integer(k) for c, i, k in terms])
        fn = getattr(q, name.split(": ")[1].split(",")[0])
        start = time.perf_counter()
        fn(arg)
        times[name] = time.perf_counter() - start
    return times


# --- peers (each in a child process) ---------------------------------------------

def sympy_job(which, tree, terms, queue):
    import sympy
    cache = {}
    sym = lambda n: cache.setdefault(n, sympy.Symbol(n))  # noqa: E731
    if which == "random":
        arg = build(tree, sym, sympy.Integer, lambda a: sympy.Add(*a), lambda a: sympy.Mul(*a),
                    lambda b, k: b ** k, lambda f, a: getattr(sympy, f)(a))
        op = sympy.simplify
    elif which == "sum":
        y = sym("y")
        arg = sympy.Add(*[c * sym(f"s{i}") * y ** k for c, i, k in terms], evaluate=False)
        op = sympy.expand
    elif which == "horner":
        arg, op = horner(sym("x"), sympy.Integer), sympy.expand
    else:
        arg = (sym("x") + sym("y") + sym("z") + 1) ** POWER
        op = sympy.expand
    signal.alarm(int(PEER_LIMIT_S))  # the child ends here when the peer runs past the limit
    start = time.perf_counter()
    try:
        op(arg)
    except RecursionError:  # SymPy's expand recurses once per level of a deep chain
        queue.put("RecursionError")
        return
    queue.put(time.perf_counter() - start)


def symengine_job(which, tree, terms, queue):
    import symengine
    cache = {}
    sym = lambda n: cache.setdefault(n, symengine.Symbol(n))  # noqa: E731
    if which == "sum":
        y = sym("y")
        parts = [c * sym(f"s{i}") * y ** k for c, i, k in terms]
        start = time.perf_counter()
        symengine.expand(symengine.Add(*parts))
    elif which == "horner":
        arg = horner(sym("x"), symengine.Integer)
        start = time.perf_counter()
        symengine.expand(arg)
    else:
        arg = (sym("x") + sym("y") + sym("z") + 1) ** POWER
        start = time.perf_counter()
        symengine.expand(arg)
    queue.put(time.perf_counter() - start)


def in_child(job, which, tree, terms):
    queue = mp.Queue()
    proc = mp.Process(target=job, args=(which, tree, terms, queue))
    proc.start()
    proc.join(PEER_LIMIT_S + 120)  # building the input is not timed but takes a while
    if proc.is_alive():
        proc.terminate()
        proc.join()
        return None
    return None if queue.empty() else queue.get()


def main():
    tree, terms = inputs()
    mine = ours(tree, terms)
    for name, secs in mine.items():
        print(f"{name:44s} {secs:10.4f} s")
    peers = [("sympy", sympy_job, ["random", "sum", "power", "horner"]),
             ("symengine", symengine_job, ["sum", "power", "horner"])]
    ours_for = {"random": mine["random: simplify"], "sum": mine["sum: simplify"],
                "power": mine["power: poly_normal"], "horner": mine["horner: simplify_expanded"]}
    for module, job, cases in peers:
        if importlib.util.find_spec(module) is None:
            print(f"{module}: not installed")
            continue
        for which in cases:
            secs = in_child(job, which, tree, terms)
            if isinstance(secs, str):
                print(f"{module:10s} {which:8s} failed: {secs}")
            elif secs is None or secs > PEER_LIMIT_S:
                print(f"{module:10s} {which:8s} over the limit of {PEER_LIMIT_S:.0f} s "
                      f"(ratio > {PEER_LIMIT_S / ours_for[which]:.1f})")
            else:
                print(f"{module:10s} {which:8s} {secs:10.4f} s  ratio {secs / ours_for[which]:8.2f}")
    sys.stdout.flush()


SMALL_POWER = 6


def small_power_us():
    """(ours us, SymEngine us) for (x + y + z + 1)^6 expanded: simplify_expanded
    against SymEngine's expand, batches alternating in one process (min of 7)."""
    import timeit

    import quorvane as q
    import symengine as se

    pool = q.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    ours_in = (x + y + z + 1) ** pool.integer(SMALL_POWER)
    sx, sy, sz = se.symbols("x y z")
    theirs_in = (sx + sy + sz + 1) ** SMALL_POWER

    def best(fn):
        n = max(1, int(0.02 / max(timeit.timeit(fn, number=1), 1e-7)))
        return min(timeit.repeat(fn, number=n, repeat=3)) / n * 1e6

    runs = [(best(lambda: q.simplify_expanded(ours_in)), best(lambda: se.expand(theirs_in))) for _ in range(7)]
    return min(a for a, _ in runs), min(b for _, b in runs)


def print_small_power(before_dir):
    import json
    import os
    import subprocess

    ours, theirs = small_power_us()
    line = f"(x+y+z+1)^{SMALL_POWER}: simplify_expanded {ours:.1f} us, SymEngine expand {theirs:.1f} us, ratio {theirs / ours:.3f}"
    if before_dir:
        env = dict(os.environ, PYTHONPATH=before_dir)
        out = subprocess.run([sys.executable, __file__, "--small-power-json"], env=env, check=True, capture_output=True,
                             text=True).stdout
        b_ours, b_theirs = json.loads(out)
        line += f" (before: {b_ours:.1f} us, ratio {b_theirs / b_ours:.3f})"
    print(line)


if __name__ == "__main__":
    if "--small-power-json" in sys.argv:
        import json

        print(json.dumps(small_power_us()))
    elif "--small-power" in sys.argv:
        args = sys.argv[1:]
        print_small_power(args[args.index("--before") + 1] if "--before" in args else None)
    else:
        main()
