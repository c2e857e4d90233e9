"""Deciding real sentences from Python beside z3 on the same inputs: the
classic collection (the unit ball and its projection, the Whitney umbrella,
Kahan's ellipse problem, the Davenport–Heintz sentence, x-y-z quadratic
sentences, AM–GM), 500 random closed sentences in two variables (every
quantifier prefix, atoms of degree ≤ 3, Boolean combinations of two atoms)
and 200 in three variables (atoms of degree ≤ 2, up to three atoms; 100 more
of degree ≤ 3), decided
by `decide` and by z3's nonlinear real arithmetic.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/real_decision_python.py
Prints counts (agreement, wrong, refused by us, unknown to z3) and the time
ratio z3 / ours (above 1: we are faster).
"""
import itertools
import random
import time
from fractions import Fraction

import quorvane as q

try:
    import z3
except ImportError:
    z3 = None

REL = ["<", "<=", ">", ">=", "=", "!="]
NAMES = "xyz"


def random_sentence(rng, nvars, degree, max_atoms, max_terms):
    exps = [e for e in itertools.product(range(degree + 1), repeat=nvars) if sum(e) <= degree]
    atoms = []
    for _ in range(rng.randint(1, max_atoms)):
        poly = {e: rng.randint(-5, 5) for e in rng.sample(exps, rng.randint(1, max_terms))}
        atoms.append((poly, rng.choice(REL)))
    return "".join(rng.choice("EA") for _ in range(nvars)), atoms, rng.choice(["and", "or"])


def build(sentence, ring):
    """The sentence in either system: `ring` gives variables, numbers, relations and connectives."""
    prefix, atoms, join = sentence
    vs = ring["vars"](len(prefix))
    parts = []
    for poly, op in atoms:
        e = ring["num"](0)
        for exps, c in poly.items():
            t = ring["num"](c)
            for v, k in zip(vs, exps):
                t = t * v**k if k else t
            e = e + t
        parts.append(ring["rel"][op](e, ring["num"](0)))
    body = parts[0]
    for p in parts[1:]:
        body = ring["and" if join == "and" else "or"](body, p)
    for quant, v in reversed(list(zip(prefix, vs))):
        body = ring["E" if quant == "E" else "A"](v, body)
    return body


def ours_ring():
    pool = q.ExprPool()
    return {"vars": lambda n: [pool.symbol(NAMES[i]) for i in range(n)], "num": pool.integer,
            "rel": {"<": pool.lt, "<=": pool.le, ">": pool.gt, ">=": pool.ge, "=": pool.pred_eq, "!=": pool.pred_ne},
            "and": q.And, "or": q.Or, "E": q.Exists, "A": q.Forall}


def z3_ring():
    return {"vars": lambda n: list(z3.Reals(" ".join(NAMES[:n]))), "num": z3.RealVal,
            "rel": {"<": lambda a, b: a < b, "<=": lambda a, b: a <= b, ">": lambda a, b: a > b,
                    ">=": lambda a, b: a >= b, "=": lambda a, b: a == b, "!=": lambda a, b: a != b},
            "and": z3.And, "or": z3.Or, "E": lambda v, b: z3.Exists([v], b), "A": lambda v, b: z3.ForAll([v], b)}


def z3_verdict(formula, timeout_ms=10000):
    solver = z3.Solver()
    solver.set("timeout", timeout_ms)
    solver.add(formula)
    t = time.perf_counter()
    v = solver.check()
    return (None if v == z3.unknown else v == z3.sat), time.perf_counter() - t


def run(label, pairs):
    """pairs: (our sentence, z3 sentence or None, expected truth or None)."""
    agree = wrong = refused = unknown = 0
    t_ours = t_z3 = 0.0
    for ours, theirs, expected in pairs:
        t = time.perf_counter()
        try:
            truth = q.decide(ours)[0]
        except q.CadError:
            refused += 1
            continue
        finally:
            t_ours += time.perf_counter() - t
        reference = expected
        if z3 is not None and theirs is not None:
            verdict, dt = z3_verdict(theirs)
            t_z3 += dt
            if verdict is None:
                unknown += 1
            reference = verdict if verdict is not None else expected
        if reference is None:
            continue
        if truth == reference:
            agree += 1
        else:
            wrong += 1
    ratio = f"{t_z3 / t_ours:.1f}" if z3 and t_ours else "n/a"
    print(f"{label}: agree {agree}, wrong {wrong}, refused {refused}, z3 unknown {unknown}; "
          f"ours {t_ours:.2f}s, z3 {t_z3:.2f}s, z3/ours {ratio}")


def classics():
    pool = q.ExprPool()
    x, y, z, a, b, c, d = (pool.symbol(n) for n in "xyzabcd")
    n = lambda v: pool.integer(Fraction(v).numerator) / pool.integer(Fraction(v).denominator)
    E, A, And, Or, Not = q.Exists, q.Forall, q.And, q.Or, q.Not
    imp = lambda p, r: Or(Not(p), r)
    ball = pool.lt(x**2 + y**2 + z**2, n(1))

    def ellipse(aa, bb, cc):
        return A(x, A(y, imp(pool.pred_eq(bb**2 * (x - cc) ** 2 + aa**2 * y**2, aa**2 * bb**2),
                             pool.le(x**2 + y**2, n(1)))))

    X, Y, Z, Av, Bv, Cv, Dv = z3.Reals("x y z a b c d") if z3 else (None,) * 7

    def zellipse(aa, bb, cc):
        return z3.ForAll([X, Y], z3.Implies(bb**2 * (X - cc) ** 2 + aa**2 * Y**2 == aa**2 * bb**2, X**2 + Y**2 <= 1))

    def dh(Q):
        ours = Q(d, E(c, A(b, A(a, imp(Or(And(pool.pred_eq(a, d), pool.pred_eq(b, c)),
                                           And(pool.pred_eq(a, c), pool.pred_eq(b, n(1)))), pool.pred_eq(a**2, b))))))
        return ours

    half, third, quarter = Fraction(1, 2), Fraction(1, 3), Fraction(1, 4)
    rows = [
        (A(x, A(y, And(imp(E(z, ball), pool.lt(x**2 + y**2, n(1))), imp(pool.lt(x**2 + y**2, n(1)), E(z, ball))))),
         lambda: z3.ForAll([X, Y], (z3.Exists([Z], X**2 + Y**2 + Z**2 < 1)) == (X**2 + Y**2 < 1)), True),
        (E(x, E(y, E(z, And(pool.pred_eq(x**2, y**2 * z), pool.lt(z, n(0)))))),
         lambda: z3.Exists([X, Y, Z], z3.And(X**2 == Y**2 * Z, Z < 0)), True),
        (E(x, E(y, E(z, And(And(pool.pred_eq(x**2, y**2 * z), pool.lt(z, n(0))), pool.pred_ne(y, n(0)))))),
         lambda: z3.Exists([X, Y, Z], z3.And(X**2 == Y**2 * Z, Z < 0, Y != 0)), False),
        (A(z, E(x, E(y, pool.pred_eq(x**2, y**2 * z)))), lambda: z3.ForAll([Z], z3.Exists([X, Y], X**2 == Y**2 * Z)), True),
        (ellipse(n(half), n(third), n(quarter)), lambda: zellipse(half, third, quarter), True),
        (ellipse(n(half), n(third), n(Fraction(3, 5))), lambda: zellipse(half, third, Fraction(3, 5)), False),
        (ellipse(n(half), n(half), n(half)), lambda: zellipse(half, half, half), True),
        (E(b, E(c, And(pool.gt(b, n(half)), ellipse(n(half), b, c)))),
         lambda: z3.Exists([Bv, Cv], z3.And(Bv > half, zellipse(half, Bv, Cv))), True),
        (E(b, E(c, And(pool.gt(b, n(1)), ellipse(n(half), b, c)))),
         lambda: z3.Exists([Bv, Cv], z3.And(Bv > 1, zellipse(half, Bv, Cv))), False),
        (E(a, E(b, E(c, And(And(pool.gt(a, n(0)), pool.gt(b, n(0))), ellipse(a, b, c))))),
         lambda: z3.Exists([Av, Bv, Cv], z3.And(Av > 0, Bv > 0, zellipse(Av, Bv, Cv))), True),
        (A(x, E(y, E(z, And(pool.pred_eq(x**2 + y**2 + z**2, n(1)), pool.pred_eq(x * y * z, n(0)))))),
         lambda: z3.ForAll([X], z3.Exists([Y, Z], z3.And(X**2 + Y**2 + Z**2 == 1, X * Y * Z == 0))), False),
        (A(x, A(y, E(z, pool.pred_eq(z**2 + x * z + y, n(0))))),
         lambda: z3.ForAll([X, Y], z3.Exists([Z], Z**2 + X * Z + Y == 0)), False),
        (A(x, E(y, A(z, pool.ge(z**2 + x * z + y, n(0))))),
         lambda: z3.ForAll([X], z3.Exists([Y], z3.ForAll([Z], Z**2 + X * Z + Y >= 0))), True),
        (dh(E), lambda: z3.Exists([Dv], z3.Exists([Cv], z3.ForAll([Bv, Av], z3.Implies(
            z3.Or(z3.And(Av == Dv, Bv == Cv), z3.And(Av == Cv, Bv == 1)), Av**2 == Bv)))), True),
        (dh(A), lambda: z3.ForAll([Dv], z3.Exists([Cv], z3.ForAll([Bv, Av], z3.Implies(
            z3.Or(z3.And(Av == Dv, Bv == Cv), z3.And(Av == Cv, Bv == 1)), Av**2 == Bv)))), False),
        (A(x, A(y, A(z, imp(And(And(pool.ge(x, n(0)), pool.ge(y, n(0))), pool.ge(z, n(0))),
                            pool.ge(x**3 + y**3 + z**3 - 3 * x * y * z, n(0)))))),
         lambda: z3.ForAll([X, Y, Z], z3.Implies(z3.And(X >= 0, Y >= 0, Z >= 0), X**3 + Y**3 + Z**3 - 3 * X * Y * Z >= 0)),
         True),
    ]
    return [(ours, theirs() if z3 else None, expected) for ours, theirs, expected in rows]


def random_pairs(seed, count, nvars, degree, max_atoms, max_terms):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        s = random_sentence(rng, nvars, degree, max_atoms, max_terms)
        out.append((build(s, ours_ring()), build(s, z3_ring()) if z3 else None, None))
    return out


if __name__ == "__main__":
    run("classic collection, 16 sentences", classics())
    run("random 2-variable sentences, 500", random_pairs(2026, 500, 2, 3, 2, 5))
    run("random 3-variable sentences, 200", random_pairs(2027, 200, 3, 2, 3, 4))
    run("random 3-variable sentences of degree 3, 100", random_pairs(2028, 100, 3, 3, 3, 5))
