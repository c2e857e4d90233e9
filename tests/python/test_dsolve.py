"""dsolve and series_solve from Python: a table of equations, each solution substituted back
(exactly with our own diff and simplify where the solver says so, and independently with mpmath at
50 digits), coded refusals, budget stops, and differential tests against SymPy."""
import fractions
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


def sympy_residual(text, order, solution):
    """The equation with y and its derivatives replaced by the solution, built by SymPy."""
    f = sympy.Function("f")(SYM_X)
    names = {"x": SYM_X, "y": f, "R": sympy.Rational}
    names.update({n: f.diff(SYM_X, k + 1) for k, n in enumerate(DERIVS[:order])})
    eq = sympy.sympify(text, locals=names)
    sol = to_sympy(solution)
    return eq.subs({f.diff(SYM_X, k): sol.diff(SYM_X, k) for k in range(order, 0, -1)}).subs(f, sol)


def assert_residual_vanishes_mpmath(text, order, solution, constants, seed):
    """At 50 digits, at random points and random constants, the residual is below 1e-35."""
    residual = sympy_residual(text, order, solution)
    consts = [SYM_CONSTANTS[str(c)] for c in constants]
    fn = sympy.lambdify([SYM_X] + consts, residual, "mpmath")
    rng = random.Random(seed)
    checked = 0
    with mpmath.workdps(50):
        for _ in range(6):
            xv = mpmath.mpf(rng.randint(30, 240)) / 100
            cv = [mpmath.mpf(rng.randint(50, 300)) / 100 for _ in consts]
            try:
                v = fn(xv, *cv)
            except (ZeroDivisionError, ValueError):
                continue
            if not mpmath.isfinite(abs(v)):
                continue
            assert abs(v) < mpmath.mpf(10) ** -35, (text, str(solution), xv, v)
            checked += 1
    assert checked >= 3, (text, str(solution))


def assert_exact_by_our_substitution(pb, sol):
    """Our diff, subs and simplify bring the residual to 0."""
    mapping = {pb.y: sol}
    d = sol
    for s in pb.derivs:
        d = q.diff(d, pb.x).value
        mapping[s] = d
    r = q.simplify(q.simplify_expanded(q.subs(pb.equation, mapping)).value).value
    assert str(r) == "0", (pb.text, str(sol), str(r))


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
    assert_residual_vanishes_mpmath(text, order, s["y_of_x"], s["constants"], seed=zlib.crc32(text.encode()))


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
    if s["verification"] == "exactly_verified":
        assert_exact_by_our_substitution(pb, sol)
    slope = q.simplify(q.diff(sol, c1).value).value
    assert str(c1) not in str(slope) and str(slope) != "0", (text, str(sol))
    a, member = pb.ns["a"], q.subs(sol, {c1: pb.pool.integer(1)})
    for xv, av in ((0.7, 1.3), (1.9, -0.4), (-1.3, 2.0)):
        value = q.evaluate(member, {pb.x: xv, a: av}, mode="f64")
        assert value.status == "ok", (text, str(sol), xv)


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
    assert_residual_vanishes_mpmath_param("yp - (x + y)/x - v_hom", s)


def assert_residual_vanishes_mpmath_param(text, s):
    v = sympy.Symbol("v_hom")
    residual = sympy_residual(text.replace("v_hom", "(7/3)"), 1, str(s["y_of_x"]).replace("v_hom", "(7/3)"))
    fn = sympy.lambdify([SYM_X, SYM_CONSTANTS["C1"]], residual, "mpmath")
    with mpmath.workdps(50):
        assert abs(fn(mpmath.mpf("1.3"), mpmath.mpf("0.7"))) < mpmath.mpf(10) ** -35
    assert v not in to_sympy(s["constants"][0]).free_symbols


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
    ok, _ = sympy.checkodesol(ode, sympy.Eq(f(SYM_X), to_sympy(ours["y_of_x"])))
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
