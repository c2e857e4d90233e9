"""The work a call does follows its expression: counted in budget steps and rewrite steps, never in time."""
import math
import random
import time

import mpmath
import pytest

import quorvane as q

ENGINES = {
    "diff": lambda e, x: q.diff(e, x).value,
    "diff_forward": lambda e, x: q.diff_forward(e, x).value,
    "grad": lambda e, x: q.grad(e, [x])[0],
}


def under_steps(limit, call):
    q.push_budget(max_steps=limit)
    try:
        return call()
    finally:
        q.pop_budget()


def random_tree(pool, syms, rng, size):
    """A random expression of about `size` nodes over sin, cos, exp and log, shared subtrees included."""
    if size <= 1:
        return rng.choice(syms) if rng.random() < 0.8 else pool.integer(rng.choice([2, 3, 5]))
    kind = rng.random()
    if kind < 0.15:
        return getattr(q, rng.choice(["sin", "cos", "exp", "log"]))(random_tree(pool, syms, rng, size - 1))
    if kind < 0.25:
        return random_tree(pool, syms, rng, size - 1) ** rng.randint(2, 3)
    parts = [random_tree(pool, syms, rng, max(1, (size - 1) // 3)) for _ in range(3)]
    return pool.add(parts) if kind < 0.65 else pool.mul(parts)


# An argument whose value plainly changes with the variable is not simplified to see whether it is
# constant after all: exp(sin(E²)) for E a product of eight trinomials cost 36 simplifier runs (the
# trigonometric normal form of E² among them), a random tree of 1500 nodes 3612.
@pytest.mark.parametrize("engine", ENGINES)
def test_a_plainly_moving_argument_is_not_simplified(pool, engine):
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    factors = [a + b * (k + 1) + c ** (k + 2) for k in range(8)]
    e = q.exp(q.sin(pool.mul(factors) ** 2))
    d = under_steps(4, lambda: ENGINES[engine](e, a))
    at = {"a": 0.11, "b": 0.07, "c": 0.13}

    def f(t):
        prod = mpmath.mpf(1)
        for k in range(8):
            prod *= t + at["b"] * (k + 1) + at["c"] ** (k + 2)
        return mpmath.exp(mpmath.sin(prod ** 2))

    got = q.evaluate(d, {a: at["a"], b: at["b"], c: at["c"]}).value
    assert got == pytest.approx(float(mpmath.diff(f, at["a"])), rel=1e-9)


def test_a_random_tree_differentiates_in_few_simplifier_runs(pool):
    syms = [pool.symbol(f"x{i}") for i in range(8)]
    e = random_tree(pool, syms, random.Random(5), 1500)
    under_steps(200, lambda: q.diff(e, syms[0]))


# Each row: a sum of n pairs name(x)²·mₖ that the Pythagorean identity reduces, and the sum it leaves.
# Every pair is found by its key in one rewrite: one rewrite per pair, each trying every pair of terms,
# took the cube of the terms.
def plain_pairs(pool, x, y, n):
    ms = [y ** (k + 1) for k in range(n)]
    return pool.add([f(x) ** 2 * m for m in ms for f in (q.sin, q.cos)]), pool.add(ms)


def multi_angle_pairs(pool, x, y, n):
    # Two squares in every term: only the rule that reads each square's argument pairs them.
    ms = [y ** (k + 1) * q.sin(y + 1) ** 2 for k in range(n)]
    return pool.add([f(x) ** 2 * m for m in ms for f in (q.sin, q.cos)]), pool.add(ms)


@pytest.mark.parametrize("shape", [plain_pairs, multi_angle_pairs])
def test_pythagorean_pairs_meet_in_one_rewrite(pool, x, y, shape):
    e, want = shape(pool, x, y, 400)
    r = q.simplify_trig_normal_form(e)
    assert q.simplify(r.value - want).value == pool.integer(0)
    pythagorean = [s for s in r.steps if s["rule"] in ("sin_sq_plus_cos_sq", "pythagorean_multi_angle")]
    assert 1 <= len(pythagorean) <= 2, len(pythagorean)


def test_a_pair_of_squares_cancels_inside_a_larger_sum(pool, x, y):
    """sin²x·y + cos²x·y + sin²x: one pair and a lone square, which stays."""
    r = q.simplify_trig_normal_form(q.sin(x) ** 2 * y + q.cos(x) ** 2 * y + q.sin(x) ** 2 + y ** 3)
    assert q.simplify(r.value - (y + q.sin(x) ** 2 + y ** 3)).value == pool.integer(0)
    assert math.isclose(q.evaluate(r.value, {x: 0.3, y: 0.7}).value, 0.7 + math.sin(0.3) ** 2 + 0.343)


def cpu_seconds_of(call, batch=100, repeat=5):
    """The least CPU time of the calling thread over `repeat` batches of `batch` calls."""
    best = math.inf
    for _ in range(repeat):
        start = time.thread_time()
        for _ in range(batch):
            call()
        best = min(best, time.thread_time() - start)
    return best


def cost_cases(pool):
    x = pool.symbol("x")
    vs = [pool.symbol(f"v{i}") for i in range(20)]
    f = pool.add([q.sin(vs[i]) * vs[(i + 1) % 20] ** 2 + q.exp(vs[i] * vs[(i + 1) % 20]) for i in range(20)])
    return {
        "simplify": lambda: q.simplify(q.sin(x) ** 2 + q.cos(x) ** 2),
        "diff": lambda: q.diff(x ** 3 + x, x),
        "grad": lambda: q.grad(f, vs),
    }


@pytest.fixture(scope="module")
def crowded_pool():
    """A pool holding 300,000 nodes that the calls never read."""
    pool = q.ExprPool()
    junk = [pool.symbol(f"j{i}") for i in range(1000)]
    keep = [pool.add([junk[(7 * i + k) % 1000] * (i + k + 2) for k in range(500)]) for i in range(600)]
    return pool, keep


# The memos that the simplifier and the differentiator ask at every node were arrays as long as the
# largest node id, cleared at every call: in this pool simplify(sin²x + cos²x) took about 85 times as
# long as in a fresh one, diff(x³ + x) 40 times, a gradient 17 times. Now each call pays for its own
# nodes; the bound is loose, for a loaded machine.
@pytest.mark.parametrize("name", ["simplify", "diff", "grad"])
def test_a_call_costs_the_same_in_a_crowded_pool(crowded_pool, name):
    fresh = cost_cases(q.ExprPool())[name]
    crowded = cost_cases(crowded_pool[0])[name]
    assert cpu_seconds_of(crowded) < 8 * cpu_seconds_of(fresh)


# An arctangent whose quotient has no denominator in x, atan((2x + 1)/√3), cannot jump: it is not
# sampled along the line (about 1500 points and five angle forms), which took 85% of the integral.
# The integral of a product of linear factors, all logarithms, is the yardstick.
def test_an_arctangent_without_a_pole_is_not_sampled(pool, x):
    one = pool.integer(1)
    arctangent, logs = one / (x ** 2 + x + 1), one / ((x + 1) * (x + 2) * (x + 3))
    assert "atan" in str(q.integrate(arctangent, x).value)
    assert cpu_seconds_of(lambda: q.integrate(arctangent, x), batch=20) < \
        3 * cpu_seconds_of(lambda: q.integrate(logs, x), batch=20)
