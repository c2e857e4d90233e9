"""Multivariate polynomial work from Python beside python-flint, SymEngine and SymPy on the
same input: a product of two large trivariate polynomials, expanding (x+y+z+1)^20, cancelling
a trivariate rational function, a univariate resultant, real-root isolation, expanding
E·(E + 1) for the expanded E = (x+y)^50 and a product of two dense 4-variable polynomials
of 10,626 terms, which our layer hands to FLINT in pieces with a budget poll between them.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/multipoly_python.py
Prints microseconds per operation and the peer's time divided by ours (above 1: we are faster).
With --baseline DIR, an older build in DIR is timed in a child process in the same run and
its time divided by ours is printed too (above 1: this build is faster). With --flint-direct BIN
(the multipoly_flint_bench program, built by scripts/bench.sh), the same products, GCD with
divisions and resultant are timed through FLINT 2.9 called directly from C++, and python-flint's
time divided by that is printed (the ratio the linked library itself reaches), and that time
divided by ours (what our layers around the library cost).
"""
import importlib
import json
import os
import random
import subprocess
import sys
import timeit

POWER = 20
CANCEL_SEED = 20261214
RESULTANT_DEGREES = (100, 99)
RESULTANT_BITS = 20
ROOTS_DEGREE = 200
ROOTS_BITS = 60
SQUARE_POWER = 50


def random_trivariate(rng, terms, degree, bits):
    out = {}
    while len(out) < terms:
        e = tuple(rng.randrange(degree + 1) for _ in range(3))
        if sum(e) <= degree:
            out[e] = rng.randrange(1, 2**bits) * rng.choice((-1, 1))
    return out


def cancel_parts():
    """Numerator a·g and denominator b·g (about 215 terms together) as coefficient dicts."""
    rng = random.Random(CANCEL_SEED)
    g, a, b = (random_trivariate(rng, 6, 3, 8) for _ in range(3))

    def mul(u, v):
        out = {}
        for e1, c1 in u.items():
            for e2, c2 in v.items():
                e = tuple(i + j for i, j in zip(e1, e2))
                out[e] = out.get(e, 0) + c1 * c2
        return {e: c for e, c in out.items() if c}

    return mul(mul(a, g), g), mul(mul(b, g), g)


def random_coeffs(rng, degree, bits):
    cs = [rng.randrange(-2**bits, 2**bits) for _ in range(degree + 1)]
    cs[-1] = cs[-1] or 1
    return cs


def inputs():
    rng = random.Random(CANCEL_SEED)
    rp, rq = (random_coeffs(rng, d, RESULTANT_BITS) for d in RESULTANT_DEGREES)
    return cancel_parts(), (rp, rq), random_coeffs(rng, ROOTS_DEGREE, ROOTS_BITS)


ROWS = (
    f"mul f*(f+1), f=(1+x+y+z)^{POWER}",
    f"poly_normal((x+y+z+1)^{POWER})",
    "cancel trivariate",
    f"resultant deg {RESULTANT_DEGREES[0]}x{RESULTANT_DEGREES[1]}",
    f"real_roots random deg {ROOTS_DEGREE}",
    f"poly_normal(E*(E+1)), E=(x+y)^{SQUARE_POWER}",
    f"mul f*(f+1), f=(1+x+y+z+t)^{POWER}",
)


def ours(cancel_in, resultant_in, roots_in):
    q = importlib.import_module("quorvane")
    pool = q.ExprPool()
    x, y, z, t = (pool.symbol(s) for s in "xyzt")
    one = pool.integer(1)
    vars_ = [x, y, z]
    f = q.MultiPoly.from_symbolic((one + x + y + z) ** POWER, vars_)
    f1 = q.MultiPoly.from_symbolic((one + x + y + z) ** POWER + one, vars_)
    f4 = q.MultiPoly.from_symbolic((one + x + y + z + t) ** POWER, vars_ + [t])
    f41 = q.MultiPoly.from_symbolic((one + x + y + z + t) ** POWER + one, vars_ + [t])
    power = (x + y + z + one) ** POWER

    def expr_of(d):
        return pool.add([pool.integer(c) * x ** e[0] * y ** e[1] * z ** e[2] for e, c in d.items()])

    num, den = cancel_in
    frac = expr_of(num) * expr_of(den) ** pool.integer(-1)

    def uni(cs):
        return pool.add([pool.integer(c) * x ** i for i, c in enumerate(cs) if c])

    rp, rq = map(uni, resultant_in)
    roots = uni(roots_in)
    e = q.poly_normal((x + y) ** SQUARE_POWER, [x, y])
    square = e * (e + one)
    return dict(zip(ROWS, (
        lambda: f * f1,
        lambda: q.poly_normal(power, vars_),
        lambda: q.cancel(frac, vars_),
        lambda: q.resultant(rp, rq, x),
        lambda: q.real_roots(roots, x),
        lambda: q.poly_normal(square, [x, y]),
        lambda: f4 * f41,
    )))


def flint_peer(module, cancel_in, resultant_in, roots_in):
    ctx = module.fmpz_mpoly_ctx.get(("x", "y", "z"), "lex")
    x, y, z = ctx.gens()
    f = (1 + x + y + z) ** POWER
    num, den = (ctx.from_dict(d) for d in cancel_in)

    def cancel():
        g = num.gcd(den)
        return num / g, den / g

    rp, rq = (module.fmpz_poly(cs) for cs in resultant_in)
    roots = module.fmpz_poly(roots_in)
    ctx4 = module.fmpz_mpoly_ctx.get(("x", "y", "z", "t"), "lex")
    f4 = (1 + sum(ctx4.gens())) ** POWER
    f41 = f4 + 1
    out = dict(zip(ROWS, (
        lambda: f * (f + 1),
        lambda: (1 + x + y + z) ** POWER,
        cancel,
        lambda: rp.resultant(rq),
        lambda: roots.complex_roots(),  # no exact real isolation in python-flint: all roots as balls
    )))
    out[ROWS[6]] = lambda: f4 * f41
    return out


def symengine_peer(module, cancel_in, resultant_in, roots_in):
    x, y, z = module.symbols("x y z")
    e = module.expand((x + y) ** SQUARE_POWER)
    return {ROWS[1]: lambda: module.expand((x + y + z + 1) ** POWER), ROWS[5]: lambda: module.expand(e * (e + 1))}


def sympy_peer(module, cancel_in, resultant_in, roots_in):
    x, y, z = module.symbols("x y z")
    f = module.Poly((1 + x + y + z) ** POWER, x, y, z)
    num, den = (module.Poly.from_dict(d, x, y, z) for d in cancel_in)
    frac = num.as_expr() / den.as_expr()
    rp, rq = (module.Poly(list(reversed(cs)), x) for cs in resultant_in)
    roots = module.Poly(list(reversed(roots_in)), x)
    return dict(zip(ROWS, (
        lambda: f * (f + 1),
        lambda: (module.core.cache.clear_cache(), module.expand((x + y + z + 1) ** POWER)),
        lambda: module.cancel(frac),
        lambda: rp.resultant(rq),
        lambda: roots.intervals(),
    )))


def per_call_us(fn):
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=3, number=number))
    return best / number * 1e6


def baseline_times(directory):
    env = dict(os.environ, PYTHONPATH=directory)
    out = subprocess.run([sys.executable, __file__, "--ours-json"], env=env, check=True, capture_output=True,
                         text=True)
    return json.loads(out.stdout)


FLINT_DIRECT_ROWS = {"mul": ROWS[0], "cancel": ROWS[2], "resultant": ROWS[3], "mul4": ROWS[6]}


def flint_direct_times(binary, cancel_in, resultant_in, roots_in):
    lines = ["cancel"]
    for d in cancel_in:
        lines.append(str(len(d)))
        lines.extend(f"{e[0]} {e[1]} {e[2]} {c}" for e, c in d.items())
    lines.append("resultant")
    for cs in resultant_in:
        lines.append(" ".join(map(str, [len(cs)] + cs)))
    out = subprocess.run([binary], input="\n".join(lines) + "\n", check=True, capture_output=True, text=True)
    return {FLINT_DIRECT_ROWS[k]: v for k, v in json.loads(out.stdout).items() if k in FLINT_DIRECT_ROWS}


def option(name):
    args = sys.argv[1:]
    return args[args.index(name) + 1] if name in args else None


def main():
    data = inputs()
    if sys.argv[1:] == ["--ours-json"]:
        print(json.dumps({op: per_call_us(fn) for op, fn in ours(*data).items()}))
        return
    baseline = baseline_times(option("--baseline")) if option("--baseline") else None
    direct = flint_direct_times(option("--flint-direct"), *data) if option("--flint-direct") else None
    cases = ours(*data)
    peers = {}
    for label, module_name, build in (("python-flint", "flint", flint_peer), ("symengine", "symengine", symengine_peer),
                                      ("sympy", "sympy", sympy_peer)):
        try:
            peers[label] = build(importlib.import_module(module_name), *data)
        except ImportError:
            print(f"({label} not installed)")
    header = f"{'operation':34} {'quorvane us':>12}"
    if baseline:
        header += f" {'before us':>12} {'gain':>7}"
    header += "".join(f" {n + ' us':>16} {'ratio':>7}" for n in peers)
    if baseline:
        header += "".join(f" {n + ' before':>15}" for n in peers)
    if direct:
        header += f" {'flint2.9 us':>12} {'pf/flint2.9':>11} {'flint2.9/ours':>13}"
    print(header)
    for op, fn in cases.items():
        mine = per_call_us(fn)
        row = f"{op:34} {mine:12.1f}"
        if baseline:
            row += f" {baseline[op]:12.1f} {baseline[op] / mine:7.2f}"
        before = ""
        for table in peers.values():
            if op not in table:
                row += f" {'-':>16} {'-':>7}"
                before += f" {'-':>15}"
                continue
            theirs = per_call_us(table[op])
            row += f" {theirs:16.1f} {theirs / mine:7.3f}"
            if baseline:
                before += f" {theirs / baseline[op]:15.3f}"
        if direct:
            if op in direct and "python-flint" in peers:
                before += (f" {direct[op]:12.1f} {per_call_us(peers['python-flint'][op]) / direct[op]:11.3f}"
                           f" {direct[op] / mine:13.3f}")
            else:
                before += f" {'-':>12} {'-':>11} {'-':>13}"
        print(row + before, flush=True)


if __name__ == "__main__":
    main()
