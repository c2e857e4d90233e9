"""Engines on a polynomial written as nested squarings of x + 1.

Sixty squarings are 61 nodes standing for (x + 1)^(2^60). Every engine that
takes an expression answers such a graph, or refuses it with a code, as fast
as it answers the same polynomial written as one power: sizes and degrees are
read from the graph (each shared node once) before anything is expanded, and
answers agree with the power form's where both answer. A refusal's message
names the offending expression cut short, so it stays short for a graph whose
text would not fit in memory.

Besides the rows below, every module function that reads an expression
(tests/python/entry_points.py) and every method of a matrix of such entries
gets the graph. The calls run in child processes, a share of the table each,
with no budget pushed, under a timeout that holds on a loaded machine: an
engine that walks the tree or expands the graph blindly runs on for hours and
fails the test by timing out.
"""
import json
import pathlib
import subprocess
import sys

import pytest

import quorvane as q

_CHILD = r'''
import inspect, json, sys
import quorvane as q

depth, share, shares = (int(v) for v in sys.argv[1:4])
sys.path.insert(0, sys.argv[4])
from entry_points import expression_calls

pool = q.ExprPool()
x, y, n, s, t = (pool.symbol(v) for v in ("x", "y", "n", "s", "t"))
zero, one, two, three, four = (pool.integer(v) for v in (0, 1, 2, 3, 4))
inf = pool.pos_infinity()

graph = x + 1
for _ in range(depth):
    graph = graph * graph
power = (x + 1) ** (2 ** depth)

CALLS = {
    "simplify": lambda d: q.simplify(d),
    "collect_like_terms": lambda d: q.collect_like_terms(d),
    "diff": lambda d: q.diff(d, x),
    "integrate": lambda d: q.integrate(d, x),
    "integrate_definite": lambda d: q.integrate_definite(d, x, zero, one),
    "series": lambda d: q.series(d, x, zero, 4),
    "limit at 0": lambda d: q.limit(d, x, zero),
    "limit of 1/d at oo": lambda d: q.limit(1 / d, x, inf),
    "limit of d/(d + x) at oo": lambda d: q.limit(d / (d + x), x, inf),
    "asymptotic_expand": lambda d: q.asymptotic_expand(d, x, 3),
    "coefficient_asymptotics": lambda d: q.coefficient_asymptotics(1 / (1 - x * d), x, n),
    "apart": lambda d: q.apart(d, x),
    "residue": lambda d: q.residue(1 / (d * (x - 1)), x, 1),
    "sum_indefinite": lambda d: q.sum_indefinite(d, x),
    "sum_definite": lambda d: q.sum_definite(d, x, one, three),
    "product_definite": lambda d: q.product_definite(d, x, one, three),
    "product_indefinite": lambda d: q.product_indefinite(d, x),
    "laplace_transform": lambda d: q.laplace_transform(d, x, s),
    "z_transform": lambda d: q.z_transform(d, x, s),
    "dsolve": lambda d: q.dsolve(s - d, x, y, [s]),
    "horner": lambda d: q.horner(d, x),
    "emit_c": lambda d: q.emit_c(d, x),
    "poly_normal": lambda d: q.poly_normal(d, [x]),
    "cancel": lambda d: q.cancel(d / (x + 2)),
    "together": lambda d: q.together(d + 1 / x),
    "resultant": lambda d: q.resultant(d, x + 2, x),
    "subresultant_prs": lambda d: q.subresultant_prs(d, x + 2, x),
    "real_roots": lambda d: q.real_roots(d - 1, x),
    "UniPoly": lambda d: q.UniPoly.from_symbolic(d, x),
    "MultiPoly": lambda d: q.MultiPoly.from_symbolic(d, [x, y]),
    "routh_hurwitz": lambda d: q.routh_hurwitz(d, x),
    "prove_nonneg": lambda d: q.prove_nonneg(d, [x]),
    "sos_decompose": lambda d: q.sos_decompose(d, [x]),
    "cad_project": lambda d: q.cad_project([d - y], x),
    "decide": lambda d: q.decide(q.Exists(x, pool.lt(d, zero))),
    "solve": lambda d: q.solve([d - 1], [x]),
    "expr_to_gbpoly": lambda d: q.expr_to_gbpoly(d, [x]),
    "diophantine": lambda d: q.diophantine(d - y, [x, y]),
    # The graph inside a rational function: one factor of high multiplicity
    # beside a simple one, a numerator over a simple pole, a product.
    "apart of 1/(d (x - 1))": lambda d: q.apart(1 / (d * (x - 1)), x),
    "apart of d/(x - 1)": lambda d: q.apart(d / (x - 1), x),
    "apart of d (x^2 + 1)": lambda d: q.apart(d * (x**2 + 1), x),
    "together of 1/(d (x - 1))": lambda d: q.together(1 / (d * (x - 1))),
    "cancel of d/(x - 1)": lambda d: q.cancel(d / (x - 1)),
    "factor_z of d (x^2 + 1)": lambda d: q.MultiPoly.from_symbolic(d * (x**2 + 1), [x]).factor_z().factor_list(),
    "sum_indefinite of 1/(d (x - 1))": lambda d: q.sum_indefinite(1 / (d * (x - 1)), x),
    "sum_definite of d/(x - 1)": lambda d: q.sum_definite(d / (x - 1), x, two, four),
    "limit of d/(d + 1) at 1": lambda d: q.limit(d / (d + 1), x, one),
    "limit of d/(d + 1) at oo": lambda d: q.limit(d / (d + 1), x, inf),
    "series of d/(d + 1) at 0": lambda d: q.series(d / (d + 1), x, zero, 4),
    "grad": lambda d: q.grad(d, [x, y]),
    "jacobian": lambda d: q.jacobian([d, d * y], [x, y]),
    "resultant with x - y": lambda d: q.resultant(d, x - y, x),
    "integrate of d/(x^2 + 1)": lambda d: q.integrate(d / (x**2 + 1), x),
    "diff of sin(d)": lambda d: q.diff(q.sin(d), x),
    "grad of sin(d)": lambda d: q.grad(q.sin(d), [x]),
}
# The rows above compare the two forms' answers; the rest, whose answers may
# be spelled apart (the graph kept as it is, a ball from other products), must
# answer or refuse with a code. Every other function that reads an
# expression, and every method of a matrix with the graph on its diagonal that
# takes no further argument.
COMPARED = set(CALLS)
# Left out: the sign search and the homotopy solver run for minutes on the
# power form (x + 1)^4096 itself, a cost of their own, not of the graph.
SLOW_ON_THE_POWER = {"verified_sign", "solve_numerical"}
for name, fn, arguments in expression_calls(pool, x, y, t):
    if name not in SLOW_ON_THE_POWER:
        CALLS.setdefault(name, lambda d, fn=fn, arguments=arguments: fn(*arguments(d)))
for name, method in inspect.getmembers(q.Matrix([[x, x], [1, x]]), inspect.isbuiltin):
    if not name.startswith("_") and all(p.default is not p.empty for p in inspect.signature(method).parameters.values()):
        CALLS["Matrix." + name] = lambda d, name=name: getattr(q.Matrix([[d, x], [1, d]]), name)()
# A basis run refuses an input of more than 2^20 coefficient bits, as
# (x + 1)^4096 is, before its first pair (fraction-free reduction swells such
# coefficients for minutes); below twelve squarings these run that long.
if depth >= 12:
    CALLS.update({
        "GroebnerBasis": lambda d: q.GroebnerBasis.compute([d - y, x * y - 1], [x, y], "lex"),
        "solve by a basis": lambda d: q.solve([d - y, x * y - 1], [x, y]),
        "triangularize": lambda d: q.triangularize([d - y, x * y - 1], [x, y]),
        "radical": lambda d: q.radical([d - 1], [x]),
        "primary_decomposition": lambda d: q.primary_decomposition([d - 1], [x]),
    })


def agree(a, b):
    # Expressions of one pool compare by identity of their nodes, or as equal
    # once their difference is simplified (factors made in another order);
    # lists item by item; other results (polynomial objects) by their text.
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(agree(u, v) for u, v in zip(a, b))
    if isinstance(a, q.Expr) and isinstance(b, q.Expr):
        return a == b or q.simplify(a - b).value == zero
    same = a == b
    return (isinstance(same, bool) and same) or str(a) == str(b)


def outcome(call, d):
    try:
        r = call(d)
    except Exception as e:  # the outcome is the refusal itself
        first = str(e).splitlines()[0] if str(e) else ""
        return ("refused", getattr(e, "code", None), type(e).__name__, first[:200]), len(str(e))
    for field in ("value", "expr"):  # a derived result's value, a series' expression
        if hasattr(r, field):
            return ("answered",), getattr(r, field)
    return ("answered",), r


for name, call in list(CALLS.items())[share::shares]:
    g, g_value = outcome(call, graph)
    p, p_value = outcome(call, power)
    same = None
    if g[0] == p[0] == "answered" and name in COMPARED:
        same = agree(g_value, p_value)
    # A refusal's message names the input without printing all of it.
    message = max([v for o, v in ((g, g_value), (p, p_value)) if o[0] == "refused"], default=0)
    print(json.dumps({"name": name, "graph": g, "power": p, "same": same, "message": message}), flush=True)
'''


_SHARES = 6


@pytest.mark.parametrize("share", range(_SHARES))
@pytest.mark.parametrize("depth", [12, 20, 60])
def test_engines_answer_nested_squarings_like_the_power(depth, share):
    here = str(pathlib.Path(__file__).parent)
    command = [sys.executable, "-c", _CHILD, str(depth), str(share), str(_SHARES), here]
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        run = None
    if run is None:
        done = [json.loads(line)["name"] for line in out.splitlines()]
        pytest.fail(f"the call after {done[-1] if done else 'none'} ran on past the timeout", pytrace=False)
    assert run.returncode == 0, run.stderr[-2000:]
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    assert len(rows) >= 30
    for row in rows:
        graph, power = row["graph"], row["power"]
        assert row["message"] < 2000, row
        for form in (graph, power):  # a refusal carries its code, in either form
            assert form[0] == "answered" or form[1], row
        if graph[0] == power[0] == "answered" and row["same"] is not None:
            assert row["same"], row


def _fourth_power(x):
    g = x + 1
    for _ in range(2):
        g = g * g
    return g  # (x + 1)^4 as a graph of two squarings


# A degree read from the graph refuses only when it is proved: where the top
# terms cancel (the fourth power less its top three terms is 4x + 1) the
# equation is expanded and answered as before.
@pytest.mark.parametrize("name, call, want", [
    ("diophantine cancelled", lambda g, x, y: q.diophantine(g - x**4 - 4 * x**3 - 6 * x**2 - y - 1, [x, y]).kind,
     "parametric_linear"),
    ("solve cancelled", lambda g, x, y: q.solve([g - x**4 - 4 * x**3 - 6 * x**2 - 1], [x]), "[{x: 0}]"),
    ("diophantine proved", lambda g, x, y: q.diophantine(g - y, [x, y]), "E-DIOPH-003"),
    ("solve proved", lambda g, x, y: q.solve([g * x - 1], [x]), "E-SOLVE-002"),
])
def test_degrees_refuse_only_when_proved(pool, x, y, name, call, want):
    g = _fourth_power(x)
    if want.startswith("E-"):
        with pytest.raises(q.QuorvaneError) as info:
            call(g, x, y)
        assert info.value.code == want
    else:
        assert str(call(g, x, y)) == want


# A refusal names a short expression whole and cuts a long one where its text
# passes a few hundred characters, ending in "…" (printing stops there).
def test_refusal_messages_cut_long_expressions(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    with pytest.raises(q.QuorvaneError) as short:
        q.laplace_transform((t + 1) ** -1, t, s)
    assert str(short.value).splitlines()[0] == (
        "[E-TRANSFORM-001] laplace_transform: no rule for (t + 1)^-1 [E-TRANSFORM-001]")
    with pytest.raises(q.QuorvaneError) as cut:
        q.laplace_transform(pool.add([t**k for k in range(1, 200)]) ** 3, t, s)
    first = str(cut.value).splitlines()[0]
    assert first.startswith("[E-TRANSFORM-001] laplace_transform: no rule for (t^1 + t^2 + t^3 + ")
    assert first.endswith("… [E-TRANSFORM-001]") and len(first) < 400


# The limit of a rational function at a rational point where it has a value is
# that exact value, also where doubles overflow on the way there and where the
# function is too steep for samples near the point to confirm it (near 1 at
# x = 0.001, 1/2 at 0).
@pytest.mark.parametrize("depth", [12, 20])
def test_limit_at_a_point_is_the_exact_value(pool, x, depth):
    d = x + 1
    for _ in range(depth):
        d = d * d
    big = 2 ** (2**depth)
    assert q.limit(d / (d + 1), x, pool.integer(1)).value == pool.rational(big, big + 1)
    assert q.limit(d / (d + 1), x, pool.integer(-1)).value == pool.integer(0)
    assert q.limit(d / (d + 1), x, pool.integer(0)).value == pool.rational(1, 2)
