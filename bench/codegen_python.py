"""Numeric code generation from Python: batch evaluation of compiled functions
beside hand-written C (gcc -O2, same libm), SymPy lambdify + NumPy and
SymEngine Lambdify; compile latency and cache hits; the interpreter per node
beside SymPy evalf and lambdify on one point.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/codegen_python.py
Prints times and ratios peer / ours (above 1: we are faster).
"""
import ctypes
import importlib
import os
import random
import shutil
import subprocess
import tempfile
import time

import numpy as np

import quorvane as q

POINTS = 10**6
POLY_DEGREE = 30


def best(fn, repeat=5):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


class Builder:
    """Random elementary expressions in x, y, the same tree in any library that
    offers symbols, integers and sin, cos, tanh, atan, exp."""

    def __init__(self, lib, seed, bounded=False):
        # bounded: no exp, so every value stays moderate (SymPy's evalf slows
        # down without end on towers of exponentials).
        self.lib, self.rng, self.bounded = lib, random.Random(seed), bounded

    def make(self, budget):
        """A tree of about `budget` nodes (repeated leaves share one node)."""
        lib = self.lib
        if budget <= 1:
            pick = self.rng.randrange(3)
            return lib.x if pick == 0 else lib.y if pick == 1 else lib.integer(self.rng.randint(2, 5))
        kind = self.rng.randrange(8)
        if kind < 3 and budget >= 3:
            a = self.make((budget - 1) // 2)
            b = self.make(budget - 1 - (budget - 1) // 2)
            return a + b if kind == 0 else a * b if kind == 1 else a / (b * b + 1)
        a = self.make(budget - 1)
        last = lib.cos if self.bounded else lib.exp
        return [lib.sin, lib.cos, lib.tanh, lib.atan, last][kind - 3](a) if kind >= 3 else lib.sin(a)


class Ours:
    def __init__(self, pool):
        self.x, self.y, self.integer = pool.symbol("x"), pool.symbol("y"), pool.integer
        self.sin, self.cos, self.tanh, self.atan, self.exp = q.sin, q.cos, q.tanh, q.atan, q.exp


class Peer:
    def __init__(self, module):
        self.x, self.y = module.symbols("x y")
        self.integer = module.Integer
        self.sin, self.cos, self.tanh, self.atan, self.exp = (
            module.sin, module.cos, module.tanh, module.atan, module.exp)


SEED = 20261214
# (budget, seed) of a tree of 198 nodes with 64 distinct ones: under the size
# compiled at once, so its first large batch compiles it.
SHARED_TREE = (60, 20261374)


def elementary(pool, size, bounded=False, seed=SEED):
    lib = Ours(pool)
    return Builder(lib, seed, bounded).make(size), lib.x, lib.y


def peer_elementary(module, size, bounded=False, seed=SEED):
    lib = Peer(module)
    return Builder(lib, seed, bounded).make(size), lib.x, lib.y


def first_call(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def operands(e):
    view = e.node()
    if view[0] in ("add", "mul"):
        return view[1]
    if view[0] == "pow":
        return view[1:]
    return view[2] if view[0] == "func" else []


def tree_size(e):
    """Nodes of e written out as a tree (shared subtrees counted at every use)."""
    sizes = {}
    stack = [(e, False)]
    while stack:
        node, expanded = stack.pop()
        if node in sizes:
            continue
        kids = operands(node)
        if expanded or not kids:
            sizes[node] = 1 + sum(sizes[k] for k in kids)
        else:
            stack.append((node, True))
            stack.extend((k, False) for k in kids if k not in sizes)
    return sizes[e]


def node_count(e):
    """Distinct nodes reachable from e, counted through the DOT text (one line per node)."""
    return sum(1 for line in q.plot_dot(e).splitlines() if "[label=" in line)


def polynomial(pool):
    x = pool.symbol("t")
    rng = random.Random(30)
    coeffs = [rng.randint(-5, 5) or 1 for _ in range(POLY_DEGREE + 1)]
    p = pool.integer(coeffs[0])
    for k, c in enumerate(coeffs[1:], start=1):
        p = p + c * x**k
    return p, x, coeffs


def compile_c(source):
    if shutil.which("gcc") is None:
        return None
    d = tempfile.mkdtemp()
    src, lib = os.path.join(d, "hand.c"), os.path.join(d, "hand.so")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run(["gcc", "-std=c11", "-O2", "-shared", "-fPIC", "-o", lib, src, "-lm"], check=True)
    return ctypes.CDLL(lib)


def c_batch(lib, name, columns, out):
    fn = getattr(lib, name)
    ptr = ctypes.POINTER(ctypes.c_double)
    args = [c.ctypes.data_as(ptr) for c in columns] + [out.ctypes.data_as(ptr), ctypes.c_long(len(out))]
    return lambda: fn(*args)


def peers_batch(build, columns):
    """Peer timings of one batch: SymPy lambdify + NumPy, SymEngine Lambdify.
    `build(module)` returns (expression, symbols) in that module."""
    out = {}
    sympy = importlib.import_module("sympy")
    # Built as written, as ours is: SymPy's evaluation while building the
    # 200-node tree spends minutes in assumptions on nested tanh.
    with sympy.evaluate(False):
        expr, syms = build(sympy)
    f = sympy.lambdify(syms, expr, "numpy")
    out["SymPy lambdify+NumPy"] = best(lambda: f(*columns), 3)
    try:
        se = importlib.import_module("symengine")
    except ImportError:
        return out
    expr, syms = build(se)
    g = se.Lambdify(syms, [expr])
    stacked = np.ascontiguousarray(np.column_stack(columns))
    out["SymEngine Lambdify"] = best(lambda: g(stacked), 3)
    return out


def duration(t):
    return f"{t * 1e3:9.2f} ms" if t >= 1e-3 else f"{t * 1e6:9.2f} us"


def report(title, ours, peers):
    print(f"{title}: ours {duration(ours).strip()}")
    for name, t in peers.items():
        print(f"  {name:34s} {duration(t)}   ratio {t / ours:8.2f}")


def interpreted_in_small_batches(f, columns, out, chunk=1000):
    """The interpreter's time: batches too small to be worth compiling."""
    def run():
        for start in range(0, len(out), chunk):
            f.call_batch_buffer([c[start:start + chunk] for c in columns], out[start:start + chunk])
    return best(run, 1)


def batch_elementary(label, size, seed):
    pool = q.ExprPool()
    e, x, y = elementary(pool, size, seed=seed)
    xs = np.linspace(-2.0, 2.0, POINTS)
    ys = np.linspace(0.5, 3.0, POINTS)
    out = np.full(POINTS, 0.0)  # pages touched: first calls time no page faults
    f = q.compile_expr(e, [x, y])
    interpreted = interpreted_in_small_batches(f, [xs, ys], out) if node_count(e) <= 64 else None
    first = first_call(lambda: f.call_batch_buffer([xs, ys], out))
    ours = best(lambda: f.call_batch_buffer([xs, ys], out))
    ours_par = best(lambda: f.call_batch_buffer_par([xs, ys], out))
    peers = {}
    lib = compile_c("#include <math.h>\n" + q.emit_c_expr(e, [x, y], fn_name="f") +
                    "void run(const double* x, const double* y, double* out, long n) {\n"
                    "  for (long i = 0; i < n; ++i) out[i] = f(x[i], y[i]);\n}\n")
    if lib is not None:
        peers["gcc -O2 C"] = best(c_batch(lib, "run", [xs, ys], out))
    def build(module):
        pe, px, py = peer_elementary(module, size, seed=seed)
        return pe, [px, py]

    peers.update(peers_batch(build, [xs, ys]))
    if interpreted is not None:
        report("    interpreter (batches of 1000 points, too small to compile)", interpreted, peers)
    report(f"({label}) elementary expression of {tree_size(e)} nodes in a tree, {node_count(e)} distinct, "
           f"{POINTS} points, serial", ours, peers)
    print(f"    first call (compiles when small): {duration(first).strip()}")
    report("    the same, parallel batch", ours_par, {"ours serial": ours})


def batch_polynomial():
    pool = q.ExprPool()
    p, t, coeffs = polynomial(pool)
    ts = np.linspace(-1.0, 1.0, POINTS)
    out = np.full(POINTS, 0.0)  # pages touched: first calls time no page faults
    expanded = q.compile_expr(p, [t])
    nested = q.compile_expr(q.horner(p, t), [t])
    ours_expanded = best(lambda: expanded.call_batch_buffer([ts], out))
    ours = best(lambda: nested.call_batch_buffer([ts], out))
    peers = {}
    cs = ", ".join(f"{c}.0" for c in coeffs)
    lib = compile_c(f"static const double c[{POLY_DEGREE + 1}] = {{{cs}}};\n"
                    "void run(const double* t, double* out, long n) {\n"
                    "  for (long i = 0; i < n; ++i) {\n"
                    f"    double acc = c[{POLY_DEGREE}];\n"
                    f"    for (int k = {POLY_DEGREE - 1}; k >= 0; --k) acc = acc * t[i] + c[k];\n"
                    "    out[i] = acc;\n  }\n}\n")
    if lib is not None:
        peers["gcc -O2 C (Horner loop)"] = best(c_batch(lib, "run", [ts], out))
    def build(module):
        t_ = module.symbols("t")
        return sum((c * t_**k for k, c in enumerate(coeffs)), module.Integer(0)), [t_]

    peers.update(peers_batch(build, [ts]))
    peers["ours, expanded form"] = ours_expanded
    report(f"(b) degree-{POLY_DEGREE} polynomial in Horner form, {POINTS} points", ours, peers)


def batch_expanded_polynomial():
    """The expanded degree-30 polynomial (few distinct nodes: compiled on its first large batch)."""
    pool = q.ExprPool()
    p, t, coeffs = polynomial(pool)
    ts = np.linspace(-1.0, 1.0, POINTS)
    out = np.full(POINTS, 0.0)  # pages touched: first calls time no page faults
    f = q.compile_expr(p, [t])
    interpreted = interpreted_in_small_batches(f, [ts], out) if node_count(p) <= 64 else None
    first = first_call(lambda: f.call_batch_buffer([ts], out))
    ours = best(lambda: f.call_batch_buffer([ts], out))
    peers = {}
    lib = compile_c("#include <math.h>\n" + q.emit_c_expr(p, [t], fn_name="f") +
                    "void run(const double* t, double* out, long n) {\n"
                    "  for (long i = 0; i < n; ++i) out[i] = f(t[i]);\n}\n")
    if lib is not None:
        peers["gcc -O2 C"] = best(c_batch(lib, "run", [ts], out))

    def build(module):
        t_ = module.symbols("t")
        return sum((c * t_**k for k, c in enumerate(coeffs)), module.Integer(0)), [t_]

    peers.update(peers_batch(build, [ts]))
    if interpreted is not None:
        report("    interpreter (batches of 1000 points, too small to compile)", interpreted, peers)
    report(f"(c) expanded degree-{POLY_DEGREE} polynomial, {node_count(p)} distinct nodes, {POINTS} points",
           ours, peers)
    print(f"    first call (compiles): {duration(first).strip()}")


def lazy_break_even():
    """Interpreter time per point beside native compilation time, for expressions under
    the size that is compiled at once: the batch size where compiling pays."""
    print("break-even of native compilation on a first batch:")
    for size in (3, 10, 30, 60):
        pool = q.ExprPool()
        e, x, y = elementary(pool, size)
        m = 20000
        xs, ys, out = np.linspace(-2, 2, m), np.linspace(0.5, 3, m), np.empty(m)
        f = q.compile_expr(e, [x, y])
        interp = interpreted_in_small_batches(f, [xs, ys], out, chunk=500) / m
        n = 1 << 21  # large enough to compile on the first call at every size here
        xs, ys, out = np.linspace(-2, 2, n), np.linspace(0.5, 3, n), np.full(n, 0.0)
        g = q.compile_expr(e, [x, y])
        first = first_call(lambda: g.call_batch_buffer([xs, ys], out))
        native = best(lambda: g.call_batch_buffer([xs, ys], out), 3)
        compile_time = first - native
        print(f"  {node_count(e):3d} nodes: interpreter {interp * 1e9:6.0f} ns/point, native "
              f"{native / n * 1e9:5.1f} ns/point, compilation {compile_time * 1e3:6.2f} ms, "
              f"break-even {compile_time / (interp - native / n):8.0f} points")


def compile_latency():
    print("compile latency (native code):")
    for size in (100, 1000, 10000):
        pool = q.ExprPool()
        e, x, y = elementary(pool, size)
        t = best(lambda: q.compile_expr(e, [x, y]), 3)
        print(f"  {node_count(e):6d} nodes   {t * 1e3:8.2f} ms")
    pool = q.ExprPool()
    e, x, y = elementary(pool, 200)
    cache = q.CompileCache()
    cache.compile(e, [x, y])
    n = 20000
    t = best(lambda: [cache.compile(e, [x, y]) for _ in range(n)], 3) / n
    print(f"  cache hit         {t * 1e6:8.2f} us")


def interpreter_per_node():
    pool = q.ExprPool()
    size = 100  # SymPy's automatic evaluation takes minutes to build the 200-node tree
    e, x, y = elementary(pool, size, bounded=True)
    n = 200
    ours = best(lambda: [q.eval_expr(e, {x: 0.3, y: 0.7}) for _ in range(n)], 3) / n
    sympy = importlib.import_module("sympy")
    se, X, Y = peer_elementary(sympy, size, bounded=True)
    evalf = best(lambda: se.evalf(subs={X: 0.3, Y: 0.7}), 3)
    f = sympy.lambdify((X, Y), se, "math")
    lam = best(lambda: [f(0.3, 0.7) for _ in range(n)], 3) / n
    nodes = node_count(e)
    print(f"eval_expr on {nodes} nodes, one point: {ours * 1e6:.1f} us ({ours / nodes * 1e9:.0f} ns per node)")
    report("  one point", ours, {"SymPy evalf(subs)": evalf, "SymPy lambdify (math), call only": lam})


if __name__ == "__main__":
    import functools
    print = functools.partial(print, flush=True)  # noqa: A001
    batch_elementary("a", 200, SEED)
    batch_elementary("a'", *SHARED_TREE)
    batch_polynomial()
    batch_expanded_polynomial()
    lazy_break_even()
    compile_latency()
    interpreter_per_node()
