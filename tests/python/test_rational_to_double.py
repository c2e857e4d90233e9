"""Exact rationals evaluate to the nearest double, whether their parts fit in 53 bits (one
division) or not (rounded once at higher precision); Python's int / int is the reference, being
correctly rounded too."""
import random

import quorvane as q


def test_rationals_round_to_the_nearest_double():
    rng = random.Random(7)
    pool = q.ExprPool()
    x = pool.symbol("x")
    checked = 0
    for bits in (8, 30, 52, 53, 54, 70, 200):
        for _ in range(60):
            num = rng.getrandbits(bits) * rng.choice((1, -1))
            den = rng.getrandbits(bits) or 1
            r = pool.rational(num, den)
            # r·x at x = 1 is r's double times 1: the conversion alone decides it.
            assert q.eval_expr(r * x, {x: 1.0}) == num / den, (num, den)
            checked += 1
    assert checked == 420
