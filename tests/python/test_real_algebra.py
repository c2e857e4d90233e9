"""Real algebra: CAD decisions, satisfiability, projection and lifting, Routh–Hurwitz."""
import itertools
import random
from fractions import Fraction

import pytest

import quorvane as q


@pytest.fixture
def P():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def num(pool, v):
    v = Fraction(v)
    return pool.integer(v.numerator) / pool.integer(v.denominator) if v.denominator != 1 else pool.integer(v.numerator)


def check_witness(pool, body_vals, witness):
    """Every reported witness value is an exact rational; the caller evaluates the body."""
    return {k: Fraction(v) for k, v in witness.items()}


def test_named_sentences(P):
    pool, x, y = P
    n = lambda v: num(pool, v)
    E, A, And = q.Exists, q.Forall, q.And
    cases = [
        # every open cell is sampled: the cell between the two close roots
        (E(x, E(y, pool.lt(50 * x**2 - 100 * x + 49, n(0)))), True),
        # exact signs at an algebraic point: √2 < 3/2
        (E(x, And(pool.pred_eq(x**2, n(2)), pool.ge(x, n(Fraction(3, 2))))), False),
        (E(x, And(pool.pred_eq(x**2, n(2)), pool.ge(x, n(1)))), True),
        (E(x, pool.pred_eq(x**2, n(2))), True),
        # rationals a hair on either side of √2 = 1.41421356…
        (E(x, And(pool.pred_eq(x**2, n(2)), pool.ge(x, n(Fraction(141421356, 10**8))))), True),
        (E(x, And(pool.pred_eq(x**2, n(2)), pool.ge(x, n(Fraction(141421357, 10**8))))), False),
        # a neighbouring root 10⁻⁹ away is not the root of x² − 2
        (E(x, And(pool.pred_eq((x**2 - 2) * (10**9 * x - 1414213563), n(0)),
                  pool.pred_eq(x**2, n(2)))), True),
        (E(x, And(pool.pred_eq(10**9 * x - 1414213563, n(0)), pool.pred_eq(x**2, n(2)))), False),
        (E(x, E(y, And(pool.pred_eq(y**2, x), pool.pred_eq(x**2, n(2))))), True),
        (E(x, E(y, And(pool.pred_eq(y**2, x), And(pool.pred_eq(x**2, n(2)), pool.lt(x, n(0)))))), False),
        (E(x, And(pool.le(x**2, n(2)), pool.ge(x**2, n(2)))), True),
        # alternation decided at the algebraic outer cells x = ±√2 only
        (E(x, A(y, pool.lt(y * (x**2 - 2), n(1)))), True),
        (A(x, E(y, pool.pred_eq(y**2, x))), False),
        (E(x, A(y, pool.ge(y**2, x))), True),
        (A(x, pool.gt(x**2 + 1, n(0))), True),
        (A(x, pool.gt(x**2, n(1))), False),
        (E(x, pool.lt(x**2 - 3 * x + 2, n(0))), True),
        (E(x, pool.lt(x**2, n(0))), False),
        (E(x, E(y, And(pool.pred_eq(x**2, n(2)), pool.gt(y, x)))), True),
        (E(x, E(y, And(pool.pred_eq(x**2 + y**2, n(3)), pool.pred_eq(x * y, n(1))))), True),
        (E(x, E(y, And(pool.pred_eq(x**2 + y**2, n(1)), pool.pred_eq(x * y, n(1))))), False),
        # a repeated bound variable: the inner quantifier rebinds x
        (E(x, A(x, pool.gt(x**2, n(-1)))), True),
        (A(y, E(y, pool.lt(y, n(0)))), True),
        # rational coefficients
        (E(x, And(pool.gt(x, n(Fraction(1, 3))), pool.lt(x, n(Fraction(1, 2))))), True),
        (pool.lt(n(2), n(3)), True),
        (pool.pred_eq(n(1), n(2)), False),
        (q.And(E(x, pool.gt(x, n(0))), pool.pred_true()), True),
    ]
    for sentence, expected in cases:
        truth, witness = q.decide(sentence)
        assert truth is expected, sentence
        if witness is not None:
            assert truth and all(Fraction(v) is not None for v in witness.values())


def test_witnesses_satisfy_the_body(P):
    pool, x, y = P
    n = lambda v: num(pool, v)
    truth, w = q.decide(q.Exists(x, q.Exists(y, pool.lt(x**2 + y**2, n(1)))))
    assert truth and Fraction(w["x"]) ** 2 + Fraction(w["y"]) ** 2 < 1
    truth, w = q.decide(q.Exists(x, pool.lt(x**2, n(2))))
    assert truth and Fraction(w["x"]) ** 2 < 2
    truth, w = q.decide(q.Exists(x, q.Forall(y, pool.ge(y**2, x))))
    assert truth and Fraction(w["x"]) <= 0
    assert q.decide(q.Exists(x, pool.pred_eq(x**2, n(2)))) == (True, None)


def test_three_variable_classics(P):
    pool, x, y = P
    z, a, b, c, d = (pool.symbol(v) for v in "zabcd")
    n = lambda v: num(pool, v)
    E, A, And, Or, Not = q.Exists, q.Forall, q.And, q.Or, q.Not
    imp = lambda p, r: Or(Not(p), r)
    ball = pool.lt(x**2 + y**2 + z**2, n(1))
    half = Fraction(1, 2)

    def ellipse(aa, bb, cc):  # Kahan: the ellipse (x-c)²/a² + y²/b² = 1 lies in the unit disc
        return A(x, A(y, imp(pool.pred_eq(bb**2 * (x - cc) ** 2 + aa**2 * y**2, aa**2 * bb**2),
                             pool.le(x**2 + y**2, n(1)))))

    def davenport_heintz(Q):
        return Q(d, E(c, A(b, A(a, imp(Or(And(pool.pred_eq(a, d), pool.pred_eq(b, c)),
                                          And(pool.pred_eq(a, c), pool.pred_eq(b, n(1)))), pool.pred_eq(a**2, b))))))

    umbrella = pool.pred_eq(x**2, y**2 * z)
    cases = [
        # the projection of the ball is the disc, both ways (the ∃z sits under connectives)
        (A(x, A(y, And(imp(E(z, ball), pool.lt(x**2 + y**2, n(1))), imp(pool.lt(x**2 + y**2, n(1)), E(z, ball))))), True),
        (E(x, E(y, E(z, ball))), True),
        # Whitney umbrella: below z = 0 only its handle x = y = 0
        (E(x, E(y, E(z, And(umbrella, pool.lt(z, n(0)))))), True),
        (E(x, E(y, E(z, And(And(umbrella, pool.lt(z, n(0))), pool.pred_ne(y, n(0)))))), False),
        (A(z, E(x, E(y, umbrella))), True),
        (ellipse(n(half), n(Fraction(1, 3)), n(Fraction(1, 4))), True),
        (ellipse(n(half), n(Fraction(1, 3)), n(Fraction(3, 5))), False),
        (ellipse(n(half), n(half), n(half)), True),  # touches the circle at (1, 0)
        (E(b, E(c, And(pool.gt(b, n(half)), ellipse(n(half), b, c)))), True),
        (E(b, E(c, And(pool.gt(b, n(1)), ellipse(n(half), b, c)))), False),
        (E(a, E(b, E(c, And(And(pool.gt(a, n(0)), pool.gt(b, n(0))), ellipse(a, b, c))))), True),
        (A(x, E(y, E(z, And(pool.pred_eq(x**2 + y**2 + z**2, n(1)), pool.pred_eq(x * y * z, n(0)))))), False),
        (A(x, A(y, E(z, pool.pred_eq(z**2 + x * z + y, n(0))))), False),
        (A(x, E(y, A(z, pool.ge(z**2 + x * z + y, n(0))))), True),
        (davenport_heintz(E), True),  # d = ±1
        (davenport_heintz(A), False),
        (A(x, A(y, A(z, imp(And(And(pool.ge(x, n(0)), pool.ge(y, n(0))), pool.ge(z, n(0))),
                            pool.ge(x**3 + y**3 + z**3 - 3 * x * y * z, n(0)))))), True),
        # bound variables captured by prenexing are renamed: y < x < y - 5 is never asked
        (E(x, And(pool.gt(x, n(1)), E(y, And(pool.lt(y, x), E(x, pool.lt(x, y - 5)))))), True),
        (And(E(x, pool.gt(x, n(0))), E(x, pool.lt(x, n(0)))), True),
        # the tower Q(√2, √3) at a section over a section
        (E(x, E(y, E(z, And(And(pool.pred_eq(x**2, n(2)), pool.pred_eq(y**2, n(3))),
                            pool.pred_eq(z * x * y, n(6)))))), True),
        # z = √2 + √3 = 3.1462643…, a section over the primitive element of Q(√2, √3)
        *[(E(x, E(y, E(z, And(And(pool.pred_eq(x**2, n(2)), pool.pred_eq(y**2, n(3))),
                              And(pool.pred_eq(z, x + y), pool.ge(z, n(Fraction(r, 10**6)))))))), r < 3146265)
          for r in (3146264, 3146265)],
    ]
    for sentence, expected in cases:
        truth, witness = q.decide(sentence)
        assert truth is expected, sentence
    truth, w = q.decide(E(x, E(y, E(z, And(umbrella, pool.lt(z, n(0)))))))
    assert w == {"x": "0", "y": "0", "z": "-1"}
    truth, w = q.decide(davenport_heintz(E))
    assert Fraction(w["d"]) in (1, -1)


def test_refusals(P):
    pool, x, y = P
    z = pool.symbol("z")
    w = [pool.symbol(f"w{i}") for i in range(4)]
    zero = pool.integer(0)
    cases = [
        (x + 1, "E-LOGIC-001"),
        (pool.gt(x, zero), "E-CAD-001"),
        (q.Exists(x, q.Exists(y, q.Exists(z, q.Exists(w[0], q.Exists(w[1], q.Exists(w[2], q.Exists(
            w[3], pool.gt(x + y + z + w[0] + w[1] + w[2] + w[3], zero)))))))), "more than 6 bound variables"),
        (q.Exists(x, q.Forall(y, pool.gt(x * y, z))), "E-CAD-001"),
        # x·z + y vanishes identically over x = y = 0, below a fourth level
        (q.Exists(x, q.Exists(y, q.Exists(z, q.Exists(w[0], q.And(
            q.And(pool.pred_eq(x, zero), pool.pred_eq(y, zero)),
            q.And(pool.pred_eq(x * z + y, zero), pool.gt(w[0], z))))))), "not well-oriented"),
        (q.Exists(x, pool.gt(x + y, zero)), "E-CAD-001"),
        (q.Exists(x + 1, pool.gt(x, zero)), "E-CAD-001"),
        (q.Exists(x, pool.lt(q.sin(x), zero)), "E-POLY-006"),
    ]
    for sentence, code in cases:
        with pytest.raises(q.CadError) as info:
            q.decide(sentence)
        assert code in str(info.value), (sentence, str(info.value))


def test_budget_stop_is_the_budget_error(P):
    pool, x, y = P
    z, w = pool.symbol("z"), pool.symbol("w")
    body = q.And(pool.lt((x**2 + y**2 - 1) * (x - y) ** 3 + x**5 * y, pool.integer(0)),
                 pool.gt(x**4 * y**3 - 7 * x * y + 3, pool.integer(0)))
    amgm = x**4 + y**4 + z**4 + w**4 - 4 * x * y * z * w
    ball = q.And(pool.lt(x**2 + y**2 + z**2, pool.integer(1)), pool.gt(x * y * z, pool.integer(1)))
    for call in (lambda: q.decide(q.Forall(x, q.Exists(y, body))),
                 lambda: q.decide(q.Exists(x, q.Exists(y, q.Exists(z, ball)))),
                 lambda: q.sos_decompose(amgm, [x, y, z, w])):
        q.push_budget(max_steps=5)
        try:
            with pytest.raises(q.BudgetExceededError):
                call()
        finally:
            q.pop_budget()


def test_satisfiable(P):
    pool, x, y = P
    z = pool.symbol("z")
    n = lambda v: num(pool, v)
    p = pool.symbol("p", q.Domain.Positive)
    cases = [
        (q.And(pool.gt(x, n(1)), pool.lt(x, n(3))), {"x": "2"}),
        (q.And(pool.ge(x, n(1)), pool.le(x, n(1))), {"x": "1"}),
        (q.And(pool.gt(x, n(1)), pool.le(x, n(1))), False),
        (pool.lt(x, n(Fraction(1, 2))), {"x": "-1/2"}),
        (pool.ge(x, n(-3)), {"x": "-3"}),
        (pool.pred_true(), True),
        (pool.pred_false(), False),
        (pool.pred_not(pool.lt(x, n(2))), {"x": "2"}),
        (q.Or(pool.lt(x, n(0)), pool.gt(x, n(5))), {"x": "-1"}),
        (q.And(pool.gt(x, n(0)), pool.lt(y, n(0))), {"x": "1", "y": "-1"}),
        (q.Exists(x, pool.gt(x, n(0))), {"x": "1"}),
        # the first feasible branch of an Or does not refute the conjunction
        (q.And(q.Or(pool.lt(x, n(0)), pool.gt(x, n(5))), pool.gt(x, n(3))), "check"),
        (pool.lt(p, n(0)), False),
        (pool.lt(x**2 + y**2, n(0)), False),
        (pool.lt(x**2 + y**2, n(1)), "check"),
        (pool.pred_eq(x**2, n(2)), None),  # satisfiable only at irrational points
        (q.And(pool.lt(x**2 + y**2 + z**2, n(1)), pool.gt(x + y + z, n(1))), "check"),
        (q.And(pool.lt(x**2 + y**2 + z**2, n(1)), pool.gt(x + y + z, n(2))), False),
        (q.Forall(y, pool.ge(y**2, x)), "check"),
        (q.And(pool.gt(x, n(0)), q.Forall(y, pool.ge(y**2, x))), False),
        (q.Exists(y, pool.pred_eq(y**2, x)), "check"),
        # the bound x is not the free x
        (q.And(pool.lt(x, n(0)), q.Exists(x, pool.gt(x, n(0)))), {"x": "-1"}),
        (x + 1, None),
        (pool.gt(x, pool.float(2.5)), None),
    ]
    for formula, expected in cases:
        got = q.satisfiable(formula)
        if expected == "check":
            assert isinstance(got, dict), formula
        else:
            assert got == expected, (formula, got)
    with pytest.raises(TypeError, match="argument 'formula'"):
        q.satisfiable(1)
    deep = pool.gt(x, n(0))
    for _ in range(2100):
        deep = pool.pred_not(deep)
    with pytest.raises(q.DepthLimitError):
        q.satisfiable(deep)


def test_projection_splits_common_factors(P):
    pool, x, y = P
    one = pool.integer(1)
    assert [str(e) for e in q.cad_project([x**2 + y**2 - 1], y)] == ["(-4 + (x^2 * 4))"]
    # (xy - 1)(x + y) and xy - 1 share a factor: their resultant vanishes, the
    # basis {xy - 1, x + y} keeps both (x = 0 and x² + 1 = 0 bound the cells).
    proj = q.cad_project([(x * y - 1) * (x + y), x * y - 1], y)
    lifted = q.cad_lift(proj, x)
    assert [(iv.lo, iv.hi) for iv in lifted] == [(0.0, 0.0)]
    assert q.cad_project([], y) == [] and q.cad_lift([], x) == []
    ivs = q.cad_lift([x**2 - 2, x - 1, (x - 1) ** 2], x)
    assert len(ivs) == 3 and ivs[1].lo == ivs[1].hi == 1.0
    with pytest.raises(ValueError, match="cad_lift expects all Expr in the same ExprPool"):
        q.cad_lift([q.ExprPool().symbol("x")], x)
    with pytest.raises(ValueError, match="cad_project expects all Expr in the same ExprPool"):
        q.cad_project([q.ExprPool().symbol("x")], y)
    with pytest.raises(TypeError):
        q.cad_project("xy", y)


def test_routh_hurwitz_shapes():
    pool = q.ExprPool()
    s, a, b, c = (pool.symbol(n) for n in "sabc")
    r = q.routh_hurwitz(s**2 + a * s + b, s)
    assert list(r) == ["degree", "first_column", "condition"] and r["degree"] == 2
    assert [str(e) for e in r["first_column"]] == ["1", "a", "b"]
    r = q.routh_hurwitz(s**3 + a * s**2 + b * s + c, s)
    assert len(r["first_column"]) == 4
    assert "a > 0" in str(r["condition"]) and "c > 0" in str(r["condition"])
    # a·b > 1 with a > 0: the stable region of s³ + a·s² + b·s + 1 exists but is not everything
    cond = q.routh_hurwitz(s**3 + a * s**2 + b * s + 1, s)["condition"]
    assert q.decide(q.Exists(a, q.Exists(b, cond)))[0] is True
    assert q.decide(q.Forall(a, q.Forall(b, cond)))[0] is False
    assert q.decide(q.Forall(a, q.Forall(b, q.Or(q.Not(cond), pool.gt(a * b, pool.integer(1))))))[0] is True
    # the sign of the leading coefficient is normalised: −s² − s − 1 is stable
    assert q.decide(q.routh_hurwitz(-(s**2) - s - 1, s)["condition"])[0] is True
    assert q.routh_hurwitz(pool.integer(-3), s)["degree"] == 0
    for poly, text in [(s * (s + 1), "characteristic polynomial is not polynomial"),
                       ((s + 1) ** 2, "not a polynomial in the analysis variable"),
                       (s**25 + 1, "degree exceeds the supported cap")]:
        with pytest.raises(q.CadError, match=text):
            q.routh_hurwitz(poly, s)
    assert q.routh_hurwitz(s**24 + 1, s)["degree"] == 24
    with pytest.raises(ValueError, match="routh_hurwitz expects poly and var in the same ExprPool"):
        q.routh_hurwitz(s, q.ExprPool().symbol("s"))


def test_routh_hurwitz_against_numpy_roots():
    np = pytest.importorskip("numpy")
    rng = random.Random(20261214)
    pool = q.ExprPool()
    s = pool.symbol("s")
    checked = 0
    while checked < 60:
        deg = rng.randint(1, 7)
        coeffs = [rng.randint(-9, 9) for _ in range(deg + 1)]
        if coeffs[0] == 0:
            continue
        roots = np.roots(coeffs)
        margin = max(abs(r.real) for r in roots) and min(abs(r.real) for r in roots)
        if margin < 1e-3:
            continue  # too close to the imaginary axis for a float reference
        stable = bool(all(r.real < 0 for r in roots))
        poly = sum((pool.integer(c) * s ** (deg - i) for i, c in enumerate(coeffs)), pool.integer(0))
        cond = q.routh_hurwitz(poly, s)["condition"]
        # Numbers only: every comparison folds, so the condition is the verdict itself.
        assert str(cond) == str(stable), (coeffs, str(cond))
        checked += 1


@pytest.mark.parametrize("coeffs, verdict", [
    ([1, 2, 3, 4, 5], "False"),  # first column 1, 2, 1, −6, 5
    ([1, 2, 3], "True"),
    ([1, 1, 1, 1], "False"),     # a zero pivot: roots ±i on the axis
    ([-1, -2, -3, -1], "True"),  # −p has the same roots
])
def test_routh_hurwitz_of_numbers_is_a_verdict(coeffs, verdict):
    pool = q.ExprPool()
    s = pool.symbol("s")
    deg = len(coeffs) - 1
    poly = sum((pool.integer(c) * s ** (deg - i) for i, c in enumerate(coeffs)), pool.integer(0))
    assert str(q.routh_hurwitz(poly, s)["condition"]) == verdict


def test_routh_hurwitz_folds_the_numeric_entries_of_a_symbolic_table():
    """s³ + 2s² + s + a: the entries 1 and 2 are no conditions, a > 0 and 2 − a > 0 are."""
    pool = q.ExprPool()
    s, a = pool.symbol("s"), pool.symbol("a")
    cond = q.routh_hurwitz(s**3 + 2 * s**2 + s + a, s)["condition"]
    assert "2 > 0" not in str(cond) and "a > 0" in str(cond)
    assert q.decide(q.Forall(a, q.Or(q.Not(cond), pool.lt(a, pool.integer(2)))))[0] is True



@pytest.mark.parametrize("coeffs", [
    "a b c",      # a·s² + b·s + c: the stable a = b = c = -1 needs the case a < 0
    "a b c -1",   # stable only with every coefficient negative
    "a -6 b c",
    "a*b b c",    # a leading coefficient whose sign is a product's
])
def test_routh_hurwitz_symbolic_leading_coefficient_against_numpy_roots(coeffs):
    np = pytest.importorskip("numpy")
    rng = random.Random(coeffs)
    pool = q.ExprPool()
    s = pool.symbol("s")
    syms = {n: pool.symbol(n) for n in "abc"}
    terms = [eval(t, {}, syms) for t in coeffs.split()]
    deg = len(terms) - 1
    poly = sum((t * s ** (deg - i) for i, t in enumerate(terms)), pool.integer(0))
    cond = q.routh_hurwitz(poly, s)["condition"]
    seen = set()
    checked = 0
    while checked < 80:
        values = {n: rng.choice([-1, 1]) * rng.randint(1, 6) for n in "abc"}
        lead = eval(coeffs.split()[0], {}, values)
        numeric = [eval(t, {}, values) for t in coeffs.split()]
        roots = np.roots(numeric)
        if min(abs(r.real) for r in roots) < 1e-3:
            continue  # too close to the imaginary axis for a float reference
        stable = bool(all(r.real < 0 for r in roots))
        at = q.subs(cond, {syms[n]: pool.integer(v) for n, v in values.items()})
        assert q.decide(at)[0] is stable, values
        seen.add((lead > 0, stable))
        checked += 1
    assert (False, True) in seen  # a stable case with a negative leading coefficient was tried

# ---- randomized differential tests of sentences ------------------------------

def random_sentence(rng, nvars=2, degree=2, max_atoms=2):
    exps = [e for e in itertools.product(range(degree + 1), repeat=nvars) if sum(e) <= degree]
    atoms = [({e: rng.randint(-3, 3) for e in rng.sample(exps, rng.randint(1, 4))},
              rng.choice(["<", "<=", ">", ">=", "=", "!="])) for _ in range(rng.randint(1, max_atoms))]
    return "".join(rng.choice("EA") for _ in range(nvars)), atoms, rng.choice(["and", "or"])


def monomial(vs, exps, one):
    t = one
    for v, k in zip(vs, exps):
        if k:
            t = t * v**k
    return t


def to_quorvane(pool, vs, sentence):
    prefix, atoms, join = sentence
    zero = pool.integer(0)
    rel = {"<": pool.lt, "<=": pool.le, ">": pool.gt, ">=": pool.ge, "=": pool.pred_eq, "!=": pool.pred_ne}
    parts = []
    for poly, op in atoms:
        e = zero
        for exps, c in poly.items():
            e = e + pool.integer(c) * monomial(vs, exps, pool.integer(1))
        parts.append(rel[op](e, zero))
    body = parts[0]
    for part in parts[1:]:
        body = (q.And if join == "and" else q.Or)(body, part)
    for quant, v in reversed(list(zip(prefix, vs))):
        body = (q.Exists if quant == "E" else q.Forall)(v, body)
    return body


def to_z3(z3, sentence):
    prefix, atoms, join = sentence
    vs = list(z3.Reals(" ".join("xyz"[: len(prefix)])))
    parts = []
    for poly, op in atoms:
        e = sum((c * monomial(vs, exps, z3.RealVal(1)) for exps, c in poly.items()), z3.RealVal(0))
        parts.append({"<": e < 0, "<=": e <= 0, ">": e > 0, ">=": e >= 0, "=": e == 0, "!=": e != 0}[op])
    body = parts[0] if len(parts) == 1 else (z3.And if join == "and" else z3.Or)(*parts)
    for quant, v in reversed(list(zip(prefix, vs))):
        body = (z3.Exists if quant == "E" else z3.ForAll)([v], body)
    return body


@pytest.mark.parametrize("nvars, count, seed, max_atoms", [(2, 120, 36, 2), (3, 60, 37, 3)])
def test_random_sentences_against_z3(nvars, count, seed, max_atoms):
    """Every definite answer agrees with z3; refusals and z3's unknowns stay few."""
    z3 = pytest.importorskip("z3")
    rng = random.Random(seed)
    agree = refused = unknown = 0
    for _ in range(count):
        sentence = random_sentence(rng, nvars, 2, max_atoms)
        pool = q.ExprPool()
        vs = [pool.symbol(n) for n in "xyz"[:nvars]]
        try:
            truth, _ = q.decide(to_quorvane(pool, vs, sentence))
        except q.CadError:
            refused += 1
            continue
        solver = z3.Solver()
        solver.set("timeout", 3000)
        solver.add(to_z3(z3, sentence))
        verdict = solver.check()
        if verdict == z3.unknown:
            unknown += 1
            continue
        assert truth is (verdict == z3.sat), sentence
        agree += 1
    assert refused <= count // 20 and agree >= count * 8 // 10, (agree, refused, unknown)


def test_random_existential_sentences_against_sampling():
    """Without z3: a rational point where the body holds proves ∃x∃y true."""
    rng = random.Random(7)
    grid = [Fraction(i, 4) for i in range(-12, 13)]
    for _ in range(60):
        prefix, atoms, join = random_sentence(rng)
        atoms = [(p, op) for p, op in atoms if op in ("<", ">", "!=")] or [(atoms[0][0], "<")]
        sentence = ("EE", atoms, join)
        pool = q.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        truth, witness = q.decide(to_quorvane(pool, [x, y], sentence))

        def holds(a, b):
            vals = []
            for poly, op in atoms:
                v = sum(c * a**i * b**j for (i, j), c in poly.items())
                vals.append({"<": v < 0, ">": v > 0, "!=": v != 0}[op])
            return all(vals) if join == "and" else any(vals)

        if any(holds(a, b) for a in grid for b in grid):
            assert truth is True, sentence
        if truth and witness and len(witness) == 2:
            assert holds(Fraction(witness["x"]), Fraction(witness["y"])), (sentence, witness)


# ---- positivity certificates ---------------------------------------------------

def sympy_of(expr):
    sympy = pytest.importorskip("sympy")
    return sympy.sympify(str(expr).replace("^", "**"))


def test_certificates_are_exact_identities():
    sympy = pytest.importorskip("sympy")
    pool = q.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    cases = [
        (x**2 - 2 * x + 1, [x], "x^2 + -2*x + 1 = (-1*x + 1)^2"),
        (x**4 + y**4 - 2 * x**2 * y**2, [x, y], None),
        (x**2 + y**2, [x, y], None),
        (x**4 + y**4 + z**4 + 1 - x * y * z, [x, y, z], None),
        (pool.integer(3) / pool.integer(2), [x], "3/2 = 3/2*(1)^2"),
        # not diagonally dominant: the exact Gram factorisation finds it
        ((x + y + z) ** 2, [x, y, z], "x^2 + 2*x*y + 2*x*z + y^2 + 2*y*z + z^2 = (x + y + z)^2"),
    ]
    for target, vars_, identity in cases:
        c = q.sos_decompose(target, vars_)
        assert c.kind == "sos" and c.verify() is True
        if identity:
            assert c.identity == identity
        assert sympy.expand(sympy_of(c.expression) - sympy_of(target)) == 0
        assert repr(c) == f"PositivityCertificate(kind=sos, degree={c.degree}, squares={c.num_squares})"
    # a hostile shared expression is refused quickly, not expanded
    shared = x
    for _ in range(60):
        shared = shared * (shared + 1)
    with pytest.raises(q.CadError, match="not a polynomial in the analysis variable"):
        q.routh_hurwitz(shared, x)
    c = q.prove_nonneg(x * y, [x, y], constraints=[x, y])
    assert c.kind == "handelman" and c.identity == "x*y = (x)*(y)*(1)^2"
    assert c.claim == "0 <= x and 0 <= y  ==>  0 <= x*y" and c.verify() is True
    # constrained: sums of squares times the constraints where Handelman products fail
    for target, constraints in [(1 - x**4, [1 - x**2]), (2 - x - y, [1 - x**2, 1 - y**2]), (x**3, [x])]:
        c = q.prove_nonneg(target, [x, y], constraints=constraints)
        assert c.kind == "putinar" and c.verify() is True and c.to_lean() is not None
        rhs = sympy_of(c.expression)
        assert sympy.expand(rhs - sympy_of(target)) == 0
    with pytest.raises(TypeError):
        q.PositivityCertificate()


def test_no_certificate_without_non_negativity():
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    n = pool.integer
    cases = [
        (1 - x ** (2**31 - 1) * x ** (2**31 - 1) * x**2, [x], "E-SOS-001"),   # exponents never wrap
        (x * y, [x, y], "E-SOS-003"),
        (x, [x], "p(x = -1) = -1 < 0"),
        (n(-2), [x], "the target is the negative constant -2"),
        (x**3 + 100, [x], "total degree 3 is odd"),
        (x**2 + y, [x], "symbol `y` is not among the declared variables"),
        (q.sin(x), [x], "function application"),
        (x**2, [], "at least one variable is required"),
    ]
    for target, vars_, text in cases:
        with pytest.raises(q.SosError) as info:
            q.sos_decompose(target, vars_)
        assert text in str(info.value), (target, str(info.value))
    with pytest.raises(q.SosError, match="E-SOS-004"):
        q.sos_decompose(x**2, [x], basis_degree=13)
    with pytest.raises(q.SosError, match="E-SOS-003"):
        q.prove_nonneg(x - 2, [x], constraints=[x, 1 - x])


def test_lean_text():
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    text = q.sos_decompose(x**2 - 2 * x + 1, [x, y]).to_lean()
    assert text.startswith("import Mathlib.Tactic\n\n-- Quorvane positivity certificate (sos, degree 1)\n"
                           "-- 0 <= v0^2 + -2*v0 + 1  for all real v0, v1\n\n"
                           "-- Generated names of the symbols:\n-- v0 := \"x\"\n-- v1 := \"y\"\n\n")
    assert "theorem quorvane_sos_identity (v0 : ℝ) :\n" in text  # y occurs nowhere: no binder
    assert "  rw [quorvane_sos_identity]\n  positivity\n" in text
    assert "sorry" not in text and "admit" not in text
    c = q.prove_nonneg(x * y, [x, y], constraints=[x, y])
    assert "nlinarith [mul_nonneg (mul_nonneg hg0 hg1) (sq_nonneg ((1 : ℝ)))]" in c.to_lean()


# Names Lean reads as keywords or not as identifiers at all: the text says v0
# and shows the user's name only in the comment map, where it cannot end the
# comment line or spell an admission.
@pytest.mark.parametrize("name", ["fun", "end", "by", "at", "theorem", "λ", "théta", "1x", "x'", "admitted",
                                  "a\ntheorem t : False := by trivial"])
def test_lean_text_names_every_variable_v0(name):
    pool = q.ExprPool()
    v, w = pool.symbol(name), pool.symbol("w")
    for c in (q.sos_decompose(v**2 - 2 * v * w + w**2, [v, w]),
              q.prove_nonneg(v * w, [v, w], constraints=[v, w])):
        text = c.to_lean()
        assert text is not None and "admit" not in text and "sorry" not in text
        lines = text.splitlines()
        assert '-- v1 := "w"' in lines
        assert [line for line in lines if line.startswith("-- v0 := ")] != []
        theorems = [line for line in lines if line.startswith("theorem ")]
        assert len(theorems) >= 2 and all("(v0 v1 : ℝ)" in t or "(v0 : ℝ) (v1 : ℝ)" in t for t in theorems), text
        assert not any(f"({name} : ℝ)" in line or f"{name} ^ " in line for line in lines), text
