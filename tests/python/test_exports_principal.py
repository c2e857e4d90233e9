"""Exported statements hold at every value their variables' types allow.

A plain symbol is real and its roots, logarithms and fractional powers are
principal values, while the Lean library's Real.sqrt, Real.log and real power
are total real functions that differ from them at negative arguments
(Real.sqrt x = 0 and Real.log x = log |x| for x < 0; x ^ y = |x|^y·cos(yπ) for
x < 0; division by 0 gives 0). Each stated equation is evaluated by those
definitions on both sides of every zero of its radicands: it must hold there,
or a hypothesis of the statement must exclude the point, or no certificate is
given. SMT-LIB scripts are checked by z3 at the same points.
"""
import random
import re
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from test_exports import python_of_lean as lean_to_python, top_level


# ---------------------------------------------------------------- Lean's real functions

class LeanReal:
    """A real number under Mathlib's totalised operations."""

    def __init__(self, v):
        self.v = mpmath.mpf(v)

    @staticmethod
    def of(x):
        return x if isinstance(x, LeanReal) else LeanReal(x)

    def __add__(self, o):
        return LeanReal(self.v + LeanReal.of(o).v)

    __radd__ = __add__

    def __mul__(self, o):
        return LeanReal(self.v * LeanReal.of(o).v)

    __rmul__ = __mul__

    def __neg__(self):
        return LeanReal(-self.v)

    def __sub__(self, o):
        return LeanReal(self.v - LeanReal.of(o).v)

    def __rsub__(self, o):
        return LeanReal(LeanReal.of(o).v - self.v)

    def __truediv__(self, o):
        d = LeanReal.of(o).v
        return LeanReal(0 if d == 0 else self.v / d)

    def __rtruediv__(self, o):
        return LeanReal.of(o) / self

    def __pow__(self, e):
        if isinstance(e, int):  # Monoid.npow, or the inverse's power
            if e < 0:
                return LeanReal(0 if self.v == 0 else self.v ** e)
            return LeanReal(self.v ** e)
        y = LeanReal.of(e).v  # Real.rpow
        if self.v > 0:
            return LeanReal(self.v ** y)
        if self.v == 0:
            return LeanReal(1 if y == 0 else 0)
        return LeanReal(abs(self.v) ** y * mpmath.cos(y * mpmath.pi))

    def _cmp(self, o):
        return self.v - LeanReal.of(o).v

    def __lt__(self, o):
        return self._cmp(o) < 0

    def __le__(self, o):
        return self._cmp(o) <= 0

    def __gt__(self, o):
        return self._cmp(o) > 0

    def __ge__(self, o):
        return self._cmp(o) >= 0

    def __eq__(self, o):
        return self._cmp(o) == 0

    def __ne__(self, o):
        return self._cmp(o) != 0

    __hash__ = None


def _lean_sqrt(x):
    return LeanReal(mpmath.sqrt(x.v) if x.v >= 0 else 0)


def _lean_log(x):
    return LeanReal(0 if x.v == 0 else mpmath.log(abs(x.v)))


def _lean_arcsin(x):
    return LeanReal(mpmath.asin(min(max(x.v, -1), 1)))


LEAN_ENV = {
    "L": LeanReal, "lsqrt": _lean_sqrt, "llog": _lean_log, "lasin": _lean_arcsin,
    "lexp": lambda x: LeanReal(mpmath.exp(x.v)), "lsin": lambda x: LeanReal(mpmath.sin(x.v)),
    "lcos": lambda x: LeanReal(mpmath.cos(x.v)), "latan": lambda x: LeanReal(mpmath.atan(x.v)),
    "labs": lambda x: LeanReal(abs(x.v)), "lpi": LeanReal(mpmath.pi),
}
FUNCTIONS = {"Real.sqrt": "lsqrt", "Real.log": "llog", "Real.arcsin": "lasin", "Real.exp": "lexp",
             "Real.sin": "lsin", "Real.cos": "lcos", "Real.arctan": "latan"}


def python_of_lean(term):
    t = lean_to_python(term, functions=FUNCTIONS, number="L", pi="lpi", absolute="labs")
    return t.replace("≤", "<=").replace("≠", "!=")


def groups(head):
    """The bracketed binder groups of an example's head, in order."""
    out, depth, start = [], 0, 0
    for i, ch in enumerate(head):
        if ch == "(":
            if depth == 0:
                start = i + 1
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                out.append(head[start:i])
    return out


def lean_statements(text):
    """(hypothesis facts, lhs, rhs) of every example stating an equation between values."""
    for block in re.findall(r"^example (.*?) :=$", text, re.M):
        colon = top_level(block, ": ")
        head, statement = block[:colon], block[colon + 2:]
        if statement.startswith("deriv ") or statement.startswith("∫"):
            continue
        facts = [g.split(" : ", 1)[1] for g in groups(head) if not re.match(r"(v\d+ ?)+ : ", g)]
        eq = top_level(statement, " = ")
        yield ([python_of_lean(f) for f in facts], python_of_lean(statement[:eq]),
               python_of_lean(statement[eq + 3:]))


def lean_wrong_points(text, points):
    """(compared, wrong) over the points for every equation the file states."""
    compared, wrong = 0, []
    for facts, lhs, rhs in lean_statements(text):
        for v in points:
            scope = {**LEAN_ENV, "v0": LeanReal(v)}
            with mpmath.workdps(40):
                if not all(eval(f, scope) for f in facts):
                    continue
                a, b = eval(lhs, scope).v, eval(rhs, scope).v
            compared += 1
            if abs(a - b) > mpmath.mpf(10) ** -25 * (1 + abs(a)):
                wrong.append((lhs, rhs, v))
    return compared, wrong


# ---------------------------------------------------------------- the drawn forms

def real_rooted(rng, pool, x):
    """A polynomial with real roots and the roots."""
    roots = [Fraction(rng.randint(-6, 6), rng.choice([1, 1, 2, 3])) for _ in range(rng.choice([1, 1, 2]))]
    p = pool.integer(1)
    for r in roots:
        p = p * (x - pool.rational(r.numerator, r.denominator))
    return p, roots


def principal_form(rng, pool, x):
    p, roots = real_rooted(rng, pool, x)
    r, roots2 = real_rooted(rng, pool, x)
    R = pool.rational
    m, n = rng.randint(1, 4), rng.randint(2, 4)
    forms = [
        q.sqrt(p) * q.sqrt(p), (p ** R(1, 2)) ** 2, (p ** R(1, 3)) ** 3, q.sqrt(p ** 2), q.log(p ** 2),
        (p ** m) ** R(1, n), q.sqrt(p) * q.sqrt(r), q.sqrt(p) / q.sqrt(r), p ** R(1, 2) * p ** R(1, 2),
        q.sqrt(p) ** 3 / p, q.log(p) + q.log(r), q.sqrt(p) * q.sqrt(p) * q.sqrt(r), (p ** R(2, 3)) ** R(3, 2),
        q.abs(p) * q.abs(p), x ** R(1, 2) * x ** R(1, 2), (x ** R(1, 2)) ** 2, q.sqrt(x) * q.sqrt(x),
        (x ** R(1, 3)) ** 3, q.log(x ** 2), q.sqrt(x ** 2),
    ]
    return rng.choice(forms), roots + roots2


def sample_points(roots):
    """Both sides of every zero, near and far, and well to the left of all of them."""
    pts = {Fraction(-7), Fraction(-1), Fraction(-1, 3)}
    for r in roots:
        for d in (Fraction(1, 2), Fraction(1, 1000)):
            pts.update((r - d, r + d))
    return sorted(pts - set(roots))


def test_lean_statements_hold_at_negative_points_or_are_not_certified():
    rng = random.Random(8707)
    compared = certified = withheld = 0
    wrong = []
    for _ in range(160):
        pool = q.ExprPool()
        x = pool.symbol("x")
        form, roots = principal_form(rng, pool, x)
        points = [mpmath.mpf(p.numerator) / p.denominator for p in sample_points(roots)]
        texts = [q.to_lean(form)]
        for simplifier in (q.simplify_expanded, q.simplify_log_exp, q.simplify_trig, q.simplify_auto,
                           q.simplify_egraph):
            try:
                texts.append(simplifier(form).certificate or "")
            except q.QuorvaneError:
                texts.append("")
        for text in texts:
            if not text:
                withheld += 1
                continue
            certified += 1
            c, w = lean_wrong_points(text, points)
            compared += c
            wrong += w
    assert wrong == []
    assert certified >= 250 and compared >= 15000, (certified, compared, withheld)


@pytest.mark.parametrize("build", [
    lambda P, x: (x ** P.rational(1, 2)) ** 2,
    lambda P, x: q.sqrt(x) * q.sqrt(x),
    lambda P, x: (x ** P.rational(1, 3)) ** 3,
    lambda P, x: x ** P.rational(1, 2) * x ** P.rational(1, 2),
], ids=["half_power_squared", "root_times_root", "cube_root_cubed", "half_powers_merged"])
def test_identities_of_principal_roots_are_not_stated_over_the_reals(build):
    P = q.ExprPool()
    x = P.symbol("x")
    text = q.to_lean(build(P, x))
    # Each holds for principal values at x = -1 but not for Real.sqrt / Real.rpow.
    assert lean_wrong_points(text, [mpmath.mpf(-1), mpmath.mpf(2)])[1] == []
    # ring reads a root as an atom: it proves no step that removes one.
    assert "by ring" not in text


@pytest.mark.parametrize("build, hypotheses", [
    (lambda P, x, a: q.sqrt(x) + 0, ["0 ≤ (v0 : ℝ)"]),
    (lambda P, x, a: q.log(x) + 0, ["0 < (v0 : ℝ)"]),
    (lambda P, x, a: q.asin(x) + 0, ["|(v0 : ℝ)| ≤ 1"]),
    (lambda P, x, a: (x ** 2) ** P.rational(1, 3) + 0, []),
    # The domains of the symbols place the argument: no hypothesis.
    (lambda P, x, a: q.sqrt(x ** 2 + 1) + 0, []),
    (lambda P, x, a: q.log(a) + 0, []),
    # An argument known negative has no value over ℝ to state.
    (lambda P, x, a: q.sqrt(-a) + 0, None),
    (lambda P, x, a: q.log(-a) + 0, None),
    (lambda P, x, a: q.sqrt(P.integer(-2)) + x - x, None),
    # A complex symbol has no type over ℝ: nothing is stated at complex points.
    (lambda P, x, a: q.sqrt(P.symbol("z", "complex")) ** 2 + 0, None),
], ids=["sqrt", "log", "arcsin", "power_of_square", "sqrt_of_positive", "log_of_positive", "sqrt_of_negative",
        "log_of_negative", "sqrt_of_negative_constant", "complex_symbol"])
def test_each_argument_is_stated_in_its_real_domain(build, hypotheses):
    P = q.ExprPool()
    x, a = P.symbol("x"), P.symbol("a", "positive")
    text = q.to_lean(build(P, x, a))
    if hypotheses is None:
        assert text == ""
        return
    block = re.search(r"^example (.*?) :=$", text, re.M).group(1)
    head = block[:top_level(block, ": ")]
    assert [g.split(" : ", 1)[1] for g in groups(head) if g.startswith("hsc")] == hypotheses


# ---------------------------------------------------------------- SMT-LIB

try:
    import z3
except ImportError:  # the SMT-LIB check skips cleanly
    z3 = None


def z3_holds_at(script, point):
    solver = z3.Solver()
    solver.set("timeout", 5000)
    solver.from_string(script.replace("(check-sat)", "").replace("(get-model)", ""))
    solver.add(z3.Real("v0") == z3.Q(point.numerator, point.denominator))
    return str(solver.check())


@pytest.mark.skipif(z3 is None, reason="z3 is not installed")
def test_smtlib_equations_hold_at_the_points_or_are_refused():
    rng = random.Random(8817)
    compared = exported = refused = 0
    wrong = []
    for _ in range(80):
        pool = q.ExprPool()
        x = pool.symbol("x")
        form, roots = principal_form(rng, pool, x)
        p, more = real_rooted(rng, pool, x)
        if rng.random() < 0.4:  # forms the exporter can write: |p| and its quotients
            form = rng.choice([q.abs(p) * q.abs(p), q.abs(p) / p, q.abs(p) ** 3, q.abs(p * p) - p * p])
            roots = more
        try:
            script = q.to_smtlib(pool.pred_eq(form, q.simplify(form).value))
        except q.QuorvaneError as e:
            assert e.code == "E-SMT-002"
            refused += 1
            continue
        exported += 1
        for point in sample_points(roots):
            verdict = z3_holds_at(script, point)
            compared += 1
            if verdict != "sat":
                wrong.append((script, point, verdict))
    assert wrong == []
    assert exported >= 30 and compared >= 250, (exported, compared, refused)
