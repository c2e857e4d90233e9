"""Substitution and double-precision evaluation beside SymEngine on the same
expressions: a small product, a 12-term polynomial, a trigonometric mix and
the 286 terms of (x + y + z + 1)^10 expanded.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/subs_eval_python.py
Prints microseconds per call and SymEngine's time / ours (above 1: we are faster),
then the geometric mean of the ratios. Rows pair like with like: subs with
subs, the interpreters (eval_expr, evaluate) with SymEngine's subs to floats
(and evalf), a compiled function with SymEngine's Lambdify.
"""
import math
import timeit

import quorvane as q

try:
    import symengine as se
except ImportError:
    se = None


def per_call_us(fn):
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=3, number=number)) / number * 1e6


def expressions(x, y, z, sin, exp, expanded_power):
    return {
        "small": x * y + 3 * z,
        "poly": sum((i + 1) * x**i * y ** (i % 3) for i in range(12)) + z,
        "trig": sin(x) * exp(y) + sin(x * y) / (1 + x**2),
        "(x+y+z+1)^10": expanded_power,
    }


def ours():
    pool = q.ExprPool()
    x, y, z = (pool.symbol(s) for s in "xyz")
    power = q.poly_normal((x + y + z + 1) ** 10, [x, y, z])
    exprs = expressions(x, y, z, q.sin, q.exp, getattr(power, "value", power))
    two, shift = pool.integer(2), y + 1
    point = {x: 0.3, y: 0.7, z: 1.1}
    rows = {}
    for name, e in exprs.items():
        f = q.compile_expr(e, [x, y, z])
        rows[f"subs {name}: x -> 2"] = lambda e=e: q.subs(e, {x: two})
        rows[f"subs {name}: x -> y + 1"] = lambda e=e: q.subs(e, {x: shift})
        rows[f"eval_expr {name}"] = lambda e=e: q.eval_expr(e, point)
        rows[f"evaluate {name}"] = lambda e=e: q.evaluate(e, point)
        rows[f"compiled call {name}"] = lambda f=f: f([0.3, 0.7, 1.1])
    return rows


def peer():
    x, y, z = se.symbols("x y z")
    exprs = expressions(x, y, z, se.sin, se.exp, se.expand((x + y + z + 1) ** 10))
    point = {x: 0.3, y: 0.7, z: 1.1}
    rows = {}
    for name, e in exprs.items():
        f = se.Lambdify([x, y, z], e)
        rows[f"subs {name}: x -> 2"] = lambda e=e: e.subs({x: 2})
        rows[f"subs {name}: x -> y + 1"] = lambda e=e: e.subs({x: y + 1})
        rows[f"eval_expr {name}"] = lambda e=e: float(e.subs(point))
        rows[f"evaluate {name}"] = lambda e=e: e.subs(point).evalf()
        rows[f"compiled call {name}"] = lambda f=f: f(0.3, 0.7, 1.1)
    return rows


def main():
    mine = ours()
    theirs = peer() if se else {}
    print(f"{'operation':40} {'ours us':>10} {'symengine us':>13} {'ratio':>7}")
    logs = []
    for op, fn in mine.items():
        t = per_call_us(fn)
        if op in theirs:
            p = per_call_us(theirs[op])
            logs.append(math.log(p / t))
            print(f"{op:40} {t:10.3f} {p:13.3f} {p / t:7.2f}", flush=True)
        else:
            print(f"{op:40} {t:10.3f}", flush=True)
    if logs:
        print(f"geometric mean of the ratios: {math.exp(sum(logs) / len(logs)):.2f}")


if __name__ == "__main__":
    main()
