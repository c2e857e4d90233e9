"""The simplification functions: identities, soundness at random points,
depth refusals, the parallel variants and the context post-processing."""
import inspect
import math
import subprocess
import sys
import threading
import time
from fractions import Fraction

import mpmath
import pytest
from hypothesis import HealthCheck, assume, example, given, settings, strategies as st

import quorvane as q
from quorvane import quorvane as native


def syms(pool, names="xyz"):
    return [pool.symbol(n) for n in names]


def rules_of(r):
    return [s["rule"] for s in r.steps]


# --- identities ------------------------------------------------------------

IDENTITIES = [
    # function, input, expected value, rule names of the steps
    ("simplify", lambda x, y, i: x + x, lambda x, y, i: x * 2, ["collect_add_terms"]),
    ("simplify", lambda x, y, i: x * 0 + y, lambda x, y, i: y, ["mul_zero", "add_zero"]),
    ("simplify", lambda x, y, i: x - x, lambda x, y, i: i(0), ["collect_add_terms"]),
    ("simplify", lambda x, y, i: i(2) + i(3) * i(4), lambda x, y, i: i(14), ["const_fold", "const_fold"]),
    ("simplify", lambda x, y, i: x ** 0, lambda x, y, i: i(1), ["pow_zero"]),
    ("collect_like_terms", lambda x, y, i: 2 * x + 3 * x, lambda x, y, i: x * 5, ["collect_add_terms"]),
    ("simplify_expanded", lambda x, y, i: (x + y) ** 2, lambda x, y, i: x ** 2 + x * y * 2 + y ** 2, None),
    ("simplify_trig", lambda x, y, i: q.sin(x) ** 2 + q.cos(x) ** 2, lambda x, y, i: i(1), ["sin_sq_plus_cos_sq"]),
    ("simplify_trig", lambda x, y, i: q.cos(-x), lambda x, y, i: q.cos(x), ["cos_neg"]),
    ("simplify_trig_normal_form", lambda x, y, i: (q.cos(x) + q.sin(x)) ** 2 - 2 * q.sin(x) * q.cos(x),
     lambda x, y, i: i(1), None),
    ("simplify_log_exp", lambda x, y, i: q.log(q.exp(x)), lambda x, y, i: x, ["log_of_exp"]),
    ("simplify_log_exp", lambda x, y, i: q.exp(x) * q.exp(y), lambda x, y, i: q.exp(x + y), ["product_of_exps"]),
    # Without a positivity fact the branch-cut identity must not fire.
    ("simplify_log_exp", lambda x, y, i: q.exp(q.log(x)), lambda x, y, i: q.exp(q.log(x)), []),
]


@pytest.mark.parametrize("fn,make,expected,rules", IDENTITIES)
def test_identities(pool, fn, make, expected, rules):
    x, y = syms(pool, "xy")
    r = getattr(q, fn)(make(x, y, pool.integer))
    assert r.value == expected(x, y, pool.integer)
    if rules is not None:
        assert rules_of(r) == rules


def random_power_of_sum(rng, pool, sympy):
    """One random (t1 + ... + tk)^n, built in both systems: terms are rational multiples
    of products of symbols, sin and sqrt calls, or sums of those."""
    names = "xyz"
    ours = {n: pool.symbol(n) for n in names}
    ref = {n: sympy.Symbol(n) for n in names}

    def term():
        a, b = rng.choice(names), rng.choice(names)
        kind = rng.randrange(5)
        c = Fraction(rng.choice([1, 1, 2, -3]), rng.choice([1, 1, 2]))
        if kind == 0:
            return pool.integer(c.numerator) / c.denominator, sympy.Rational(c.numerator, c.denominator)
        if kind == 1:
            return c * ours[a], c * ref[a]
        if kind == 2:
            return c * ours[a] * ours[b], c * ref[a] * ref[b]
        if kind == 3:
            return c * q.sin(ours[a]), c * sympy.sin(ref[a])
        return q.sqrt(ours[a]) + ours[b], sympy.sqrt(ref[a]) + ref[b]

    parts = [term() for _ in range(rng.randint(2, 4))]
    n = rng.randint(2, 6)
    return pool.add([o for o, _ in parts]) ** pool.integer(n), sympy.Add(*[r for _, r in parts]) ** n, ref


@pytest.mark.parametrize("seed", range(6))
def test_expanded_powers_of_sums_agree_with_sympy(pool, seed):
    # The expansion of a power of a sum (weights of the multinomial theorem)
    # against SymPy's expand, by the difference of the two expansions.
    sympy = pytest.importorskip("sympy")
    rng = __import__("random").Random(seed)
    for _ in range(8):
        ours, ref, syms_ = random_power_of_sum(rng, pool, sympy)
        r = q.simplify_expanded(ours)
        if "expand_pow_limit_reached" in rules_of(r):
            continue
        got = sympy.sympify(str(r.value).replace("^", "**"), locals=syms_)
        assert sympy.expand(got - ref) == 0, (str(ours), str(r.value))


# Exact constants and powers of radicals: input, its folded form. Each pair must also agree in value (complex, so
# the principal branches are compared too).
EXACT_FOLDS = [
    (lambda x, p: p.rational(1, 2) ** 2, lambda x, p: p.rational(1, 4)),
    (lambda x, p: p.rational(2, 3) ** -2, lambda x, p: p.rational(9, 4)),
    (lambda x, p: q.sqrt(p.integer(2)) ** 2, lambda x, p: p.integer(2)),
    (lambda x, p: q.sqrt(p.integer(2)) ** -4, lambda x, p: p.rational(1, 4)),
    (lambda x, p: q.sqrt(p.integer(2)) ** 3, lambda x, p: 2 * q.sqrt(p.integer(2))),
    (lambda x, p: q.sqrt(p.integer(8)), lambda x, p: 2 * q.sqrt(p.integer(2))),
    (lambda x, p: q.sqrt(p.rational(49, 25)), lambda x, p: p.rational(7, 5)),
    (lambda x, p: q.sqrt(p.rational(5269, 3600)) ** -2, lambda x, p: p.rational(3600, 5269)),
    (lambda x, p: q.sqrt(p.integer(0)), lambda x, p: p.integer(0)),
    (lambda x, p: p.integer(8) ** Fraction(1, 3), lambda x, p: p.integer(2)),
    (lambda x, p: p.integer(-8) ** Fraction(1, 3), lambda x, p: 2 * p.integer(-1) ** Fraction(1, 3)),
    (lambda x, p: (x ** Fraction(1, 2)) ** 2, lambda x, p: x),
    (lambda x, p: (x ** Fraction(1, 3)) ** 6, lambda x, p: x ** 2),
    (lambda x, p: q.sqrt(x) ** -4, lambda x, p: x ** -2),
    (lambda x, p: (x * p.rational(1, 2)) ** 2, lambda x, p: x ** 2 * p.rational(1, 4)),
]


@pytest.mark.parametrize("make,folded", EXACT_FOLDS)
def test_exact_constants_and_powers_of_radicals_fold(pool, make, folded):
    x = pool.symbol("x")
    e = make(x, pool)
    assert q.simplify(e).value == folded(x, pool), str(e)
    for at in (0.7, -1.3):
        want = q.evaluate(e, {x: at}, mode="complex").value
        assert q.evaluate(folded(x, pool), {x: at}, mode="complex").value == pytest.approx(want, rel=1e-12)


def test_construction_does_not_fold_and_non_identities_stay(pool):
    x = pool.symbol("x")
    assert [str(e) for e in (pool.rational(1, 2) ** 2, q.sqrt(pool.integer(8)), (x ** Fraction(1, 2)) ** 2)] == \
        ["(1/2)^2", "sqrt(8)", "(x^(1/2))^2"]
    # |x| and a radicand with no square factor are left alone.
    for e in ((x ** 2) ** Fraction(1, 2), q.sqrt(pool.rational(1, 2)), pool.integer(2) ** Fraction(1, 2)):
        assert q.simplify(e).value == e


# max and min of real constants: the call, the argument it folds to (None: it stays). r lies 1.7·10^-21 below √2,
# where doubles are equal; 22/7 lies above π.
EXTREMA = [
    (lambda x, p, r: q.max(p.integer(1), p.integer(2)), lambda x, p, r: p.integer(2)),
    (lambda x, p, r: q.min(p.integer(1), p.integer(2)), lambda x, p, r: p.integer(1)),
    (lambda x, p, r: q.max(p.integer(1), q.sqrt(p.integer(3))), lambda x, p, r: q.sqrt(p.integer(3))),
    (lambda x, p, r: q.max(q.sqrt(p.integer(2)), r), lambda x, p, r: q.sqrt(p.integer(2))),
    (lambda x, p, r: q.min(q.sqrt(p.integer(2)), r), lambda x, p, r: r),
    (lambda x, p, r: q.max(p.symbol("pi", "positive"), p.rational(22, 7)), lambda x, p, r: p.rational(22, 7)),
    (lambda x, p, r: q.min(p.symbol("pi", "positive"), p.rational(22, 7)), lambda x, p, r: p.symbol("pi", "positive")),
    (lambda x, p, r: q.min(p.integer(2), q.max(p.integer(1), q.sqrt(p.integer(3)))), lambda x, p, r: q.sqrt(p.integer(3))),
    (lambda x, p, r: q.max(x, x), lambda x, p, r: x),
    # atan2 in each half-plane and on the axis, ordered against a rational 0.02 or less away.
    (lambda x, p, r: q.max(q.atan2(p.integer(1), q.sqrt(p.integer(3))), p.rational(1, 2)),
     lambda x, p, r: q.atan2(p.integer(1), q.sqrt(p.integer(3)))),
    (lambda x, p, r: q.max(q.atan2(p.integer(1), -q.sqrt(p.integer(3))), p.rational(13, 5)),
     lambda x, p, r: q.atan2(p.integer(1), -q.sqrt(p.integer(3)))),
    (lambda x, p, r: q.min(q.atan2(p.integer(-1), -q.sqrt(p.integer(3))), p.rational(-13, 5)),
     lambda x, p, r: q.atan2(p.integer(-1), -q.sqrt(p.integer(3)))),
    (lambda x, p, r: q.min(q.atan2(p.integer(-1), p.integer(0)), p.rational(-3, 2)),
     lambda x, p, r: q.atan2(p.integer(-1), p.integer(0))),
    (lambda x, p, r: q.max(q.atan2(p.integer(0), p.integer(-1)), p.rational(314, 100)),
     lambda x, p, r: q.atan2(p.integer(0), p.integer(-1))),
    # Equal values the balls cannot order: the exact zero test settles them.
    (lambda x, p, r: q.max(q.sqrt(3 + 2 * q.sqrt(p.integer(2))), 1 + q.sqrt(p.integer(2))),
     lambda x, p, r: q.sqrt(3 + 2 * q.sqrt(p.integer(2)))),
    # A parameter, a complex constant, a value without a real number, an order no decision reaches.
    (lambda x, p, r: q.max(x, p.integer(1)), None),
    (lambda x, p, r: q.max(p.imaginary_unit(), p.integer(2)), None),
    (lambda x, p, r: q.max(q.log(p.integer(-1)), p.integer(2)), None),
    (lambda x, p, r: q.min(q.atan2(p.integer(1), q.sqrt(p.integer(3))), p.symbol("pi", "positive") / 6), None),
]


@pytest.mark.parametrize("make,folded", EXTREMA)
def test_max_and_min_of_constants_fold_only_where_the_order_is_proven(pool, make, folded):
    x, r = pool.symbol("x"), pool.rational(14142135623730950488, 10 ** 19)
    e = make(x, pool, r)
    got = q.simplify(e).value
    if folded is None:
        assert str(got).startswith(("max(", "min(")), str(got)
    else:
        assert got == q.simplify(folded(x, pool, r)).value, str(e)


def test_zero_times_the_inverse_of_a_vanishing_root_keeps_no_value(pool):
    """0·√0⁻¹ has no value: the root folds to 0 first, so no rule cancels against a divisor that is 0."""
    x, i = pool.symbol("x"), pool.integer
    for e in (i(0) * q.sqrt(i(0)) ** -1, i(0) * q.sqrt(x * 0) ** -1, i(0) * (i(0) ** Fraction(1, 3)) ** -1):
        assert q.simplify(e).value != i(0), str(e)


@pytest.mark.parametrize("fn", ["simplify_expanded", "simplify_trig_normal_form"])
def test_a_deep_horner_chain_expands_with_work_linear_in_each_level(pool, fn):
    # Each level multiplies the sum below by x; merging x^k·x into x^(k+1) as
    # the products are built keeps a level's work linear in its terms (left to
    # later passes, the factor lists grew by one per level: minutes at this depth).
    x, n = pool.symbol("x"), 3000
    h, value = pool.integer(1), 1
    for i in range(n):
        h = h * x + (i % 7 + 1)
        value = value * 2 + (i % 7 + 1)
    # Seconds of work; measured in the thread's CPU time, which a loaded machine
    # does not inflate. The wall budget only ends a run that went quadratic.
    q.push_budget(wall_ms=600000)
    start = time.thread_time()
    try:
        r = getattr(q, fn)(h)
    finally:
        q.pop_budget()
    assert time.thread_time() - start < 60
    kind, terms = r.value.node()
    assert kind == "add" and len(terms) == n + 1
    assert all(t.node()[0] in ("integer", "symbol", "pow", "mul") and "+" not in str(t) for t in terms)
    assert q.evaluate(r.value, {x: 2}, mode="exact").value == value
    assert len(r.steps) < 2 * n


def test_noncommutative_rule_sets(pool):
    sx, sy = (pool.symbol(n, commutative=False) for n in ("sx", "sy"))
    r = q.simplify_pauli(sx * sy)
    assert str(r.value) == "(ImagUnit * sz)" and rules_of(r) == ["pauli_algebra"]
    e1, e2 = (pool.symbol(n, commutative=False) for n in ("cliff_e1", "cliff_e2"))
    assert str(q.simplify_clifford_orthogonal(e1 * e2).value) == "(-1 * cliff_e2 * cliff_e1)"


def test_positive_symbol_authorises_branch_cut_rewrites(pool):
    p = pool.symbol("p", q.Domain.Positive)
    r = q.simplify_log_exp(q.exp(q.log(p)))
    assert r.value == p
    assert r.steps[0]["rule"] == "exp_of_log" and r.steps[0]["side_conditions"] == ["p > 0"]


def test_collect_like_terms_is_simplify(pool):
    x, y, z = syms(pool)
    e = x * y + 3 * x * y - z * 0 + (x + y) * (x + 2)
    a, b = q.simplify(e), q.collect_like_terms(e)
    assert a.value == b.value and a.steps == b.steps


# --- soundness at random real points ----------------------------------------

class Undefined(Exception):
    pass


FUNCS = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp, "log": mpmath.log,
         "sqrt": mpmath.sqrt, "abs": abs, "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh}


def evaluate(e, env):
    """The value of `e` at `env` and the largest magnitude met on the way (for the tolerance).
    Evaluated at 40 digits: an expanded power near its root cancels far more than
    double precision keeps, and the comparison is about the simplifiers, not floats."""
    scale = [1.0]

    def walk(e):
        node = e.node()
        kind = node[0]
        try:
            if kind == "symbol":
                v = mpmath.mpf(env[node[1]])
            elif kind == "integer":
                v = mpmath.mpf(int(node[1]))
            elif kind == "rational":
                v = mpmath.mpf(int(node[1])) / int(node[2])
            elif kind == "add":
                v = mpmath.fsum(walk(c) for c in node[1])
            elif kind == "mul":
                v = mpmath.mpf(1)
                for c in node[1]:
                    v *= walk(c)
            elif kind == "pow":
                v = walk(node[1]) ** walk(node[2])
            elif kind == "func" and node[1] in FUNCS and len(node[2]) == 1:
                v = FUNCS[node[1]](walk(node[2][0]))
            else:
                raise Undefined(kind)
        except (ValueError, ZeroDivisionError, OverflowError, KeyError) as exc:
            raise Undefined(str(exc))
        if not isinstance(v, mpmath.mpf) or not mpmath.isfinite(v) or abs(v) > 1e300:
            raise Undefined("not a finite real")
        scale[0] = max(scale[0], float(abs(v)))
        return v

    with mpmath.workdps(40):
        value = walk(e)
    return float(value), scale[0]


def build(tree, pool, leaves):
    """An expression from a nested tuple drawn by `trees`."""
    op = tree[0]
    if op == "sym":
        return leaves[tree[1]]
    if op == "num":
        return pool.rational(tree[1], tree[2]) if tree[2] != 1 else pool.integer(tree[1])
    if op == "pow":
        return build(tree[1], pool, leaves) ** pool.integer(tree[2][1])
    args = [build(t, pool, leaves) for t in tree[1:]]
    if op == "add":
        return args[0] + args[1]
    if op == "sub":
        return args[0] - args[1]
    if op == "mul":
        return args[0] * args[1]
    if op == "div":
        return args[0] * args[1] ** pool.integer(-1)  # "/" refuses a literal zero divisor
    return getattr(q, op)(args[0])


leaf = st.one_of(
    st.tuples(st.just("sym"), st.sampled_from("xyzp")),
    st.tuples(st.just("num"), st.integers(-4, 4), st.sampled_from([1, 1, 2, 3])),
)


def extend(children):
    return st.one_of(
        st.tuples(st.sampled_from(["add", "sub", "mul", "div"]), children, children),
        st.tuples(st.just("pow"), children, st.tuples(st.just("num"), st.integers(-2, 3))),
        st.tuples(st.sampled_from(["sin", "cos", "exp", "log", "sqrt"]), children),
    )


trees = st.recursive(leaf, extend, max_leaves=12)
# p is declared positive, so conditional rewrites (the assumption pass) are exercised too.
points = st.lists(st.tuples(*[st.floats(-2.5, 2.5, allow_nan=False)] * 3, st.floats(0.01, 2.5)),
                  min_size=4, max_size=4)
SIMPLIFIERS = ["simplify", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form", "simplify_log_exp",
               "collect_like_terms", "simplify_par", "simplify_redex", "simplify_auto", "simplify_egraph"]


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tree=trees, pts=points)
def test_simplifiers_keep_the_value(tree, pts):
    pool = q.ExprPool()
    leaves = dict(zip("xyz", syms(pool)), p=pool.symbol("p", q.Domain.Positive))
    e = build(tree, pool, leaves)
    results = {fn: getattr(native, fn)(e).value for fn in SIMPLIFIERS}
    # Under the fact x > 0 the results need only agree where x > 0.
    ctx = q.Assumptions(pool)
    ctx.refine(pool.gt(leaves["x"], pool.integer(0)))
    conditional = {"Assumptions.simplify": ctx.simplify(e).value,
                   "simplify_log_exp under x > 0": native.simplify_log_exp(e, ctx).value}
    compared = 0
    for px, py, pz, pp in pts:
        env = {"x": px, "y": py, "z": pz, "p": pp}
        try:
            before, scale = evaluate(e, env)
        except Undefined:
            continue
        for fn, value in list(results.items()) + (list(conditional.items()) if px > 0 else []):
            try:
                after, _ = evaluate(value, env)
            except Undefined:
                continue
            assert math.isclose(before, after, rel_tol=1e-7, abs_tol=1e-7 * scale), (fn, str(e), str(value), env)
            compared += 1
    assume(compared > 0)


# --- parallel simplifiers ----------------------------------------------------

def wide_and_deep(pool, n=40):
    x, y, z = syms(pool)
    terms = []
    for k in range(n):
        t = x * (k % 5) + y * k + z * 0 + (x + y) ** (k % 3)
        for _ in range(k % 7):
            t = q.sin(t + 0 + x - x)
        terms.append(t)
    e = terms[0]
    for t in terms[1:]:
        e = e + t
    return e


def test_parallel_results_match_simplify_and_redex_log_is_deterministic(pool):
    e = wide_and_deep(pool)
    first = q.simplify_redex(e)
    for _ in range(5):
        again = q.simplify_redex(e)
        assert again.steps == first.steps and again.derivation == first.derivation
    seq = q.simplify(e)
    assert first.value == seq.value
    assert q.simplify_par(e).value == seq.value
    assert q.simplify_auto(e).value == seq.value


# Run in fresh interpreters: each builds 100 random expressions, each in a
# fresh pool, so every node a parallel run needs is created by its workers.
_PARALLEL_RUN = r"""
import json, os, random, sys
if os.environ.get("ONE_CPU"):  # before the worker pool starts: it sizes itself from the affinity
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
import quorvane as q

def tree(rng, budget):
    if budget <= 1:
        return ("sym", rng.choice("xyzw")) if rng.random() < 0.7 else ("int", rng.choice([-2, -1, 1, 2, 3]))
    k = rng.random()
    if k < 0.12:
        return (rng.choice(["sin", "cos", "exp"]), tree(rng, budget - 1))
    if k < 0.22:
        return ("pow", tree(rng, budget - 1), rng.randint(2, 3))
    parts = rng.randint(2, 6)
    cuts = sorted(rng.randint(0, budget - 1) for _ in range(parts - 1))
    sizes = [b - a for a, b in zip([0] + cuts, cuts + [budget - 1])]
    return ("add" if k < 0.65 else "mul",) + tuple(tree(rng, max(1, s)) for s in sizes)

def build(pool, t):
    op = t[0]
    if op == "sym": return pool.symbol(t[1])
    if op == "int": return pool.integer(t[1])
    if op == "pow": return build(pool, t[1]) ** pool.integer(t[2])
    if op in ("add", "mul"): return getattr(pool, op)([build(pool, c) for c in t[1:]])
    return getattr(q, op)(build(pool, t[1]))

rng = random.Random(5)
out = []
for _ in range(100):
    t = tree(rng, rng.randint(30, 300))
    row = []
    for name in sys.argv[1:]:
        pool = q.ExprPool()
        e = build(pool, t)
        r = getattr(q, name)(e)
        # The sequential result in the same pool: the same node when the two
        # differ in nothing but the order their nodes were created in.
        row.append([str(r.value), r.derivation, q.simplify(e).value == r.value])
    out.append(row)
print(json.dumps(out))
"""


def test_parallel_runs_agree_across_processes():
    import json, os, subprocess, sys
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}
    # simplify_auto is left out: its choice of engine depends on the CPU count.
    names = ["simplify_par", "simplify_redex"]
    procs = [subprocess.Popen([sys.executable, "-c", _PARALLEL_RUN, *names], stdout=subprocess.PIPE,
                              env={**env, "ONE_CPU": "1"} if k == 0 else env)
             for k in range(3)]
    runs = [json.loads(p.communicate(timeout=600)[0]) for p in procs]
    assert all(p.returncode == 0 for p in procs)
    # Printed values and logs are the same in every process, on one CPU or all.
    assert runs[1] == runs[0] and runs[2] == runs[0]
    # ... and equal simplify's value, up to the order of node creation.
    assert all(same for row in runs[0] for _, _, same in row)


def test_parallel_simplifiers_release_the_interpreter_lock(pool):
    # Several Python threads simplify in one pool at once; each result must
    # equal the sequential one (a held lock would only serialise them).
    exprs = [wide_and_deep(pool, 20 + k) for k in range(4)]
    expected = [q.simplify(e).value for e in exprs]
    got = [None] * len(exprs)

    def work(k):
        fn = (q.simplify_par, q.simplify_redex, q.simplify_auto, q.simplify_par)[k]
        got[k] = fn(exprs[k]).value

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(exprs))]
    for t in threads:
        t.start()
    # The calling thread keeps building and simplifying in the same pool meanwhile.
    extra = wide_and_deep(pool, 30)
    assert q.simplify(extra).value == q.simplify_redex(extra).value
    for t in threads:
        t.join()
    assert got == expected


def test_strategy_names(pool):
    x, y = syms(pool, "xy")
    for e in (x, x + y, wide_and_deep(pool, 10)):
        assert q.simplify_strategy(e) in ("level_scheduled", "fork_join")


# --- depth, arguments, pools ----------------------------------------------------

def chain(top, n):
    e = top
    for _ in range(n):
        e = q.sin(e)
    return e


ALL_EXPR_FUNCTIONS = ["simplify", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form",
                      "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal", "simplify_par",
                      "simplify_redex", "simplify_auto", "simplify_strategy", "simplify_log_exp"]


@pytest.mark.parametrize("fn", ALL_EXPR_FUNCTIONS)
def test_depth_refusal_only_where_the_assumption_pass_walks(pool, fn):
    real = chain(pool.symbol("x"), 3000)
    positive = chain(pool.symbol("p", q.Domain.Positive), 3000)
    f = getattr(native, fn)
    if fn == "simplify_log_exp":  # refuses every expression past the limit
        with pytest.raises(q.DepthLimitError) as info:
            f(real)
        assert info.value.code == "E-DEPTH-001"
    else:
        f(real)
    with pytest.raises(q.DepthLimitError):
        f(positive)


def test_simplify_with_refuses_deep_inputs_up_front(pool):
    x = pool.symbol("x")
    rule = q.make_rule(q.sin(x), x)
    with pytest.raises(q.DepthLimitError):
        native.simplify_with(chain(x, 40_001), [rule])


_DEEP_UNDER_AN_ADDRESS_LIMIT = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
import quorvane as q
pool = q.ExprPool()
d = pool.symbol("p", q.Domain.Positive)
for i in range(150_000):
    d = q.sin(d) if i % 2 else d + 1
for fn in ("simplify", "simplify_expanded", "simplify_par"):
    try:
        getattr(q, fn)(d)
    except q.DepthLimitError:
        print("refused", flush=True)
"""


def test_deep_refusals_come_before_any_stack_segment():
    # Walking 150,000 levels on stack segments would take about 3 GiB of
    # address space: under that limit only a refusal made first can succeed.
    run = subprocess.run([sys.executable, "-c", _DEEP_UNDER_AN_ADDRESS_LIMIT], capture_output=True, text=True,
                         timeout=120)
    assert run.stdout.split() == ["refused"] * 3, run.stderr[-2000:]


@pytest.mark.parametrize("fn", ALL_EXPR_FUNCTIONS + ["simplify_with", "_derived_result_context_simplify"])
@pytest.mark.parametrize("bad", [None, 1, "x", 2.5, [1]])
def test_non_expr_arguments_are_argument_errors(fn, bad):
    args = (bad, []) if fn == "simplify_with" else (bad,)
    with pytest.raises(TypeError, match=r"argument '(expr|dr)'"):
        getattr(native, fn)(*args)


def test_simplify_log_exp_assumptions_argument(pool):
    x = pool.symbol("x")
    e = q.exp(q.log(x))
    assert q.simplify_log_exp(e, None).value == q.simplify_log_exp(e).value == e
    with pytest.raises(TypeError, match="argument 'assumptions'"):
        q.simplify_log_exp(e, 3)
    # A context of another pool is refused even for a shallow expression.
    with pytest.raises(q.PoolError, match="different ExprPool instances"):
        q.simplify_log_exp(e, q.Assumptions(q.ExprPool()))
    ctx = q.Assumptions(pool)
    ctx.refine(pool.gt(x, pool.integer(0)))
    r = q.simplify_log_exp(e, assumptions=ctx)
    assert r.value == x and r.steps[0]["side_conditions"] == ["x > 0"]


def test_signatures_and_docs():
    assert str(inspect.signature(q.simplify)) == "(expr)"
    assert native.simplify.__doc__ is None
    assert str(inspect.signature(q.simplify_log_exp)) == "(expr, assumptions=None)"
    assert native.simplify_trig.__doc__ == (
        "`quorvane.simplify_trig(expr)` \u2014 simplify with trigonometric identities.")
    assert native.simplify_pauli.__module__ == "quorvane"


# --- context post-processing ------------------------------------------------------

def test_context_simplify_adds_one_marked_step(pool):
    x = pool.symbol("x")
    raw = q.simplify_trig(q.sin(x) ** 2 + q.cos(x) ** 2 + x + x)
    assert raw.value == x + x + 1
    done = q._derived_result_context_simplify(raw)
    assert done.value == x * 2 + 1
    rules = rules_of(done)
    assert rules[:len(raw.steps)] == rules_of(raw)
    marker = done.steps[len(raw.steps)]
    assert marker == {"rule": "context_simplify", "before": str(raw.value), "after": str(done.value),
                      "side_conditions": []}
    assert rules[len(raw.steps) + 1:] == ["collect_add_terms"]
    # Already simplified: a copy without a marker.
    again = q._derived_result_context_simplify(done)
    assert again is not done and again.value == done.value and again.steps == done.steps


def test_context_block_post_processes_results(pool):
    x = pool.symbol("x")
    e = q.sin(x) ** 2 + q.cos(x) ** 2 + x + x
    with q.context(simplify=True):
        inside = q.simplify_trig(e)
    outside = q.simplify_trig(e)
    assert "context_simplify" in rules_of(inside) and "context_simplify" not in rules_of(outside)


# --- whatever Python hands over, the answer is a result or a Python exception ---

FUZZ_POOL = q.ExprPool()
FUZZ_OTHER = q.ExprPool()


def _fuzz_values():
    x, y = FUZZ_POOL.symbol("x"), FUZZ_POOL.symbol("y", q.Domain.Positive)
    a = FUZZ_POOL.symbol("a")
    ctx = q.Assumptions(FUZZ_POOL)
    ctx.refine(FUZZ_POOL.gt(y, FUZZ_POOL.integer(0)))
    return [None, 0, -1, 2 ** 70, 1.5, float("nan"), "x", b"x", [], (), {}, object(), True,
            x, y, x + y, q.sin(x) ** 2, FUZZ_POOL.gt(x, FUZZ_POOL.integer(1)), FUZZ_OTHER.symbol("x"),
            q.make_rule(a, x), q.make_rule(q.sin(a), a), ctx, q.Assumptions(FUZZ_OTHER),
            q.simplify(x + x), [q.make_rule(a, x)], [x], FUZZ_POOL]


FUZZ_VALUES = _fuzz_values()
FUZZ_TARGETS = ["simplify", "simplify_with", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form",
                "simplify_log_exp", "simplify_par", "simplify_redex", "simplify_auto", "simplify_strategy",
                "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal", "match_pattern", "make_rule",
                "_derived_result_context_simplify", "Assumptions", "satisfiable"]
FUZZ_CONTEXT = q.Assumptions(FUZZ_POOL)
FUZZ_CALLS = {name: getattr(native, name) for name in FUZZ_TARGETS}
FUZZ_CALLS.update(refine=FUZZ_CONTEXT.refine, context_simplify=FUZZ_CONTEXT.simplify,
                  is_positive=FUZZ_CONTEXT.is_positive)


@settings(max_examples=400, deadline=None)
@given(target=st.sampled_from(sorted(FUZZ_CALLS)),
       args=st.lists(st.sampled_from(range(len(FUZZ_VALUES))), max_size=3),
       kwargs=st.dictionaries(st.sampled_from(["expr", "rules", "assumptions", "wildcards", "lhs", "rhs", "dr",
                                               "pool", "pattern_expr", "predicate", "formula", "bogus"]),
                              st.sampled_from(range(len(FUZZ_VALUES))), max_size=2))
def test_fuzzed_arguments_never_crash(target, args, kwargs):
    fn = FUZZ_CALLS[target]
    try:
        r = fn(*[FUZZ_VALUES[i] for i in args], **{k: FUZZ_VALUES[i] for k, i in kwargs.items()})
    except (TypeError, q.QuorvaneError):
        return
    assert FUZZ_RESULT_HOLDS.get(target, _derivation)(r), (target, r)


def _derivation(r):
    return isinstance(r, q.DerivedResult) and isinstance(r.value, q.Expr) and isinstance(r.steps, list)


# What an accepted call returns; every other target returns a derivation.
FUZZ_RESULT_HOLDS = {
    "simplify_strategy": lambda r: isinstance(r, str) and r != "",
    "match_pattern": lambda r: isinstance(r, list) and all(
        isinstance(m, dict) and all(isinstance(k, str) and isinstance(v, q.Expr) for k, v in m.items()) for m in r),
    "make_rule": lambda r: isinstance(r, q.RewriteRule),
    "Assumptions": lambda r: isinstance(r, q.Assumptions),
    "satisfiable": lambda r: r is None or isinstance(r, bool) or (
        isinstance(r, dict) and all(isinstance(k, str) and isinstance(v, str) for k, v in r.items())),
    "is_positive": lambda r: r in (True, False, None),
    "refine": lambda r: r is None,
}


# --- indeterminate forms with ∞ ---------------------------------------------

def _ext_finite(v):
    # A finite exact value beside ±∞ or NaN only matters by its sign: float() of a
    # tiny Fraction underflows to 0 and would turn x·∞ into 0·∞.
    return v if isinstance(v, float) else float((v > 0) - (v < 0))


def _ext_add(a, b):
    # Finite values are exact Fractions; ±∞ and NaN are floats.
    if isinstance(a, Fraction) and isinstance(b, Fraction):
        return a + b
    return _ext_finite(a) + _ext_finite(b)


def _ext_mul(a, b):
    if isinstance(a, Fraction) and isinstance(b, Fraction):
        return a * b
    return _ext_finite(a) * _ext_finite(b)


def extended_value(e, env):
    """Exact extended-real value: ∞ − ∞ and 0·∞ are NaN, log 0 is −∞; Undefined for anything else."""
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        return math.inf if node[1] == "\u221e" else env[node[1]]
    if kind == "integer":
        return Fraction(int(node[1]))
    if kind == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if kind in ("add", "mul"):
        v = Fraction(0 if kind == "add" else 1)
        for c in node[1]:
            v = (_ext_add if kind == "add" else _ext_mul)(v, extended_value(c, env))
        return v
    if kind == "func" and node[1] == "log" and len(node[2]) == 1 and extended_value(node[2][0], env) == 0:
        return -math.inf
    if kind == "pow" and node[2].node()[0] == "integer":
        return _ext_pow(extended_value(node[1], env), int(node[2].node()[1]))
    raise Undefined(kind)


def _ext_pow(b, k):
    """b^k for an integer k: NaN stays NaN, ∞^0 is NaN, 0^0 is 1 (the system's convention)."""
    if isinstance(b, Fraction):
        if b == 0 and k < 0:
            raise Undefined("0^-k")
        return b ** k
    if math.isnan(b) or k == 0:
        return math.nan
    if k < 0:
        return Fraction(0)
    return b if b > 0 or k % 2 else -b


inf_leaf = st.one_of(st.just(("inf",)), st.just(("log0",)), st.just(("sym", "x")),
                     st.tuples(st.just("num"), st.integers(-3, 3), st.sampled_from([1, 1, 3])))
inf_trees = st.recursive(
    inf_leaf,
    lambda c: st.one_of(st.tuples(st.sampled_from(["add", "sub", "mul"]), c, c),
                        st.tuples(st.just("pow"), c, st.sampled_from([0, 1, 2, 3, -1]))),
    max_leaves=6)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tree=inf_trees, px=st.floats(-3, 3, allow_nan=False))
@example(tree=("mul", ("mul", ("sym", "x"), ("sym", "x")), ("inf",)), px=2.2e-313)
# 0·∞ has no value: (0·∞)^0 was split into 0^0·∞^0 and read as ∞^0.
@example(tree=("pow", ("mul", ("num", 0, 1), ("inf",)), 0), px=1.0)
@example(tree=("pow", ("mul", ("num", 0, 1), ("inf",)), 2), px=1.0)
@example(tree=("pow", ("pow", ("inf",), -1), 0), px=1.0)
def test_indeterminate_forms_are_never_given_a_value(tree, px):
    pool = q.ExprPool()
    inf = pool.symbol("\u221e")
    leaves = {"x": pool.symbol("x")}

    def make(t):
        if t[0] == "inf":
            return inf
        if t[0] == "log0":
            return q.log(pool.integer(0))
        if t[0] in ("sym", "num"):
            return build(t, pool, leaves)
        if t[0] == "pow":
            return make(t[1]) ** pool.integer(t[2])
        a, b = make(t[1]), make(t[2])
        return a + b if t[0] == "add" else a - b if t[0] == "sub" else a * b

    e = make(tree)
    env = {"x": Fraction(px)}
    try:
        before = extended_value(e, env)
    except Undefined:
        return  # 1/0 at this x: nothing to compare
    for fn in ("simplify", "simplify_expanded", "simplify_log_exp", "collect_like_terms", "simplify_egraph"):
        value = getattr(native, fn)(e).value
        try:
            after = extended_value(value, env)
        except Undefined:
            continue
        if isinstance(before, float) and math.isnan(before):
            assert isinstance(after, float) and math.isnan(after), (fn, str(e), str(value))
        else:
            assert after == before, (fn, str(e), str(value))


_SEGMENTS_RUN_OUT = """
import resource, quorvane as q
# Address space for some ten thousand levels of rewriting: the stack segments
# of a deeper walk cannot all be had.
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, resource.RLIM_INFINITY))
pool = q.ExprPool()
e = pool.symbol("x")
for _ in range(10**5):
    e = q.sin(e)
try:
    q.simplify(e)
    print("answer")
except q.DepthLimitError as error:
    print(error.code)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="limits the child's address space")
def test_a_walk_that_runs_out_of_stack_segments_is_the_depth_error():
    out = subprocess.run([sys.executable, "-c", _SEGMENTS_RUN_OUT], capture_output=True, text=True, timeout=300)
    assert (out.stdout.strip(), out.returncode) == ("E-DEPTH-001", 0), out.stderr[-2000:]
