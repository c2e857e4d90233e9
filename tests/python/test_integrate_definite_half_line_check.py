"""integrate_definite up to ±∞ of integrands with exponential or logarithmic decay: the answer is checked by a
rigorous quadrature of the integral mapped onto a finite stretch (x = −log t, x = exp(1/t)), not left unverified."""
import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 30


def build_pool():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("a", q.Domain.Positive)


# name, build(p, x, a) -> (integrand, lower, upper), the reference at a value of a: mpmath over the same range
# after a substitution that makes the tail harmless for it.
HALF_LINES = [
    ("log_squared_tail", lambda p, x, a: (1 / (x * q.log(x) ** 2), a, p.pos_infinity()),
     lambda av: mpmath.quad(lambda u: 1 / u ** 2, [mpmath.log(av), mpmath.inf])),
    ("bose_tail", lambda p, x, a: (1 / (q.exp(x) - 1), a, p.pos_infinity()),
     lambda av: mpmath.quad(lambda u: 1 / (mpmath.exp(u) - 1), [av, mpmath.inf])),
    ("bose_tail_reversed", lambda p, x, a: (1 / (q.exp(x) - 1), p.pos_infinity(), a),
     lambda av: -mpmath.quad(lambda u: 1 / (mpmath.exp(u) - 1), [av, mpmath.inf])),
    ("logistic_toward_minus_infinity", lambda p, x, a: (q.exp(x) / (q.exp(x) + 1) ** 2, -p.pos_infinity(), a),
     lambda av: mpmath.quad(lambda u: mpmath.exp(u) / (mpmath.exp(u) + 1) ** 2, [-mpmath.inf, av])),
    ("numeric_log_squared_tail", lambda p, x, a: (1 / (x * q.log(x) ** 2), p.integer(2), p.pos_infinity()),
     lambda av: 1 / mpmath.log(2)),
    ("numeric_exponential_tail", lambda p, x, a: (q.exp(-2 * x), p.integer(1), p.pos_infinity()),
     lambda av: mpmath.exp(-2) / 2),
]


@pytest.mark.parametrize("name,build,reference", HALF_LINES, ids=[c[0] for c in HALF_LINES])
def test_half_line_answer_is_checked_by_a_map_onto_a_finite_stretch(name, build, reference):
    p, x, a = build_pool()
    f, lo, hi = build(p, x, a)
    r = q.integrate_definite(f, x, lo, hi)
    assert r.verification["status"] == "numerically_checked", (name, str(r.value), r.verification)
    checked = 0
    for av in ("1.5", "3", "7.25"):
        value = mpmath.mpf(av)
        ref = reference(value)
        assert abs(to_mp(r.value, {"a": value}) - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), (name, av)
        checked += 1
    assert checked == 3

