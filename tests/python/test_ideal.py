"""Gröbner bases, ideal operations, primary decomposition, radicals and
parametric bases from Python, checked against SymPy where it has an answer."""
import itertools
import json
import random
import subprocess
import sys
from fractions import Fraction

import pytest
import sympy as sp

import quorvane as q


@pytest.fixture(autouse=True)
def clean_state():
    yield
    while q.is_budget_active():
        q.pop_budget()
    q.clear_cancel()


@pytest.fixture
def ring(pool):
    return {name: pool.symbol(name) for name in ("x", "y", "z", "t", "a", "b")}


def sympy_list(exprs):
    return [sp.expand(sp.sympify(str(e).replace("^", "**"))) for e in exprs]


def as_sympy(exprs):
    return set(sympy_list(exprs))


def sympy_reduced(polys, names, order):
    gens = sp.symbols(names)
    g = sp.groebner([sp.sympify(p) for p in polys], *gens, order=order)
    return {sp.Integer(1) if e.is_number else sp.expand(e / sp.Poly(e, *gens).LC(order=order)) for e in g.exprs}


# Small systems given as text, so both sides build the same polynomials.
SYSTEMS = [
    (["x*y - 1", "y**2 - 1"], ["x", "y"]),
    (["x**2 + y**2 + z**2 - 1", "x - y", "y - z**2"], ["x", "y", "z"]),
    (["x**3 - 2*x*y", "x**2*y - 2*y**2 + x"], ["x", "y"]),
    (["x*y + z", "y*z + x", "z*x + y"], ["x", "y", "z"]),
    (["x + y + z", "x*y + y*z + z*x", "x*y*z - 1"], ["x", "y", "z"]),
    (["x**2 - y", "x*y - z", "z**2 - x"], ["x", "y", "z"]),
    (["x**2*y - 1", "x*y**2 - x"], ["x", "y"]),
    (["3*x/2 - y**2", "y**3 - 7"], ["x", "y"]),
]


def to_q(pool, expr, env):
    """A SymPy expression rebuilt in the pool (rationals as exact constants)."""
    if expr.is_Symbol:
        return env[expr.name]
    if expr.is_Rational:
        return pool.rational(int(expr.p), int(expr.q)) if expr.q != 1 else pool.integer(int(expr.p))
    args = [to_q(pool, a, env) for a in expr.args]
    if expr.is_Add:
        return pool.add(args)
    if expr.is_Mul:
        return pool.mul(args)
    if expr.is_Pow:
        return args[0] ** int(expr.exp)
    raise AssertionError(expr)


def build(pool, polys, names):
    env = {n: pool.symbol(n) for n in names}
    locals_ = {n: sp.Symbol(n) for n in names}
    return [to_q(pool, sp.sympify(p, locals=locals_), env) for p in polys], [env[n] for n in names]


@pytest.mark.parametrize("polys,names", SYSTEMS)
@pytest.mark.parametrize("order", ["lex", "grlex", "grevlex"])
def test_engines_agree_with_each_other_and_sympy(pool, polys, names, order):
    exprs, vars_ = build(pool, polys, names)
    expected = sympy_reduced(polys, names, order)
    buch = q.GroebnerBasis.compute(exprs, vars_, order)
    f5 = q.GroebnerBasis.compute_f5(exprs, vars_, order)
    raw = q.GroebnerBasis.compute_raw([q.expr_to_gbpoly(e, vars_) for e in exprs], order)
    for basis in (buch, f5, raw):
        assert basis.order == order
        assert as_sympy(basis.to_exprs()) == expected


def test_lex_route_orders_fglm_output_by_leading_monomial(ring):
    x, y = ring["x"], ring["y"]
    # Zero-dimensional: the grevlex basis is converted; the direct route would list x - y first.
    assert sympy_list(q.GroebnerBasis.compute([x**2 - 1, y - x], [x, y]).to_exprs()) == sympy_list([y**2 - 1, x - y])
    # An ideal containing 1, and one whose staircase passes degree 50, take the direct route.
    assert sympy_list(q.GroebnerBasis.compute([x, x - 1], [x, y]).to_exprs()) == [1]
    big = q.GroebnerBasis.compute([x**60 - 1, y - 1], [x, y])
    assert as_sympy(big.to_exprs()) == as_sympy([x**60 - 1, y - 1])


def test_f5_lists_the_basis_in_the_order_its_signatures_reach_it(pool):
    # The signature run takes its inputs by increasing degree, whatever order
    # they come in (its work depends steeply on that order): every order of the
    # generators gives the one list. In lex the basis comes from the grevlex
    # run through FGLM, listed as compute lists it.
    polys = ["y + 9*y*z/5 + 5*x*z - 6*x", "6*x**2/7 - 5*x**3/2 + 11/3", "x*y + y + z/7"]
    names = ["x", "y", "z"]
    exprs, vars_ = build(pool, polys, names)
    gens = sp.symbols(names)
    for monomial_order in ("grevlex", "lex"):
        lists = {tuple(q.GroebnerBasis.compute_f5(list(order), vars_, monomial_order).to_exprs())
                 for order in itertools.permutations(exprs)}
        assert len(lists) == 1
        [got] = lists
        assert as_sympy(list(got)) == sympy_reduced(polys, names, monomial_order)
    assert list(got) == q.GroebnerBasis.compute(exprs, vars_, "lex").to_exprs()
    leading = [sp.Poly(p, *gens).LM(order="lex").as_expr() for p in sympy_list(list(got))]
    assert leading == [gens[2] ** 6, gens[1], gens[0]]


def test_order_names(ring):
    x, y = ring["x"], ring["y"]
    for name, expected in [("GREVLEX", "grevlex"), ("DegRevLex", "grevlex"), ("grlex", "grlex"), (None, "lex")]:
        assert q.GroebnerBasis.compute([x - y], [x, y], name).order == expected
    # An unknown name is an error, never a silent lex.
    for call in (
        lambda: q.GroebnerBasis.compute([x - y], [x, y], "bogus"),
        lambda: q.GroebnerBasis.compute_f5([x - y], [x, y], "revlex"),
        lambda: q.ParametricGroebnerBasis.compute([x - y], [x], [y], "lex "),
    ):
        with pytest.raises(ValueError, match="unknown monomial order"):
            call()


@pytest.mark.parametrize("order", ["lex", "grevlex", "grlex"])
def test_eliminate_is_the_elimination_ideal_in_every_order(ring, order):
    x, y, t = ring["x"], ring["y"], ring["t"]
    basis = q.GroebnerBasis.compute([x - t, y - t**2], [t, x, y], order)
    out = basis.eliminate([t])
    assert as_sympy(out.to_exprs()) == as_sympy([x**2 - y])
    assert [str(v) for v in out.variables()] == ["t", "x", "y"]
    assert len(basis.eliminate([])) == len(basis)
    # The eliminated variable need not come first.
    assert as_sympy(q.GroebnerBasis.compute([x - t, y - t**2], [x, y, t], order).eliminate([t]).to_exprs()) == as_sympy(
        [x**2 - y]
    )


def test_textbook_membership_and_elimination(ring):
    x, y, z, t = ring["x"], ring["y"], ring["z"], ring["t"]
    # The twisted cubic: implicit equations from the parametrisation.
    cubic = q.GroebnerBasis.compute([x - t, y - t**2, z - t**3], [t, x, y, z]).eliminate([t])
    assert as_sympy(cubic.to_exprs()) == {sp.sympify(s) for s in ("x**2 - y", "x*y - z", "x*z - y**2", "y**3 - z**2")}
    assert cubic.contains(y**3 - z**2) and not cubic.contains(x - y)
    # Membership is the normal form vanishing; reduce keeps the basis context.
    circle = q.GroebnerBasis.compute([x**2 + y**2 - 1, x - y], [x, y], "grevlex")
    assert circle.contains(2 * y**2 - 1) and circle.reduce(2 * y**2 - 1).is_zero
    assert as_sympy([circle.reduce(x**3).to_expr()]) == as_sympy([y / 2])
    assert circle.contains(0 * x) and not circle.contains(x - x + 1)


def test_basis_sequence_protocol_and_errors(pool, ring):
    x, y, z = ring["x"], ring["y"], ring["z"]
    basis = q.GroebnerBasis.compute([x * y - 1, y**2 - 1], [x, y])
    assert repr(basis) == "GroebnerBasis(n_generators=2)"
    assert str(basis[-1].to_expr()) == str(list(basis)[-1].to_expr())
    assert len(basis.polynomials()) == 2
    for bad in (2, -3):
        with pytest.raises(IndexError, match="GroebnerBasis index out of range"):
            basis[bad]
    with pytest.raises(TypeError, match="index"):
        basis["0"]
    with pytest.raises(TypeError, match="expected a GbPoly or an Expr"):
        basis.reduce(3)
    with pytest.raises(ValueError, match="not written over"):
        basis.eliminate([z])
    with pytest.raises(ValueError, match="requires at least one polynomial and one variable"):
        q.GroebnerBasis.compute([], [x])
    with pytest.raises(ValueError, match="requires at least one GbPoly"):
        q.GroebnerBasis.compute_raw([])
    with pytest.raises(ValueError, match="not a polynomial: free symbol 'z' not in variable list"):
        q.GroebnerBasis.compute([x + z], [x, y])
    with pytest.raises(TypeError, match="No constructor defined"):
        q.GroebnerBasis()
    # A GbPoly over [y, x] is read slot by slot by a basis over [x, y].
    swapped = q.expr_to_gbpoly(y - 1, [y, x])
    assert sympy_list([basis.reduce(swapped).to_expr()]) == sympy_list([basis.reduce(x - 1).to_expr()])
    raw = q.GroebnerBasis.compute_raw([q.expr_to_gbpoly(x - 1, [x, y])])
    assert sympy_list(raw.to_exprs()) == sympy_list([x - 1])
    assert isinstance(q.GroebnerBasis.compute([x - y], [x, y], params=[]), q.GroebnerBasis)


def test_gbpoly_terms_context_and_conversion_errors(pool, ring):
    x, y, z = ring["x"], ring["y"], ring["z"]
    p = q.expr_to_gbpoly(x**2 - 3 * y, [x, y])
    assert p.terms() == [((0, 1), -3), ((2, 0), 1)]
    assert (p.n_vars, p.n_terms, p.is_zero, repr(p)) == (2, 2, False, "GbPoly(n_terms=2)")
    assert q.expr_to_gbpoly(x / 2, [x]).terms() == [((1,), Fraction(1, 2))]
    assert str(p.to_expr([])) == str(p.to_expr())
    a, b, c = (pool.symbol(n) for n in "abc")
    assert sympy_list([p.to_expr([a, b, c])]) == sympy_list([a**2 - 3 * b])
    with pytest.raises(ValueError, match="GbPoly is over 2 variables but only 1 were named"):
        p.to_expr([x])
    zero = q.expr_to_gbpoly(x - x, [x])
    assert zero.is_zero and zero.terms() == [] and str(zero.to_expr()) == "0"
    assert [str(v) for v in p.variables()] == ["x", "y"]
    for expr, message in [
        (z, "not a polynomial: free symbol 'z' not in variable list"),
        (x ** sp.Rational(1, 2) if False else x**y, "not a polynomial: symbolic or non-integer exponent"),
        (y**-1, "not a polynomial: negative exponent -1 in polynomial"),
        (q.sin(x), "not a polynomial: function 'sin' is not a polynomial"),
        (x ** (2**32), "exponent 4294967296 is too large"),
    ]:
        with pytest.raises(ValueError, match=message):
            q.expr_to_gbpoly(expr, [x])
    with pytest.raises(ValueError, match="requires at least one variable"):
        q.expr_to_gbpoly(x, [])
    # An opaque listed expression is a variable.
    assert q.expr_to_gbpoly(q.sin(x) ** 2 + 1, [q.sin(x)]).terms() == [((0,), 1), ((2,), 1)]


def test_powers_and_repeated_factors_convert_as_sympy_expands_them(pool, ring):
    """Powers and runs of equal factors (multiplied on FLINT's integers after
    clearing denominators) against SymPy's expansion, on random small bases."""
    import random
    from fractions import Fraction
    rng = random.Random(70)
    x, y, z = ring["x"], ring["y"], ring["z"]
    sx, sy, sz = sp.symbols("x y z")
    for _ in range(30):
        coeffs = [(Fraction(rng.randint(-4, 4), rng.randint(1, 3)), [rng.randint(0, 2) for _ in range(3)])
                  for _ in range(rng.randint(1, 3))]
        base = pool.add([pool.rational(c.numerator, c.denominator) * x**e[0] * y**e[1] * z**e[2] for c, e in coeffs])
        theirs = sum(sp.Rational(c.numerator, c.denominator) * sx**e[0] * sy**e[1] * sz**e[2] for c, e in coeffs)
        k = rng.randint(0, 9)
        squared = base * base  # a run of two equal factors
        for ours, want in [(base**k, theirs**k), (squared, theirs**2)]:
            terms = q.expr_to_gbpoly(ours, [x, y, z]).terms()
            got = sum(sp.Rational(c.numerator, c.denominator) * sx**e[0] * sy**e[1] * sz**e[2] for e, c in terms)
            assert sp.expand(got - want) == 0


def test_exponent_sums_never_wrap(ring):
    x, y = ring["x"], ring["y"]
    # A total degree past 2^32 - 1 is refused by the product; a single
    # exponent past it is refused as the power it equals, before any product.
    with pytest.raises(q.QuorvaneError, match=r"E-IDEAL-004.*exponent overflow"):
        q.expr_to_gbpoly(x ** (2**31) * y ** (2**31), [x, y])
    with pytest.raises(ValueError, match="exponent 4294967296 is too large"):
        q.expr_to_gbpoly(x ** (2**31) * x ** (2**31), [x])
    # A basis whose S-polynomials would pass 2^32 - 1 in a slot is refused, not wrapped.
    with pytest.raises(q.QuorvaneError, match="exponent overflow"):
        q.GroebnerBasis.compute([x * y ** (2**32 - 1) - 1, x**2 * y - 1], [x, y], "grevlex")


def test_budget_and_cancel_stop_the_engines(ring):
    x, y, z = ring["x"], ring["y"], ring["z"]
    hard = [x**3 * y - z**2, y**3 * z - x**2 + 1, z**3 * x - y**2 - 3]
    q.push_budget(max_steps=5)
    with pytest.raises(q.BudgetExceededError, match="E-BUDGET-002"):
        q.GroebnerBasis.compute(hard, [x, y, z], "grevlex")
    with pytest.raises(q.BudgetExceededError, match="E-BUDGET-002"):
        q.GroebnerBasis.compute_f5(hard, [x, y, z], "grevlex")
    q.pop_budget()
    q.request_cancel()
    with pytest.raises(q.BudgetExceededError, match="E-BUDGET-003"):
        q.GroebnerBasis.compute(hard, [x, y, z])
    q.clear_cancel()


def cyclic(pool, n):
    xs = [pool.symbol(f"x{i}") for i in range(n)]
    gens = []
    for k in range(1, n):
        terms = []
        for i in range(n):
            t = xs[i]
            for j in range(1, k):
                t = t * xs[(i + j) % n]
            terms.append(t)
        gens.append(pool.add(terms))
    gens.append(pool.mul(xs) - 1)
    return gens, xs


def katsura(pool, n):
    us = [pool.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        return us[abs(i)] if abs(i) <= n else None

    gens = [pool.add([us[0]] + [2 * v for v in us[1:]]) - 1]
    for k in range(n):
        gens.append(pool.add([u(l) * u(k - l) for l in range(-n, n + 1) if u(l) and u(k - l)]) - us[k])
    return gens, us


# F5 is left out where it does not answer in minutes under any limit (cyclic-6
# in lex and grlex, katsura-5 in lex), or takes seconds past the default limit
# (katsura-5 in grlex).
FAMILIES = [(fam, n, order, engine)
            for fam, sizes in ((cyclic, (4, 5, 6)), (katsura, (3, 4, 5)))
            for n in sizes for order in ("lex", "grlex", "grevlex") for engine in ("compute", "compute_f5")
            if engine == "compute" or (fam, n, order) not in {(cyclic, 6, "lex"), (cyclic, 6, "grlex"),
                                                               (katsura, 5, "lex"), (katsura, 5, "grlex")}]


@pytest.mark.parametrize("family, n, order, engine", FAMILIES,
                         ids=[f"{f.__name__}-{n}-{o}-{e}" for f, n, o, e in FAMILIES])
def test_standard_families_answer_well_inside_the_default_step_limit(pool, family, n, order, engine):
    # katsura-4 in lex was refused by compute_f5 under the default limit once
    # coefficient arithmetic was charged: its normal forms multiply coefficients
    # of thousands of bits. A quarter of the default limit must suffice, and
    # both engines give the one reduced basis.
    gens, xs = family(pool, n)
    want = [str(g) for g in q.GroebnerBasis.compute(gens, xs, order).to_exprs()]
    q.push_budget(max_steps=2**26 // 4)
    try:
        got = [str(g) for g in getattr(q.GroebnerBasis, engine)(gens, xs, order).to_exprs()]
    finally:
        q.pop_budget()
    assert sorted(got) == sorted(want)


def test_fglm_staircase_cap_is_a_budget_error(pool):
    # 2^14 standard monomials: past the cap, refused rather than enumerated.
    xs = [pool.symbol(f"v{i}") for i in range(14)]
    with pytest.raises(q.BudgetExceededError, match="E-BUDGET-002"):
        q.GroebnerBasis.compute([v**2 - v for v in xs], xs)


_SWELLING_RUN = r"""
import quorvane as q
pool = q.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")
try:
    q.solve([(x + 1) ** 1024 - y, x * y - 1], [x, y])
except q.QuorvaneError as e:
    print(e.code)
"""


def test_swelling_normal_form_meets_the_step_cap():
    # Under 2^20 input bits, but its first normal forms multiply thousand-bit
    # coefficients into every step: charged by their arithmetic, they meet the
    # default cap within seconds instead of running for minutes. The child's
    # timeout only catches a run that is no longer charged.
    run = subprocess.run([sys.executable, "-c", _SWELLING_RUN], capture_output=True, text=True, timeout=120)
    assert run.stdout.strip() == "E-BUDGET-002", run.stderr[-2000:]


_NESTED_SQUARINGS_UNDER_A_BUDGET = r"""
import json, time
import quorvane as q

pool = q.ExprPool()
x = pool.symbol("x")
d = x + 1
for _ in range(10):
    d = d * d  # (x + 1)^1024 as ten squarings


def shown(r):
    if isinstance(r, list):
        return [[str(c.primary().to_exprs()), str(c.associated_prime().to_exprs())] for c in r]
    return str(r.to_exprs())


def run(call):
    # CPU time: the work done, which a loaded machine does not inflate.
    start = time.thread_time()
    try:
        out = shown(call())
    except q.QuorvaneError as e:
        out = e.code
    return out, time.thread_time() - start


# The factors of y^1024 - 1 at y = x + 1: x, then y^(2^j) + 1 for j < 10.
primes = [x] + [(x + 1) ** (2**j) + 1 for j in range(10)]
want = {"radical": shown(q.GroebnerBasis.compute([d - 1], [x])),
        "primary_decomposition": [[shown(q.GroebnerBasis.compute([p], [x]))] * 2 for p in primes]}
for name, call in (("radical", lambda: q.radical([d - 1], [x])),
                   ("primary_decomposition", lambda: q.primary_decomposition([d - 1], [x]))):
    free, free_time = run(call)
    # 200 ms, and a fifth of the unbudgeted work (which meets the polls): the
    # wall clock passes at least as fast as the calling thread's CPU time.
    for wall_ms in (200, free_time * 200):
        q.push_budget(wall_ms=wall_ms)
        held, held_time = run(call)
        q.pop_budget()
        print(json.dumps({"name": name, "want": want[name], "free": free, "free_time": free_time,
                          "held": held, "held_time": held_time, "wall_ms": wall_ms}), flush=True)
"""


def test_factoring_a_principal_generator_stops_for_the_budget():
    # (x + 1)^1024 - 1 was factored in one multivariate FLINT call of seconds
    # that a wall budget of 200 ms could not stop. Now the budget is polled
    # between the factoriser's stages: under it the call answers as without
    # it, or stops with the budget error near its deadline, in CPU time (the
    # product of the radical's factors polls too).
    run = subprocess.run([sys.executable, "-c", _NESTED_SQUARINGS_UNDER_A_BUDGET], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    assert [r["name"] for r in rows] == ["radical"] * 2 + ["primary_decomposition"] * 2
    for row in rows:
        assert row["free"] == row["want"], row["name"]
        if row["held"] != row["free"]:
            assert row["held"] == "E-BUDGET-001", row["name"]
            # The thread's CPU time cannot pass the wall time: stopped near the
            # deadline, not after an unpolled stretch of work.
            assert row["held_time"] < row["wall_ms"] / 1000 + 0.1, row


@pytest.mark.parametrize("make", [
    lambda x, y: (x + 1) ** 600 - y,
    lambda x, y: ((x + y + 1) ** 70 - 1) * y,
    lambda x, y: x ** (2**20 - 1) + 2,
    lambda x, y: x ** 3000 + 3,
])
def test_generator_past_the_factoring_caps_is_a_budget_error(ring, make):
    # FLINT's multivariate factoriser is one call the budget cannot stop, and so
    # is Zassenhaus's algorithm inside the univariate one: each is charged its
    # estimated work before it is made, and past the step limit refused as an
    # exhausted budget (x^3000 + 3 took seconds, x^(2^20 - 1) + 2 for ever).
    # High degree with few terms stays under the default limit and answers.
    g = make(ring["x"], ring["y"])
    assert len(q.radical([(ring["x"] + 1) ** 300 - ring["y"]], [ring["x"], ring["y"]]).to_exprs()) == 1
    for engine in (q.radical, q.primary_decomposition):
        with pytest.raises(q.BudgetExceededError, match=r"E-BUDGET-002.*step limit 67108864 reached"):
            engine([g], [ring["x"], ring["y"]])


@pytest.mark.parametrize("steps, answers", [(None, False), (10**7, False), (2**30, True)])
def test_factoring_size_is_governed_by_the_step_limit(ring, steps, answers):
    # x^4096 - 1 was refused under any budget, as "step limit 2048 reached":
    # a fixed degree cap reported as a step limit that raising max_steps could
    # not pass. Its factoring is charged in steps, so a larger limit lets it run.
    x = ring["x"]
    if steps:
        q.push_budget(max_steps=steps)
    try:
        if answers:
            want = q.GroebnerBasis.compute([x**4096 - 1], [x]).to_exprs()
            assert str(q.radical([x**4096 - 1], [x]).to_exprs()) == str(want)
        else:
            with pytest.raises(q.BudgetExceededError, match=rf"step limit {steps or 2**26} reached"):
                q.radical([x**4096 - 1], [x])
    finally:
        if steps:
            q.pop_budget()


def intersect_all(pool, bases, vars_):
    """The intersection of ideals by eliminating s from s*I + (1 - s)*J."""
    s = pool.symbol("s_aux")
    acc = bases[0].to_exprs()
    for b in bases[1:]:
        gens = [s * f for f in acc] + [(1 - s) * g for g in b.to_exprs()]
        acc = q.GroebnerBasis.compute(gens, [s] + vars_).eliminate([s]).to_exprs()
    return q.GroebnerBasis.compute(acc, vars_)


PRIMARY_CASES = [
    (["x*y"], ["x", "y"], [("x", "x"), ("y", "y")]),
    (["x**2", "x*y"], ["x", "y"], [("x", "x"), ("x**2, y", "x, y")]),
    (["x*y", "y*z"], ["x", "y", "z"], [("y", "y"), ("x, z", "x, z")]),
    (["(x + 1)**2"], ["x", "y"], [("x**2 + 2*x + 1", "x + 1")]),
    (["x**2*y - y"], ["x", "y"], [("y", "y"), ("x - 1", "x - 1"), ("x + 1", "x + 1")]),
    (["x**2 - 1", "y"], ["x", "y"], [("x - 1, y", "x - 1, y"), ("x + 1, y", "x + 1, y")]),
    (["x - y", "(y**2 - 2)**2"], ["x", "y"], [("x - y, (y**2 - 2)**2", "x - y, y**2 - 2")]),
    (["x*y - x", "y**2 - y"], ["x", "y"], [("y - 1", "y - 1"), ("x, y", "x, y")]),
    (["x**3", "y**2", "x*y"], ["x", "y"], [("x, y**2", "x, y"), ("y, x**3", "x, y")]),
    # Components in fewer variables than the ring (y, z - 1 leaves x free), and splits
    # along a generator that factors, (x - y)(x + y - 1), checked by intersecting back.
    (["z**2 - z", "x*(z - 1)", "y*z"], ["x", "y", "z"], [("y, z - 1", "y, z - 1"), ("x, z", "x, z")]),
    (["z", "(x - y)*(x + y - 1)"], ["x", "y", "z"], [("x - y, z", "x - y, z"), ("x + y - 1, z", "x + y - 1, z")]),
    (["(x - y)*(x + y - 1)", "z*(x - y)"], ["x", "y", "z"], [("x - y", "x - y"), ("x + y - 1, z", "x + y - 1, z")]),
    (["x*y - 1", "(x - 1)*(y + 2)"], ["x", "y"], [("x - 1, y - 1", "x - 1, y - 1"), ("x + 1/2, y + 2", "x + 1/2, y + 2")]),
]


@pytest.mark.parametrize("polys,names,expected", PRIMARY_CASES)
def test_primary_decomposition_intersects_back(pool, polys, names, expected):
    exprs, vars_ = build(pool, polys, names)
    parts = q.primary_decomposition(exprs, vars_)
    got = [(as_sympy(c.primary().to_exprs()), as_sympy(c.associated_prime().to_exprs())) for c in parts]
    env = {n: sp.Symbol(n) for n in names}

    def reduced(text):
        gens = [sp.sympify(s, locals=env) for s in text.split(", ")]
        return sympy_reduced([str(g) for g in gens], names, "lex")

    def key(primary, prime):
        return (tuple(sorted(map(str, primary))), tuple(sorted(map(str, prime))))

    assert sorted(key(a, b) for a, b in got) == sorted(key(reduced(a), reduced(b)) for a, b in expected)
    ideal = q.GroebnerBasis.compute(exprs, vars_)
    back = intersect_all(pool, [c.primary() for c in parts], vars_)
    assert all(ideal.contains(f) for f in back.to_exprs()) and all(back.contains(f) for f in exprs)
    assert "PrimaryComponent(primary_generators=" in repr(parts[0])


RADICAL_CASES = [
    (["x**2*y"], ["x", "y"], ["x*y"]),
    (["x**2", "x*y"], ["x", "y"], ["x"]),
    (["x**2 - 2*x + 1", "y**2"], ["x", "y"], ["x - 1", "y"]),
    (["(x + 1)**2*(x - 1)"], ["x", "y"], ["x**2 - 1"]),
    (["x*y - x", "y**2 - y"], ["x", "y"], ["x*y - x", "y**2 - y"]),
    (["1"], ["x"], ["1"]),
]


@pytest.mark.parametrize("polys,names,expected", RADICAL_CASES)
def test_radical(pool, polys, names, expected):
    exprs, vars_ = build(pool, polys, names)
    r = q.radical(exprs, vars_)
    assert r.order == "lex"
    assert as_sympy(r.to_exprs()) == sympy_reduced(expected, names, "lex")
    # Certificate: the radical contains the ideal.
    assert all(r.contains(f) for f in exprs)


def test_refusals_and_argument_errors(pool, ring):
    x, y, z = ring["x"], ring["y"], ring["z"]
    with pytest.raises(q.QuorvaneError, match=r"\[E-IDEAL-006\] cannot certify a primary decomposition") as e:
        q.primary_decomposition([x**2 - y**3, z], [x, y, z])
    assert e.value.code == "E-IDEAL-006" and "no general algorithm is implemented" in e.value.remediation
    with pytest.raises(q.QuorvaneError, match=r"\[E-IDEAL-005\] cannot certify √I") as e:
        q.radical([x**2 - y**3, z], [x, y, z])
    assert e.value.code == "E-IDEAL-005"
    xs = [pool.symbol(f"m{i}") for i in range(18)]
    monomials = [xs[2 * i] * xs[2 * i + 1] for i in range(9)]
    with pytest.raises(q.QuorvaneError, match="E-IDEAL-006.*component ceiling"):
        q.primary_decomposition(monomials, xs)
    assert len(q.primary_decomposition(monomials[:8], xs)) == 256
    assert q.primary_decomposition([x, x - 1], [x, y]) == []
    zero = q.primary_decomposition([x - x], [x, y])
    assert len(zero) == 1 and len(zero[0].primary()) == 0
    with pytest.raises(ValueError, match="radical requires at least one polynomial"):
        q.radical([])
    with pytest.raises(ValueError, match="radical requires at least one variable"):
        q.radical([x], [])
    with pytest.raises(ValueError, match="no free symbols"):
        q.radical([pool.integer(2)])
    with pytest.raises(ValueError, match="primary_decomposition requires at least one polynomial and one variable"):
        q.primary_decomposition([x], [])
    # Without vars the free symbols are used in creation order.
    assert [str(v) for v in q.radical([y**2, x**2]).variables()] == ["x", "y"]


def test_parametric_basis(pool, ring):
    x, y, a = ring["x"], ring["y"], ring["a"]
    basis = q.ParametricGroebnerBasis.compute([a * x - y, x + y - 1], [x, y], [a])
    assert repr(basis) == "ParametricGroebnerBasis(n_generators=2, n_params=1, n_conditions=2)"
    assert as_sympy(basis.to_exprs()) == {sp.sympify("x - 1/(a + 1)"), sp.sympify("y - a/(a + 1)")}
    assert sympy_list(basis.conditions()) == sympy_list([a + 1, a])
    assert not basis.is_regular_at([-1]) and basis.is_regular_at([3])
    assert sympy_list(basis.vanishing_conditions([-1])) == sympy_list([a + 1])
    assert as_sympy(basis.specialize([3]).to_exprs()) == as_sympy([x - Fraction(1, 4), y - Fraction(3, 4)])
    with pytest.raises(q.ParamGroebnerError, match="E-PARAMGB-004.*1 of the basis's conditions"):
        basis.specialize([-1])
    with pytest.raises(q.ParamGroebnerError, match="expected 1, got 2"):
        basis.is_regular_at([1, 2])
    with pytest.raises(TypeError, match="cannot coerce 0.5 to a rational"):
        basis.specialize([0.5])
    with pytest.raises(ValueError, match="parameters cannot be eliminated — they are in the coefficient field"):
        basis.eliminate([a])
    assert len(basis.eliminate([])) == 2
    assert basis.contains(basis[0]) and basis.contains(a * x - y) and not basis.contains(x)
    red = basis.reduce(x)
    assert [str(v) for v in red.variables()] == ["x", "y"] and [str(v) for v in red.parameters()] == ["a"]
    poly = basis[0]
    assert (poly.n_vars, poly.n_params, repr(poly)) == (2, 1, "ParametricGbPoly(n_terms=2, n_params=1)")
    assert poly.specialize([Fraction(1, 2)]).terms() == [((0, 0), Fraction(-2, 3)), ((1, 0), 1)]
    with pytest.raises(q.ParamGroebnerError, match="0 of the basis's conditions"):
        poly.specialize([-1])
    assert isinstance(q.GroebnerBasis.compute([a * x - y, x + y - 1], [x, y], params=[a]), q.ParametricGroebnerBasis)
    with pytest.raises(ValueError, match="cannot be both a ring variable and a coefficient-field parameter"):
        q.ParametricGroebnerBasis.compute([x], [x, a], [a])
    empty = q.ParametricGroebnerBasis.compute([x - 1], [x], [])
    assert empty.n_params == 0 and empty.conditions() == []


def test_parametric_eliminate_recomputes_under_an_elimination_order(ring):
    x, y, t, a = ring["x"], ring["y"], ring["t"], ring["a"]
    basis = q.ParametricGroebnerBasis.compute([x - a * t, y - t**2], [x, y, t], [a], "grevlex")
    out = basis.eliminate([t])
    assert len(out) == 1 and out.contains(a**2 * y - x**2)


def test_parametric_specialisation_matches_direct_bases(pool):
    x, y, z, a, b = (pool.symbol(n) for n in ("x", "y", "z", "a", "b"))
    rng = random.Random(7)
    systems = [
        [a * x**2 + y - b, x * y - a, y**2 + b * z - 1, z - a * x],
        [x**2 + a * y**2 - 1, b * x - y],
        [a * x - y * z, b * y - x * z, z**2 - a * b],
    ]
    for gens in systems:
        for order in ("lex", "grevlex"):
            basis = q.ParametricGroebnerBasis.compute(gens, [x, y, z], [a, b], order)
            checked = 0
            while checked < 4:
                point = [Fraction(rng.randint(-9, 9), rng.randint(1, 4)) for _ in range(2)]
                if not basis.is_regular_at(point):
                    continue
                special = basis.specialize(point)
                env = {"a": sp.Rational(point[0].numerator, point[0].denominator),
                       "b": sp.Rational(point[1].numerator, point[1].denominator)}
                texts = [str(sp.sympify(str(g).replace("^", "**")).subs(env)) for g in gens]
                assert as_sympy(special.to_exprs()) == sympy_reduced(texts, ["x", "y", "z"], order)
                checked += 1


def random_system(rng, names, digits=1):
    gens = sp.symbols(names)
    polys = []
    for _ in range(rng.randint(1, len(names) + 1)):
        terms = []
        for _ in range(rng.randint(1, 4)):
            if digits > 1:
                mono = sp.Integer(rng.randint(-(10**digits), 10**digits)) / rng.randint(1, 10**digits)
            else:
                mono = sp.Integer(rng.choice([-3, -2, -1, 1, 2, 5])) / rng.choice([1, 1, 2, 3])
            for g in gens:
                mono *= g ** rng.randint(0, 2)
            terms.append(mono)
        p = sp.expand(sum(terms))
        if p != 0:
            polys.append(str(p))
    return polys or ["x"]


def test_randomized_against_sympy(pool):
    rng = random.Random(20261214)
    for case in range(240):
        names = ["x", "y"] if case % 3 else ["x", "y", "z"]
        order = ("lex", "grlex", "grevlex")[case % 3]
        polys = random_system(rng, names)
        exprs, vars_ = build(pool, polys, names)
        expected = sympy_reduced(polys, names, order)
        got = q.GroebnerBasis.compute(exprs, vars_, order)
        assert as_sympy(got.to_exprs()) == expected, (polys, order)
        if case % 4 == 0:
            assert as_sympy(q.GroebnerBasis.compute_f5(exprs, vars_, order).to_exprs()) == expected, (polys, order)


def test_randomized_wide_coefficients_against_sympy(pool):
    # 30-digit coefficients swell past the exact loop's ceiling at once: the
    # graded bases come from images modulo primes, lifted and checked over Q.
    rng = random.Random(20261215)
    for case in range(40):
        names = ["x", "y"] if case % 2 else ["x", "y", "z"]
        order = ("grlex", "grevlex")[case % 2]
        polys = random_system(rng, names, digits=30)
        exprs, vars_ = build(pool, polys, names)
        expected = sympy_reduced(polys, names, order)
        assert as_sympy(q.GroebnerBasis.compute(exprs, vars_, order).to_exprs()) == expected, (polys, order)
        if case % 4 == 0:
            assert as_sympy(q.GroebnerBasis.compute_f5(exprs, vars_, order).to_exprs()) == expected, (polys, order)
