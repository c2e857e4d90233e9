"""Expressions that share subexpressions: a few hundred nodes that stand for a
tree of 2^60 leaves. Every walker works on the shared structure, and whatever
would have to be as large as the tree is refused before it is built."""
import json
import math
import subprocess
import sys

import pytest

import quorvane as q


def chain(x, levels):
    d = x
    for _ in range(levels):
        d = d * (d + 1)
    return d


def squares(x, levels):
    d = x
    for _ in range(levels):
        d = d * d
    return d


def tree_matches(pattern, expr):
    """match_pattern's listing assembled occurrence by occurrence over the tree:
    the node's own match (if any) comes first, then its children's listings."""
    kind, *rest = expr.node()
    kids = {"add": lambda: rest[0], "mul": lambda: rest[0], "pow": lambda: rest, "func": lambda: rest[1]}
    children = kids.get(kind, lambda: [])()
    below = [tree_matches(pattern, c) for c in children]
    here = q.match_pattern(pattern, expr)
    own = here[: len(here) - sum(len(b) for b in below)]
    assert len(own) <= 1
    return own + [m for b in below for m in b]


def test_match_pattern_lists_every_occurrence_and_refuses_what_cannot_be_listed(pool, x):
    a = pool.symbol("a")
    small = chain(x, 6)
    assert q.match_pattern(a + 1, small) == tree_matches(a + 1, small)
    assert len(q.match_pattern(a + 1, chain(x, 14))) == 2**14 - 1
    with pytest.raises(MemoryError, match="matches more than 1048576 times"):
        q.match_pattern(a + 1, chain(x, 60))


@pytest.mark.parametrize("name, run", [
    ("simplify_trig of nested squares", lambda p, x: q.simplify_trig(squares(x, 60))),
    ("simplify_trig_normal_form of nested squares", lambda p, x: q.simplify_trig_normal_form(squares(x, 60))),
    ("grad of a chain", lambda p, x: q.grad(chain(x, 60), [x, p.symbol("y")])),
    ("diff_forward of a chain", lambda p, x: q.diff_forward(chain(x, 60), x)),
    ("simplify_egraph of nested squares", lambda p, x: q.simplify_egraph(squares(x, 60))),
    ("a rule whose right side is shared",
     lambda p, x: q.simplify_with(q.sin(x), [q.make_rule(q.sin(p.symbol("a")), chain(p.symbol("a"), 60))])),
])
def test_shared_inputs_finish_within_a_budget(pool, x, name, run):
    # A walk of the tree would never end; on the shared structure each takes a
    # fraction of a second. The budget is generous so a loaded machine passes.
    q.push_budget(wall_ms=30000)
    try:
        assert run(pool, x) is not None
    finally:
        q.pop_budget()


def test_integrate_of_a_shared_product_is_one_power(pool, x):
    # x·x·…·x listed 2^60 times (as far as the constructors' width allows) is
    # read as runs of equal factors and shared nodes once: x^(2^60) integrates
    # at once (a tenth of a second), where a walk of the tree would never end.
    q.push_budget(wall_ms=30000)
    try:
        r = q.integrate(squares(x, 60), x)
    finally:
        q.pop_budget()
    n = 2 ** 60 + 1
    assert q.simplify(r.value - x ** n / n).value == pool.integer(0)


def test_flattening_stops_at_the_constructors_width(pool, x):
    # Past 2^17 factors the constructor keeps products nested; the rules do too.
    r = q.simplify_trig(squares(x, 18))
    kind, factors = r.value.node()
    assert kind == "mul" and len(factors) == 2 and r.steps == []


def test_texts_past_the_cap_are_refused_whole_never_cut(pool, x):
    huge = chain(x, 60)
    product = pool.mul([huge + i for i in range(1, 61)])
    renders = {
        "str": lambda: str(huge),
        "display_unicode": lambda: huge.display_unicode(),
        # Cut texts would give this view 60 children of 64 MiB each: the first refuses.
        "repr of a node view": lambda: repr(product.node()),
    }
    for name, render in renders.items():
        with pytest.raises(MemoryError, match="passes 67108864 bytes"):
            render()
    assert str(chain(x, 2)) == "(x * (x + 1) * (1 + (x * (x + 1))))"
    # A derivation record holds its whole value or is refused with the size code.
    derivative = q.diff(chain(x, 20), x)
    for record in (derivative.to_dict, derivative.to_json):
        with pytest.raises(q.QuorvaneError) as refused:
            record()
        assert refused.value.code == "E-POLY-011"
    assert derivative.certificate_status["certifiable"] is False
    assert json.loads(q.diff(chain(x, 2), x).to_json())["value"].startswith("(")


# Steps whose tree doubles at every level: sixty levels stand for a text of
# about 2^60 pieces, refused whole.
DOUBLING_STEPS = {
    "m(m + 1)": lambda m, x: m * (m + 1),
    "m·m + x": lambda m, x: m * m + x,
    "m/(m + 1)": lambda m, x: m / (m + 1),
    "sin m·cos m": lambda m, x: q.sin(m) * q.cos(m),
    "exp(m) + m": lambda m, x: q.exp(m) + m,
}


@pytest.mark.parametrize("step", DOUBLING_STEPS.values(), ids=DOUBLING_STEPS.keys())
def test_plain_texts_of_doubling_graphs_are_refused(pool, x, step):
    m = x
    for _ in range(60):
        m = step(m, x)
    with pytest.raises(MemoryError, match="passes 67108864 bytes"):
        str(m)


def test_long_texts_within_the_cap_print_whole(pool):
    # Past a few dozen KiB the text asks the graph for its size; a graph
    # without sharing is as large as its text and prints whole.
    total = pool.add([pool.symbol(f"v{i}") * pool.symbol(f"w{i}") for i in range(20_000)])
    kind, terms = total.node()
    text = "(" + " + ".join(str(t) for t in terms) + ")"
    assert len(text) > 300_000 and str(total) == text
    assert q.simplify(total).to_dict()["value"] == text


def _text_bytes(item):
    if isinstance(item, str):
        return len(item.encode())
    if isinstance(item, dict):
        return sum(_text_bytes(v) for v in item.values())
    if isinstance(item, list):
        return sum(_text_bytes(v) for v in item)
    return 0


def test_the_texts_of_one_result_share_one_cap(pool, x):
    # The derivative of chain(15) prints as 18 MB, its steps as 48 MB: the
    # value, the steps and the derivation a result keeps draw from one budget
    # of 64 MiB, and so does a record with the texts it repeats (the blocking
    # steps, the side conditions); each held its own cap, 161 MB in all.
    cap = 2**26
    r = q.diff(chain(x, 15), x)
    record = r.to_dict()
    assert record["value"] == str(r.value)
    assert _text_bytes(record) <= cap
    assert len(record["value"].encode()) + _text_bytes(r.steps) + len(r.derivation.encode()) <= cap
    assert r.derivation.endswith("\u2026")


@pytest.mark.parametrize("number", [
    lambda p: p.integer(3) ** (2**32 - 1),      # one number of 6.8·10^9 bits
    lambda p: p.rational(2, 3) ** (2**31),      # a rational base
    lambda p: p.integer(3**600000) ** -4096,    # a negative power of a number is a number too
], ids=["3^(2^32 - 1)", "(2/3)^(2^31)", "(3^600000)^-4096"])
@pytest.mark.parametrize("convert", [
    lambda e, x: q.expr_to_gbpoly(e, [x]),
    lambda e, x: q.GroebnerBasis.compute([e - x], [x]),
    lambda e, x: q.UniPoly.from_symbolic(e, x),
    lambda e, x: q.MultiPoly.from_symbolic(e, [x]),
    lambda e, x: q.poly_normal(e, [x]),
], ids=["expr_to_gbpoly", "GroebnerBasis", "UniPoly", "MultiPoly", "poly_normal"])
def test_polynomial_conversions_refuse_a_coefficient_past_the_cap_before_building_it(pool, x, number, convert):
    # Read from the graph: the number is never formed (it took minutes, or
    # gigabytes, where the cap held only for all coefficients together).
    with pytest.raises(q.QuorvaneError) as refused:
        convert(number(pool) * x + 1, x)
    assert refused.value.code in ("E-POLY-011", "E-BUDGET-002")


def test_exact_values_too_large_to_hold_are_refused(pool, x):
    r = q.evaluate(chain(x, 40), {x: 3}, mode="exact")
    assert (r.status, r.reason, r.value) == ("unsupported", "E-EVAL-009", None)
    assert q.evaluate(chain(x, 10), {x: 3}, mode="exact").value > 0


def test_ball_functions_refuse_precisions_no_budget_could_stop():
    for name in ("sin", "cos", "exp", "log"):
        with pytest.raises(ValueError, match=f"{name} of a ball at 10000000 bits: the precision of {name} is capped"):
            getattr(q.ArbBall(1.5, 0.0, 10**7), name)()
    assert abs(q.ArbBall(1.5, 0.0, 10**7).sqrt().mid - 1.5**0.5) < 1e-15
    assert abs(q.ArbBall(1.5, 0.0, 2**18).sin().mid - 0.9974949866040544) < 1e-15


_CHILD_CALL = r'''
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
import quorvane as q
P = q.ExprPool()
x, y, k = P.symbol("x"), P.symbol("y"), P.symbol("k")
zero, one, three = P.integer(0), P.integer(1), P.integer(3)


def squares(b, n):
    for _ in range(n):
        b = b * b
    return b


def chain(n):
    m = x
    for _ in range(n):
        m = m * (m + 1)
    return m


def sums(n):
    m = x
    for _ in range(n):
        m = m + m * m
    return m


c = squares(three, 60)
d20, d60 = squares(x + 1, 20), squares(x + 1, 60)
CALLS = {
    "integrate_definite to c": lambda: q.integrate_definite(q.exp(-x), x, zero, c),
    "solve x^2 = c": lambda: q.solve([x**2 - c], [x]),
    "series at c": lambda: q.series(q.log(x), x, c, 3),
    "limit at c": lambda: q.limit((x - c) / (x**2 - c**2), x, c),
    "product up to c": lambda: q.product_definite(k, k, one, c),
    "simplify of a substituted graph": lambda: q.simplify(q.subs(d60, {x: one})),
    "simplify of c": lambda: q.simplify(c),
    "integrate exp(d20)": lambda: q.integrate(q.exp(d20), x),
    "integrate exp(d60)": lambda: q.integrate(q.exp(d60), x),
    "solve exp(d60) = 2": lambda: q.solve([q.exp(d60) - 2], [x]),
    "zeilberger d60": lambda: q.zeilberger(d60, y, x),
    "sum_definite chain(60)": lambda: q.sum_definite(chain(60), x, one, three),
    "product_definite chain(20)": lambda: q.product_definite(chain(20), x, one, three),
    "limit chain(60)/(chain(60) + 1) at 1": lambda: q.limit(chain(60) / (chain(60) + 1), x, one),
    "integrate_definite chain(60)": lambda: q.integrate_definite(chain(60), x, zero, one),
    "det of a matrix of c": lambda: q.Matrix([[c, x], [one, c]]).det(),
    "asymptotics of a recurrence in chain(20)": lambda: q.asymptotics_from_recurrence([chain(20), one], x),
    "limit of m + m^2 sixty times at 1": lambda: q.limit(sums(60) / (sums(60) + 1), x, one),
    "limit of sin(chain(60)) at 1": lambda: q.limit(q.sin(chain(60)) / (q.sin(chain(60)) + 1), x, one),
}
try:
    CALLS[sys.argv[1]]()
    print(json.dumps(["answered"]))
except q.QuorvaneError as e:
    print(json.dumps(["refused", getattr(e, "code", None)]))
'''


# Numbers built by squaring (3 squared sixty times is 2^61 bits in 61 nodes)
# and polynomials of other shapes than a run of equal factors: each call answers
# or refuses with a code, in a child under a memory limit (GMP aborts the
# process when an allocation fails) and a timeout a loaded machine meets.
@pytest.mark.parametrize("name", [
    "integrate_definite to c", "solve x^2 = c", "series at c", "limit at c", "product up to c",
    "simplify of a substituted graph", "simplify of c", "integrate exp(d20)", "integrate exp(d60)",
    "solve exp(d60) = 2", "zeilberger d60", "sum_definite chain(60)", "product_definite chain(20)",
    "limit chain(60)/(chain(60) + 1) at 1", "integrate_definite chain(60)", "det of a matrix of c",
    "asymptotics of a recurrence in chain(20)", "limit of m + m^2 sixty times at 1", "limit of sin(chain(60)) at 1",
])
def test_graph_shapes_answer_or_refuse_with_a_code(name):
    run = subprocess.run([sys.executable, "-c", _CHILD_CALL, name], capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr[-1000:]
    outcome = json.loads(run.stdout.splitlines()[-1])
    assert outcome[0] == "answered" or outcome[1], outcome


def test_values_of_shared_graphs(pool, x):
    # The logarithm of (x + 1)^(2^20) on [0, 1] is 2^20·(2 ln 2 − 1), with the
    # number 2^(2^20) at the upper bound split into its prime powers at once.
    r = q.integrate_definite(q.log(squares(x + 1, 20)), x, pool.integer(0), pool.integer(1))
    assert q.evaluate(r.value, {}, mode="f64").value == pytest.approx(2**20 * (2 * math.log(2) - 1), rel=1e-12)
    # A constant past the double range has the sign its structure gives.
    inf = pool.pos_infinity()
    assert q.limit(x / squares(pool.integer(3), 60), x, inf).value == inf
    assert q.limit(x / pool.integer(3) ** (2**60), x, inf).value == inf
    assert q.limit(-x / pool.integer(3) ** (2**60), x, inf).value == -inf
    # 3 squared sixty times simplifies to a power, never to its digits.
    assert q.simplify(squares(pool.integer(3), 60)).value.node()[0] == "pow"
    # Exact values past Python's 4300-digit text limit arrive whole.
    v = q.evaluate((x + 1) ** 20000, {x: 1}, mode="exact").value
    assert v == 2**20000


def test_a_polynomial_is_never_said_to_blow_up(pool, x):
    with pytest.raises(q.QuorvaneError) as info:
        q.integrate_definite(chain(x, 60), x, pool.integer(0), pool.integer(1))
    assert "blows up" not in str(info.value) and info.value.code == "E-INT-001"


@pytest.mark.parametrize("depth", [6, 8])
def test_a_shared_polynomial_is_integrated_though_doubles_cancel(pool, x, depth):
    # Its value in doubles at the far sample points is lost to cancellation
    # against the expanded derivative of the answer; balls show they agree.
    f = x
    for _ in range(depth):
        f = (f * x + 1) + (f * x - 1) * f
    r = q.integrate(f, x)
    assert q.simplify_expanded(q.diff(r.value, x).value - f).value == pool.integer(0)
