"""Antidifferentiation oracle for integrate: F random over exp, log, polynomials
and rational functions (nested up to three levels), f = F′; integrate(f) must
answer (its derivative is checked at random points) or decline — a proof of
non-elementarity (E-INT-004) for f is a bug.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/risch_oracle_python.py [count]
Prints the counts of answers, declines by code, and any false proof.
"""
import cmath
import collections
import random
import sys

import quorvane as q


def random_expr(rng, x, depth=0):
    def poly(deg):
        return sum(rng.randint(-3, 3) * x ** k for k in range(deg + 1)) + rng.choice([1, 2])

    kind = rng.randrange(7 if depth < 2 else 2)
    if kind == 0:
        return poly(rng.randint(0, 3))
    if kind == 1:
        return poly(rng.randint(0, 2)) / (x + rng.randint(-2, 3)) ** rng.randint(1, 2)
    if kind == 2:
        return q.exp(rng.choice([x, 2 * x, -x, x ** 2, x / 2]) + (random_expr(rng, x, depth + 1) if rng.random() < 0.3 else 0))
    if kind == 3:
        return q.log(rng.choice([x, x + 1, x ** 2 + 1, 2 * x + 3]) * (random_expr(rng, x, depth + 1) if rng.random() < 0.2 else 1))
    if kind == 4:
        return random_expr(rng, x, depth + 1) * random_expr(rng, x, depth + 1)
    if kind == 5:
        return q.exp(random_expr(rng, x, depth + 1))
    return q.log(q.exp(x) + rng.randint(1, 3)) if rng.random() < 0.5 else q.log(q.log(x + 3))


def derivative_matches(F, f, x):
    """True or False at two or more points where both sides evaluate; None when fewer do."""
    rng = random.Random(7)
    agreeing = 0
    for _ in range(12):
        t = rng.uniform(0.3, 4.0)
        d = q.evaluate(q.diff(F, x).value, {x: t}, mode="complex")
        v = q.evaluate(f, {x: t}, mode="complex")
        if d.status != "ok" or v.status != "ok":
            continue
        a, b = complex(d.value), complex(v.value)
        if not (cmath.isfinite(a) and cmath.isfinite(b)):
            continue
        if abs(a - b) > 1e-7 * (1 + abs(b)):
            return False
        agreeing += 1
    return True if agreeing >= 2 else None


def run_oracle(count, x, build, matches, budget_ms=2000, label=""):
    """integrate(F') in x for `count` F from build(rng) -> (F, data); matches(answer, f, data) is True, False or
    None (too few points to tell). Prints the counts of answers and declines by code, false proofs and
    answers whose derivative disagrees; returns the counts."""
    rng = random.Random(20261215)
    counts = collections.Counter()
    false_proofs, wrong = [], []
    for _ in range(count):
        F, data = build(rng)
        f = q.diff(F, x).value
        q.push_budget(wall_ms=budget_ms)
        try:
            r = q.integrate(f, x)
        except q.IntegrationError as e:
            counts[e.code] += 1
            if e.code == "E-INT-004":
                false_proofs.append(str(F))
            continue
        except Exception as e:  # a budget stop or another coded refusal
            counts[getattr(e, "code", type(e).__name__)] += 1
            continue
        finally:
            q.pop_budget()
        match = matches(r.value, f, data)
        if match is False:
            wrong.append(str(F))
            continue
        counts["answered" if match else "answered, too few finite points to check here"] += 1
    print(f"{label}{count} random F, integrate(F'):", dict(counts))
    print("false proofs of non-elementarity:", len(false_proofs), false_proofs[:5])
    print("answers whose derivative disagrees:", len(wrong), wrong[:5])
    return counts


def main(count):
    pool = q.ExprPool()
    x = pool.symbol("x", domain="positive")
    run_oracle(count, x, lambda rng: (random_expr(rng, x) + random_expr(rng, x), None),
               lambda F, f, data: derivative_matches(F, f, x))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
