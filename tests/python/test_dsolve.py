"""dsolve and series_solve from Python: a table of equations, each solution substituted back
(exactly with our own diff and simplify where the solver says so, and independently with mpmath at
50 digits), coded refusals, budget stops, and differential tests against SymPy."""
import fractions
import itertools
import random
import zlib

import mpmath
import pytest
import sympy

import quorvane as q

DERIVS = ["yp", "ypp", "yppp", "y4", "y5", "y6"]

# (equation = 0 in x, y and the derivative symbols, order, method)
TABLE = [
    # separable
    ("yp - x*y", 1, "separable"),
    ("yp - x*y**2", 1, "separable"),
    ("yp - exp(x - y)", 1, "separable"),
    ("yp - y/x", 1, "separable"),
    # linear first order
    ("yp + y - x", 1, "linear"),
    ("yp + 2*y/x - x**2", 1, "linear"),
    ("yp - cos(x)", 1, "linear"),
    ("yp + y*cos(x) - cos(x)", 1, "linear"),
    ("x*yp - 3*y - x**5", 1, "linear"),
    # Bernoulli
    ("yp - y - x*y**2", 1, "bernoulli"),
    ("yp + y/x - y**2", 1, "bernoulli"),
    ("yp - y + y**3", 1, "bernoulli"),
    ("yp - (y/x + x/y)", 1, "bernoulli"),
    # exact
    ("2*x*y + (x**2 + 2*y)*yp", 1, "exact"),
    ("3*x**2 + 2*y + (2*x + 2*y)*yp", 1, "exact"),
    # homogeneous
    ("yp - (x + y)/x", 1, "linear"),
    ("yp - y/x - 2*exp(-y/x)", 1, "homogeneous"),
    ("yp - y/x - exp(y/x)", 1, "homogeneous"),
    # Riccati with a polynomial particular solution
    ("yp - (y**2 - 2*x*y + x**2 + 1)", 1, "riccati"),
    ("yp - (x*y**2 - 2*x**2*y + x**3 + 1)", 1, "riccati"),
    ("yp - (y**2 + (1 - 2*x)*y + x**2 - x + 1)", 1, "riccati"),
    ("yp + y**2 - 2/x**2", 1, "riccati"),
    # Clairaut
    ("y - x*yp - yp**2", 1, "clairaut"),
    ("y - x*yp + log(yp)", 1, "clairaut"),
    ("y - x*yp - sqrt(1 + yp**2)", 1, "clairaut"),
    # constant coefficients, order 2
    ("ypp - 3*yp + 2*y", 2, "constant_coefficient"),
    ("ypp + 2*yp + y", 2, "constant_coefficient"),
    ("ypp + 4*y", 2, "constant_coefficient"),
    ("ypp - 2*y", 2, "constant_coefficient"),
    ("ypp + yp + y", 2, "constant_coefficient"),
    ("ypp - 3*yp + 2*y - exp(x)", 2, "constant_coefficient"),
    ("ypp + y - sin(x)", 2, "constant_coefficient"),
    ("ypp - 5", 2, "constant_coefficient"),
    ("ypp + yp - x**2", 2, "constant_coefficient"),
    ("ypp - 2*yp + y - x*exp(x)", 2, "constant_coefficient"),
    ("ypp + 2*yp + 5*y - exp(-x)*cos(2*x)", 2, "constant_coefficient"),
    ("ypp - y - x*exp(x)", 2, "constant_coefficient"),
    ("ypp + 9*y - sin(3*x) - cos(x)", 2, "constant_coefficient"),
    ("2*ypp + 3*yp - 2*y - x", 2, "constant_coefficient"),
    ("ypp + y - tan(x)", 2, "constant_coefficient"),
    # constant coefficients, orders 3 to 6
    ("yppp", 3, "constant_coefficient"),
    ("yppp - y", 3, "constant_coefficient"),
    ("yppp - 3*ypp + 3*yp - y - exp(x)", 3, "constant_coefficient"),
    ("y4 - y", 4, "constant_coefficient"),
    ("y4 + 2*ypp + y - cos(x)", 4, "constant_coefficient"),
    ("y5 - y4 - x", 5, "constant_coefficient"),
    ("y6 - y", 6, "constant_coefficient"),
    ("y6 + 3*y4 + 3*ypp + y - sin(x)", 6, "constant_coefficient"),
    # Euler-Cauchy
    ("x**2*ypp - 2*x*yp + 2*y", 2, "euler_cauchy"),
    ("x**2*ypp - x*yp + y", 2, "euler_cauchy"),
    ("x**2*ypp + x*yp + y", 2, "euler_cauchy"),
    ("x**2*ypp + x*yp - y - x**2", 2, "euler_cauchy"),
    ("x**2*ypp - 2*y", 2, "euler_cauchy"),
    # reduction of order
    ("x**2*ypp - x*(x + 2)*yp + (x + 2)*y", 2, "reduction_of_order"),
    ("x*ypp - (x + 1)*yp + y", 2, "reduction_of_order"),    # more of the same classes, in the style of the classical collections
    ("3*x*y + y**2 + (x**2 + x*y)*yp", 1, "exact"),
    ("2*x*y + 1 + (x**2 + 2*y)*yp", 1, "exact"),
    ("exp(x)*y + (exp(x) + 2*y)*yp", 1, "exact"),
    ("x*yp - y - x**2*sin(x)", 1, "linear"),
    ("yp - 2*x*y - x", 1, "linear"),
    ("yp + y*tan(x) - sin(2*x)", 1, "linear"),
    ("yp - y*log(x)/x", 1, "separable"),
    ("(1 + x**2)*yp - x*y", 1, "separable"),
    ("yp - exp(x + y)", 1, "separable"),
    ("yp - (1 + y**2)", 1, "separable"),
    ("yp - y*(1 - y)", 1, "bernoulli"),
    ("yp - x**2/y", 1, "separable"),
    ("yp - sin(x)*y", 1, "separable"),
    ("x*yp + y - x*y**2", 1, "bernoulli"),
    ("yp + 2*x*y - x*exp(-x**2)", 1, "linear"),
    ("x**2*yp + 2*x*y - 1", 1, "linear"),
    ("yp - 3*x**2*y", 1, "separable"),
    ("yp - y**2*exp(x)", 1, "separable"),
    ("yp*cos(x) + y*sin(x) - 1", 1, "linear"),
    ("yp - (y/x)**2 - y/x", 1, "homogeneous"),
    ("y - x*yp - yp**3", 1, "clairaut"),
    ("y - x*yp - exp(yp)", 1, "clairaut"),
    ("ypp + 3*yp + 2*y - x", 2, "constant_coefficient"),
    ("ypp - 4*yp + 4*y - x**2*exp(2*x)", 2, "constant_coefficient"),
    ("ypp + 4*y - x*sin(2*x)", 2, "constant_coefficient"),
    ("ypp + yp - 6*y - exp(2*x) - exp(-3*x)", 2, "constant_coefficient"),
    ("ypp - 6*yp + 13*y - exp(3*x)*sin(2*x)", 2, "constant_coefficient"),
    ("ypp + y - 1/cos(x)", 2, "constant_coefficient"),
    ("ypp - y - 1/(1 + exp(x))", 2, "constant_coefficient"),
    ("ypp + 2*yp + y - exp(-x)/x", 2, "constant_coefficient"),
    ("ypp - x", 2, "constant_coefficient"),
    ("4*ypp + 4*yp + y - exp(-x/2)", 2, "constant_coefficient"),
    ("ypp + R(1,4)*y", 2, "constant_coefficient"),
    ("3*ypp - 2*yp - y - x**3", 2, "constant_coefficient"),
    ("yppp - yp - x", 3, "constant_coefficient"),
    ("yppp + yp - sin(x)", 3, "constant_coefficient"),
    ("yppp - 6*ypp + 11*yp - 6*y - exp(x)", 3, "constant_coefficient"),
    ("y4 - 2*ypp + y - x*exp(x)", 4, "constant_coefficient"),
    ("y4 + 4*ypp", 4, "constant_coefficient"),
    ("y4 - 16*y - cos(2*x)", 4, "constant_coefficient"),
    ("y6 - 2*y4 + ypp", 6, "constant_coefficient"),
    ("yppp - 2*ypp - yp + 2*y - exp(2*x)*x", 3, "constant_coefficient"),
    ("x**2*ypp + 3*x*yp + y", 2, "euler_cauchy"),
    ("x**2*ypp - 3*x*yp + 4*y - x**3", 2, "euler_cauchy"),
    ("x**2*ypp + 5*x*yp + 13*y", 2, "euler_cauchy"),
    ("4*x**2*ypp + y", 2, "euler_cauchy"),
    ("x**2*ypp - 6*y - x", 2, "euler_cauchy"),
    ("x**2*ypp + x*yp - 4*y - x**2*log(x)", 2, "euler_cauchy"),
    ("(1 - x**2)*ypp - 2*x*yp + 2*y", 2, "reduction_of_order"),
    ("(x - 1)*ypp - x*yp + y", 2, "reduction_of_order"),
]

SYM_X = sympy.Symbol("x")
SYM_CONSTANTS = {f"C{i}": sympy.Symbol(f"C{i}") for i in range(1, 12)}
# x as a real variable, for residuals: |x|' is sign(x) there.
SYM_XR = sympy.Symbol("x", real=True)


class Problem:
    """One equation in a fresh pool, on both sides."""

    def __init__(self, text, order, extra=()):
        self.pool = q.ExprPool()
        p = self.pool
        self.x, self.y = p.symbol("x"), p.symbol("y")
        self.derivs = [p.symbol(n) for n in DERIVS[:order]]
        ns = {"x": self.x, "y": self.y, "exp": q.exp, "sin": q.sin, "cos": q.cos, "log": q.log,
              "sqrt": q.sqrt, "tan": q.tan, "abs": q.abs, "sign": q.sign, "R": p.rational}
        ns.update({n: s for n, s in zip(DERIVS, self.derivs)})
        ns.update({n: p.symbol(n) for n in extra})
        self.ns = ns
        self.equation = eval(text, ns)
        self.text = text
        self.order = order

    def solve(self):
        return q.dsolve(self.equation, self.x, self.y, self.derivs)


def to_sympy(expr):
    return sympy.sympify(str(expr).replace("^", "**"), locals={"x": SYM_X, **SYM_CONSTANTS})


def sympy_residual(text, order, solution, params=None):
    """The equation with y and its derivatives replaced by the solution, built by SymPy in a real x;
    `params` gives the equation's parameters their values."""
    f = sympy.Function("f")(SYM_XR)
    names = {"x": SYM_XR, "y": f, "R": sympy.Rational}
    names.update({n: f.diff(SYM_XR, k + 1) for k, n in enumerate(DERIVS[:order])})
    values = {sympy.Symbol(n): v for n, v in (params or {}).items()}
    eq = sympy.sympify(text, locals=names).subs(values)
    sol = to_sympy(solution).subs(SYM_X, SYM_XR).subs(values)
    residual = eq.subs({f.diff(SYM_XR, k): sol.diff(SYM_XR, k) for k in range(order, 0, -1)}).subs(f, sol)
    # |u|'' brings δ(u), 0 at every point checked (none is a zero of u)
    return residual.replace(sympy.DiracDelta, lambda *args: sympy.S.Zero), sol


def member_values(n, rng):
    """Values of n constants: every one at -1, at 0 and at 7/3, the three mixed, and at random."""
    base = [-1, 0, sympy.Rational(7, 3)]
    rows = [[v] * n for v in base]
    if n > 1:
        rows += [[base[(i + k) % 3] for i in range(n)] for k in (1, 2)]
    rows.append([sympy.Rational(rng.randint(-300, 300), 100) for _ in range(n)])
    return rows


# Members that are no solution because the equation has no value there: y' = C1 = 0 under log y'.
OUTSIDE_THE_EQUATION = {"y - x*yp + log(yp)": [[0]]}


def assert_residual_vanishes_mpmath(text, order, solution, constants, seed, points=None, params=None):
    """Every member solves the equation, checked apart from the module: with the constants at the
    values of member_values, at 50 digits, the residual is below 1e-35 at each point (both signs of
    x, and random ones) where it is finite. Returns the points where the member checked there has
    a real value."""
    residual, sol = sympy_residual(text, order, solution, params)
    consts = [SYM_CONSTANTS[str(c)] for c in constants]
    fn = sympy.lambdify([SYM_XR] + consts, residual, "mpmath")
    value = sympy.lambdify([SYM_XR] + consts, sol, "mpmath")
    rng = random.Random(seed)
    if points is None:
        points = [sympy.Rational(s * v, 100) for v in (37, 130, 220) for s in (1, -1)]
        points += [sympy.Rational(rng.choice((1, -1)) * rng.randint(30, 240), 100) for _ in range(4)]
    real = []
    with mpmath.workdps(50):
        for row in member_values(len(consts), rng):
            cv = [mpmath.mpf(c.p) / c.q for c in map(sympy.Rational, row)]
            checked = 0
            for p in points:
                xv = mpmath.mpf(p.p) / p.q
                try:
                    yv, v = value(xv, *cv), fn(xv, *cv)
                except (ZeroDivisionError, ValueError):
                    continue
                if not (mpmath.isfinite(abs(yv)) and mpmath.isfinite(abs(v))):
                    continue
                assert abs(v) < mpmath.mpf(10) ** -35, (text, str(solution), p, row, v)
                checked += 1
                if abs(mpmath.im(yv)) <= mpmath.mpf(10) ** -40 * (1 + abs(yv)):
                    real.append(p)
            # every member is checked, the constants at -1 and 0 among them
            assert checked >= 3 or row in OUTSIDE_THE_EQUATION.get(text, []), (text, str(solution), row, checked)
    return real


def abs_arguments(e):
    """The distinct u of the |u| in e."""
    out, stack = [], [e]
    while stack:
        node = stack.pop().node()
        children = [c for part in node[1:] for c in (part if isinstance(part, list) else [part])
                    if isinstance(c, q.Expr)]
        stack.extend(children)
        if node[:2] == ["func", "abs"] and all(str(children[0]) != str(u) for u in out):
            out.append(children[0])
    return out


def assert_exact_by_our_substitution(pb, sol):
    """Our diff, subs and simplify bring the residual to 0; a family with |u| on every side of the
    zeros of u, where |u| is u or −u."""
    args = abs_arguments(sol)
    for signs in itertools.product((1, -1), repeat=len(args)):
        branch = q.subs(sol, {q.abs(u): u if sg > 0 else -u for u, sg in zip(args, signs)}) if args else sol
        mapping = {pb.y: branch}
        d = branch
        for s in pb.derivs:
            d = q.diff(d, pb.x).value
            mapping[s] = d
        r = q.simplify(q.simplify_expanded(q.subs(pb.equation, mapping)).value).value
        if str(r) != "0" and args:  # a side where |u| is −u leaves quotients like x·(−x)^−1
            r = q.cancel(r, [pb.x])
        assert str(r) == "0", (pb.text, str(sol), signs, str(r))


@pytest.mark.parametrize("text,order,method", TABLE, ids=[t for t, _, _ in TABLE])
def test_table_solution_substitutes_back(text, order, method):
    pb = Problem(text, order)
    sols = pb.solve()
    assert len(sols) == 1
    s = sols[0]
    assert list(s) == ["y_of_x", "constants", "method", "verification", "check_points"]
    assert s["method"] == method
    # one constant per order for the general solution; every constant occurs
    assert len(s["constants"]) == order
    names = {str(c) for c in s["constants"]}
    assert all(n in str(s["y_of_x"]) for n in names)
    if s["verification"] == "exactly_verified":
        assert s["check_points"] == []
        assert_exact_by_our_substitution(pb, s["y_of_x"])
    else:
        assert s["verification"] == "numerically_checked"
        assert len(s["check_points"]) >= 3
        assert all(isinstance(v, fractions.Fraction) for v in s["check_points"])
    real = assert_residual_vanishes_mpmath(text, order, s["y_of_x"], s["constants"], seed=zlib.crc32(text.encode()))
    # a real equation has real members among them
    assert real or text in NO_REAL_MEMBER, (text, str(s["y_of_x"]))


# The antiderivative of 1/cos x comes back with log(sin x − 1), which has no real value: no real
# choice of the constants gives a real member.
NO_REAL_MEMBER = {"ypp + y - tan(x)": 2}


@pytest.mark.xfail(strict=True, reason="log of a function that is never positive in the answer")
@pytest.mark.parametrize("text,order", NO_REAL_MEMBER.items())
def test_answers_without_a_real_member(text, order):
    s = Problem(text, order).solve()[0]
    assert assert_residual_vanishes_mpmath(text, order, s["y_of_x"], s["constants"], seed=5)


# Linear equations that a class solves through ∫dy/y = log y or ∫dy/(c − y): the
# exponentiated constant gave e^(G(x) + C1) > 0 only, or c − 1/(C1·e^x), missing
# the members on the other side and the equilibrium. The family must be
# A(x) + C1·B(x) with B ≠ 0, which reaches every solution, and have a real value
# wherever the solution has one: C1·x³ for x·y' = 3y, not C1·exp(3·log x),
# which has none at x < 0 (nor exp(−log cos x) where cos x < 0).
WHOLE_FAMILY = ["yp - a*y", "yp - y", "yp - x*y", "yp + y*cos(x)", "x*yp - 3*y", "yp - y/x", "x*yp + y",
                "yp - y*tan(x)", "yp + y - 1", "yp + y + 4", "yp + y - R(3,2)", "yp + y - a"]


@pytest.mark.parametrize("text", WHOLE_FAMILY)
def test_the_constant_reaches_every_solution_of_a_linear_equation(text):
    pb = Problem(text, 1, extra=("a",))
    (s,) = pb.solve()
    (c1,) = s["constants"]
    sol = s["y_of_x"]
    if text != "yp - y*tan(x)":  # 1/cos x: the only one checked numerically
        assert s["verification"] == "exactly_verified", (text, str(sol))
        assert_exact_by_our_substitution(pb, sol)
    slope = q.simplify(q.diff(sol, c1).value).value
    assert str(c1) not in str(slope) and str(slope) != "0", (text, str(sol))
    a, member = pb.ns["a"], q.subs(sol, {c1: pb.pool.integer(1)})
    for xv, av in ((0.7, 1.3), (1.9, -0.4), (-1.3, 2.0)):
        value = q.evaluate(member, {pb.x: xv, a: av}, mode="f64")
        assert value.status == "ok", (text, str(sol), xv)
    # every member, -1, 0 and 7/3 among them, solves the equation on both sides of 0
    for av in (sympy.Rational(13, 10), sympy.Rational(-2, 5)):
        checked = assert_residual_vanishes_mpmath(text, 1, sol, s["constants"], seed=zlib.crc32(text.encode()),
                                                  params={"a": av})
        assert min(checked) < 0 < max(checked), (text, str(sol))


# Fractional powers and logarithms of a polynomial factor: C1·x^(1/2) has no real value at x < 0,
# where the real solutions of 2x·y' = y are multiples of (−x)^(1/2); the family is written with
# |u|^r (log|u|), real on both sides, and checked on both sides (the check once sampled only
# 0.11 ≤ x ≤ 17/7, and refused y' = y/(2(x − c)) for c ≥ 1, where no sample was real). Rows: the
# equation, the real zeros of the factors (a rational within 1/100 of an irrational one), the values
# of its parameter c.
BOTH_SIDES = [
    ("2*x*yp - y", [0], None),
    ("3*x*yp - 2*y", [0], None),
    ("2*x*yp + y", [0], None),
    ("2*x*yp - y - 2*x**2", [0], None),          # linear, with a particular part
    ("2*(x - 1)*yp - y - 2*(x - 1)", [1], None),
    ("yp - y/(2*x) - y/(2*(x - 1))", [0, 1], None),
    ("x*yp - a*y", [0], None),                    # a symbolic exponent
    # a factor of higher degree: |x² − 1|^(1/4), and samples beside the exact zeros ±10 and ±√2
    ("2*(x**2 - 1)*yp - x*y", [-1, 1], None),
    ("yp - x*y/(2*(x**2 - 100))", [-10, 10], None),
    ("yp - x*y/(3*(x**2 - 2))", [sympy.Rational(-99, 70), sympy.Rational(99, 70)], None),
    # logarithms: log|x − c| + C1 solves y' = 1/(x − c) on both sides
    ("yp - 1/x", [0], None),
    ("x*yp - 1", [0], None),
] + [("yp - y/(2*(x - c))", [c], c) for c in
     (-3, 0, sympy.Rational(1, 2), 1, 2, sympy.Rational(5, 2), 10, "c")]


@pytest.mark.parametrize("text,zeros,c", BOTH_SIDES, ids=[f"{t}|{c}" for t, _, c in BOTH_SIDES])
def test_fractional_powers_of_a_linear_factor_hold_both_sides(text, zeros, c):
    params = {"a": sympy.Rational(5, 3), "c": sympy.Rational(7, 3)}
    if c == "c":
        zeros = [params["c"]]
    elif c is not None:
        c = sympy.Rational(c)
        text = text.replace("c", f"R({c.p}, {c.q})")
    pb = Problem(text, 1, extra=("a", "c"))
    (s,) = pb.solve()
    (c1,) = s["constants"]
    sol = s["y_of_x"]
    assert "abs(" in str(sol), str(sol)
    # the homogeneous part (the slope in C1) is real and nonzero on every side of every zero
    slope = q.diff(sol, c1).value
    env = {pb.ns["a"]: float(params["a"]), pb.ns["c"]: float(params["c"])}
    for xv in [zeros[0] - sympy.Rational(3, 2)] + [z + sympy.Rational(1, 3) for z in zeros]:
        v = q.evaluate(slope, {pb.x: float(xv), **env}, mode="f64")
        assert v.status == "ok" and v.value != 0, (text, str(sol), xv)
    # every member solves the equation on both sides, checked apart from the module
    points = [z + sympy.Rational(sg * d, 7) for z in zeros for sg in (1, -1) for d in (2, 9, 20)]
    checked = assert_residual_vanishes_mpmath(text, 1, sol, s["constants"], seed=11, points=points, params=params)
    for z in zeros:
        assert any(p < z for p in checked) and any(p > z for p in checked), (text, str(sol), z)
    # and the module's own check looked at both sides
    if s["verification"] == "numerically_checked":
        for z in zeros:
            assert any(p < z for p in s["check_points"]) and any(p > z for p in s["check_points"]), (text, str(sol))


# An equation that holds log u or a fractional power of u has no real value where u < 0, so the
# family is not written with |u| for that base: the check of that form sampled every side at
# high precision before it failed, and cost most of the call. Each ends in a step budget the
# failing check overran; the answer keeps u and substitutes back.
KEPT_BASES = [
    ("x**2*ypp + x*yp - 4*y - x**2*log(x)", 2, 300),
    ("x*yp - y - x**2*log(x)", 1, 160),
    ("yp - y/x - log(x)", 1, 140),
    ("2*x*yp - y - 2*x*sqrt(x)", 1, 230),
]


@pytest.mark.parametrize("text,order,steps", KEPT_BASES, ids=[t for t, _, _ in KEPT_BASES])
def test_bases_the_equation_holds_are_not_taken_of_abs(text, order, steps):
    pb = Problem(text, order)
    q.push_budget(max_steps=steps)
    try:
        (s,) = pb.solve()
    finally:
        q.pop_budget()
    assert "abs(" not in str(s["y_of_x"]), str(s["y_of_x"])
    assert assert_residual_vanishes_mpmath(text, order, s["y_of_x"], s["constants"], seed=3)


# The numeric check samples where the answer has a real value: beyond the zero of a logarithm's or
# a root's argument (it once sampled only 0.11 ≤ x ≤ 17/7, and refused or checked where the
# answer is complex), and on both sides of a pole. Rows: equation, order, zero, sides where real.
ANSWER_DOMAIN = [
    ("(x - 5)*yp - y**2", 1, 5, "both"),       # separable, log|x − 5|
    ("x*yp - y**2", 1, 0, "both"),             # separable, log|x|
    ("yp - x*y/(2*(x**2 - 49))", 1, 7, "both"),  # |x² − 49|^(1/4), real on every side of ±7
    ("yp - sqrt(x - 4)", 1, 4, "right"),       # linear
    ("ypp - 1/(x - 5)", 2, 5, "both"),         # constant coefficients, (x − 5)·log|x − 5|
    ("yppp - log(x - 7)", 3, 7, "right"),
    ("x**2*ypp + x*yp + y", 2, 0, "both"),     # Euler–Cauchy, cos(log|x|) and sin(log|x|)
    ("4*x**2*ypp + y", 2, 0, "both"),          # |x|^(1/2) and |x|^(1/2)·log|x|
    ("yp + y/(x - 8) - 1", 1, 8, "both"),      # a pole at 8
]


@pytest.mark.parametrize("text,order,zero,sides", ANSWER_DOMAIN, ids=[t for t, *_ in ANSWER_DOMAIN])
def test_check_points_lie_where_the_answer_is_real(text, order, zero, sides):
    (s,) = Problem(text, order).solve()
    cp = s["check_points"]
    if s["verification"] == "numerically_checked":
        assert len(cp) >= 3 and (all(p > zero for p in cp) if sides == "right" else min(cp) < zero < max(cp)), cp
    points = [zero + sympy.Rational(sg * d, 7) for sg in (1, -1) for d in (2, 9, 20)]
    real = assert_residual_vanishes_mpmath(text, order, s["y_of_x"], s["constants"], seed=17, points=points)
    assert real and (all(p > zero for p in real) if sides == "right" else min(real) < zero < max(real)), real


# Where the equation itself has no real value (x < c under sqrt(x − c)) a family written with
# |x − c| would be real and solve nothing: the answer is real only where it solves the equation.
@pytest.mark.parametrize("text,zero", [("yp - sqrt(x - 4)", 4), ("yp - sqrt(x)", 0), ("2*x*yp - y - sqrt(x)", 0)])
def test_a_family_is_real_only_where_it_solves(text, zero):
    (s,) = Problem(text, 1).solve()
    points = [zero + sympy.Rational(sg * d, 7) for sg in (1, -1) for d in (2, 9, 20)]
    real = assert_residual_vanishes_mpmath(text, 1, s["y_of_x"], s["constants"], seed=13, points=points)
    assert real and all(p > zero for p in real), (text, str(s["y_of_x"]), real)


def test_exact_characteristic_roots_never_floats():
    # irrational and complex roots come back as radicals, repeated roots with their full multiplicity
    for text, order, needle in [("ypp - 2*y", 2, "2^(1/2)"), ("ypp + yp + y", 2, "3^(1/2)"),
                                ("yppp - 3*ypp + 3*yp - y", 3, "x^2"), ("ypp - 2*yp + (1 + R(1, 10**14))*y", 2, "")]:
        pb = Problem(text, order)
        s = pb.solve()[0]
        out = str(s["y_of_x"])
        assert needle in out and "." not in out, (text, out)
    # roots 1 ± 1e-7·i are a complex pair, not a double root
    pb = Problem("ypp - 2*yp + (1 + R(1, 10**14))*y", 2)
    assert "sin" in str(pb.solve()[0]["y_of_x"])


@pytest.mark.parametrize("text,order,message", [
    ("yp**2 - y", 1, "equation is not linear in y' (or independent of y')"),
    ("x + y", 1, "equation is not linear in y' (or independent of y')"),
    ("yp - y**2 - x**3", 1, "no implemented first-order class matched"),
    ("ypp + k*y", 2, "non-numeric constant coefficient"),
    ("ypp + y**2", 2, "equation is not linear in y and its derivatives"),
    ("ypp + x**2*y", 2, "second-order equation is neither constant-coefficient nor Euler–Cauchy"),
    ("y4 + y", 4, "characteristic polynomial has an irreducible factor of degree ≥ 3"),
    ("yppp + x*y", 3, "higher-order non-constant-coefficient equations are not supported"),
    ("yp - abs(y)", 1, "'abs' has no derivative rule, and every implemented class differentiates the equation"),
    ("yp - sign(y) + x", 1, "'sign' has no derivative rule, and every implemented class differentiates the equation"),
])
def test_refusals_are_coded(text, order, message):
    pb = Problem(text, order, extra=("k",))
    with pytest.raises(q.OdeError, match="E-ODE-040") as info:
        pb.solve()
    assert isinstance(info.value, ValueError)
    assert "dsolve: unsupported ODE: " + message in str(info.value)


def test_order_zero_and_argument_types(pool, x, y):
    with pytest.raises(q.OdeError, match="order 0 ODE"):
        q.dsolve(x + y, x, y, [])
    with pytest.raises(TypeError, match="derivs"):
        q.dsolve(x + y, x, y, "yp")


def test_float_coefficient_is_refused_not_rounded(pool, x, y):
    yp, ypp = pool.symbol("yp"), pool.symbol("ypp")
    with pytest.raises(q.OdeError, match="floating-point coefficient"):
        q.dsolve(ypp + pool.float(0.5) * y, x, y, [yp, ypp])


def test_generated_names_avoid_user_symbols():
    # the equation's own C1, C2 and v_hom are parameters, never integration constants
    pb = Problem("yp - C1*y", 1, extra=("C1",))
    s = pb.solve()[0]
    assert [str(c) for c in s["constants"]] == ["C2"]
    assert "C1" in str(s["y_of_x"])
    pb = Problem("ypp + C2*0 + y - C1", 2, extra=("C1", "C2"))
    s = pb.solve()[0]
    assert [str(c) for c in s["constants"]] == ["C3", "C4"]
    pb = Problem("yp - (x + y)/x - v_hom", 1, extra=("v_hom",))
    s = pb.solve()[0]
    assert "v_hom" in str(s["y_of_x"]) and str(s["constants"][0]) == "C1"
    assert_residual_vanishes_mpmath("yp - (x + y)/x - v_hom", 1, s["y_of_x"], s["constants"], seed=3,
                                    params={"v_hom": sympy.Rational(7, 3)})
    assert sympy.Symbol("v_hom") not in to_sympy(s["constants"][0]).free_symbols


def test_budget_stop_is_the_budget_error():
    pb = Problem("yp - y**2 - x**3", 1)
    q.push_budget(max_steps=20)
    try:
        with pytest.raises(q.BudgetExceededError):
            pb.solve()
    finally:
        q.pop_budget()
    # unbudgeted, the same call is an ordinary refusal
    with pytest.raises(q.OdeError, match="no implemented first-order class matched"):
        pb.solve()


@pytest.mark.parametrize("text,order", [("ypp + y - tan(x)", 2), ("yp + 2*y/x - x**2", 1),
                                        ("2*x*y + (x**2 + 2*y)*yp", 1)])
def test_budget_stop_inside_the_integrator_is_never_unsupported(text, order):
    """Whatever the step limit, the call solves or stops with the budget error."""
    outcomes = set()
    for steps in (1, 5, 20, 80, 300, 1200, 5000, 20000):
        q.push_budget(max_steps=steps)
        try:
            s = Problem(text, order).solve()[0]
            outcomes.add("solved")
            assert s["verification"] in ("exactly_verified", "numerically_checked")
        except q.BudgetExceededError:
            outcomes.add("budget")
        finally:
            q.pop_budget()
    assert "budget" in outcomes


def random_linear_equation(rng):
    a, b = rng.randint(-4, 4), rng.randint(-4, 4)
    k = rng.randint(-2, 2)
    rhs = rng.choice(["0", f"exp({k}*x)", f"x**{abs(k)}", f"sin({abs(k) or 1}*x)", f"x*exp({k}*x)",
                      f"cos({abs(k) or 1}*x)*exp({k}*x)"])
    return f"ypp + ({a})*yp + ({b})*y - ({rhs})"


def test_randomized_against_sympy_checkodesol():
    """Random constant-coefficient equations: every solution passes SymPy's own checkodesol."""
    rng = random.Random(20261214)
    f = sympy.Function("f")
    for _ in range(25):
        text = random_linear_equation(rng)
        pb = Problem(text, 2)
        s = pb.solve()[0]
        names = {"x": SYM_X, "y": f(SYM_X), "yp": f(SYM_X).diff(SYM_X), "ypp": f(SYM_X).diff(SYM_X, 2)}
        ode = sympy.Eq(sympy.sympify(text, locals=names), 0)
        ok, residual = sympy.checkodesol(ode, sympy.Eq(f(SYM_X), to_sympy(s["y_of_x"])))
        assert ok, (text, str(s["y_of_x"]), residual)


# One or two rows per class on which SymPy's dsolve answers within a second or so (it runs for
# minutes on some Clairaut equations of the table).
SYMPY_SUBSET = ["yp - x*y", "yp + y - x", "yp - y - x*y**2", "2*x*y + (x**2 + 2*y)*yp", "yp - (x + y)/x",
                "yp - (y**2 - 2*x*y + x**2 + 1)", "y - x*yp - yp**2", "ypp - 3*yp + 2*y - exp(x)",
                "ypp + y - sin(x)", "yppp - 3*ypp + 3*yp - y - exp(x)", "y4 + 2*ypp + y - cos(x)",
                "x**2*ypp - x*yp + y", "x*ypp - (x + 1)*yp + y"]


@pytest.mark.parametrize("text,order", [(t, o) for t, o, _ in TABLE if t in SYMPY_SUBSET])
def test_what_sympy_solves_we_solve(text, order):
    """On a subset of the table SymPy's dsolve is the reference: the solution spaces agree in
    dimension, and ours satisfies SymPy's check."""
    f = sympy.Function("f")
    names = {"x": SYM_X, "y": f(SYM_X), "R": sympy.Rational}
    names.update({n: f(SYM_X).diff(SYM_X, k + 1) for k, n in enumerate(DERIVS[:order])})
    ode = sympy.Eq(sympy.sympify(text, locals=names), 0)
    theirs = sympy.dsolve(ode)
    theirs = theirs if isinstance(theirs, list) else [theirs]
    ours = Problem(text, order).solve()[0]
    n_theirs = len(theirs[0].free_symbols - {SYM_X})
    assert len(ours["constants"]) == n_theirs == order
    # SymPy checks a family with |x| on x > 0, where |x| is x (both sides are checked with mpmath above)
    xs = sympy.Symbol("x", positive=True) if "abs(" in str(ours["y_of_x"]) else SYM_X
    ok, _ = sympy.checkodesol(ode.subs(SYM_X, xs), sympy.Eq(f(xs), to_sympy(ours["y_of_x"]).subs(SYM_X, xs)))
    assert ok or ours["verification"] == "numerically_checked"


# --- series solutions -------------------------------------------------------

def series_case(p_text, q_text, r_text, x0, order):
    pool = q.ExprPool()
    x = pool.symbol("x")
    ns = {"x": x, "exp": q.exp, "R": pool.rational}
    return q.series_solve(x, eval(p_text, ns) + 0 * x, eval(q_text, ns) + 0 * x, eval(r_text, ns) + 0 * x,
                          pool.integer(x0), order)


def assert_series_residual(p_text, q_text, r_text, sol, order, k0):
    """SymPy: x^(2-σ)·(p·y'' + q·y' + r·y) for the truncated solution has no term below x^(N + k0)
    (ln x held as a symbol)."""
    L = sympy.Symbol("L")
    y = sympy.sympify(str(sol["expr"]).replace("^", "**"), locals={"x": SYM_X, "O": lambda e: 0})
    p, qq, r = (sympy.sympify(t.replace("R(", "sympy.Rational("), locals={"x": SYM_X, "sympy": sympy})
                for t in (p_text, q_text, r_text))
    res = sympy.expand((p * y.diff(SYM_X, 2) + qq * y.diff(SYM_X) + r * y) * SYM_X ** (2 - sympy.Rational(sol["exponent"])))
    res = res.subs(sympy.log(SYM_X), L)
    low = sympy.series(res, SYM_X, 0, n=order + k0).removeO()
    assert sympy.simplify(low) == 0, (str(sol["expr"]), low)


@pytest.mark.parametrize("p,qq,r,x0,order,kind,exponents,logs,k0", [
    ("1", "0", "1", 0, 6, "ordinary", [0, 0], [None, None], 0),
    ("1", "0", "-x", 0, 8, "ordinary", [0, 0], [None, None], 0),                  # Airy
    ("1", "0", "exp(x)", 0, 6, "ordinary", [0, 0], [None, None], 0),
    ("x**2", "x", "x**2 - R(1, 4)", 0, 6, "regular_singular", [fractions.Fraction(1, 2), fractions.Fraction(-1, 2)], [None, None], 2),
    ("x", "1", "x", 0, 6, "regular_singular", [0, 0], [None, 1], 1),                # Bessel J0, log
    ("2*x", "1", "1", 0, 5, "regular_singular", [fractions.Fraction(1, 2), 0], [None, None], 1),
    ("x**2", "x", "x**2 - 1", 0, 7, "regular_singular", [1, -1], [None, fractions.Fraction(-1, 2)], 2),  # Bessel J1
])
def test_series_solutions(p, qq, r, x0, order, kind, exponents, logs, k0):
    res = series_case(p, qq, r, x0, order)
    assert list(res) == ["kind", "order", "x0", "solutions"]
    assert res["kind"] == kind and res["order"] == order
    assert [s["exponent"] for s in res["solutions"]] == exponents
    assert [s["log_coeff"] for s in res["solutions"]] == logs
    for s in res["solutions"]:
        assert list(s) == ["exponent", "coeffs", "log_coeff", "expr"]
        assert len(s["coeffs"]) == order
        assert_series_residual(p, qq, r, s, order, k0)


def test_series_known_coefficients():
    res = series_case("1", "0", "1", 1, 6)
    cos_, sin_ = (s["coeffs"] for s in res["solutions"])
    assert cos_ == [1, 0, fractions.Fraction(-1, 2), 0, fractions.Fraction(1, 24), 0]
    assert sin_ == [0, 1, 0, fractions.Fraction(-1, 6), 0, fractions.Fraction(1, 120)]
    j0 = series_case("x", "1", "x", 0, 8)["solutions"][0]["coeffs"]
    assert j0 == [1, 0, fractions.Fraction(-1, 4), 0, fractions.Fraction(1, 64), 0, fractions.Fraction(-1, 2304), 0]


@pytest.mark.parametrize("p,qq,r,x0,order,message", [
    ("x**3", "0", "1", 0, 4, "E-ODE-051"),
    ("x**2", "x", "x**2 - 2", 0, 4, "E-ODE-052"),
    ("x**2", "x", "1", 0, 4, "E-ODE-052"),
    ("0", "1", "1", 0, 4, "E-ODE-053"),
    ("x**2/(x - 1)", "0", "1", 1, 4, "E-ODE-050"),
    ("1", "0", "1", 0, 5000, "E-ODE-056"),
])
def test_series_refusals(p, qq, r, x0, order, message):
    with pytest.raises(q.OdeError, match=message):
        series_case(p, qq, r, x0, order)


def test_series_order_of_p_beyond_the_default_window_is_computed():
    # p = x^20 vanishes to order 20: the point is regular singular only if q and r vanish enough
    res = series_case("x**20", "x**19", "0", 0, 2)
    assert res["kind"] == "regular_singular"
