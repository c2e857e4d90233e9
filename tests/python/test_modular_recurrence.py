"""P-recursive sequences and binomial coefficients modulo prime powers,
checked against direct computation with Python integers and against the
theorems of Lucas, Kummer and Wolstenholme."""
import math
import random
from fractions import Fraction

import pytest

import quorvane as q

APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]


def apery(n):
    return sum(math.comb(n, k) ** 2 * math.comb(n + k, k) ** 2 for k in range(n + 1))


def catalan(n):
    return math.comb(2 * n, n) // (n + 1)


SEQUENCES = [
    ("Apery", APERY, [1, 5], apery),
    ("Catalan", [[-2, -4], [2, 1]], [1], catalan),
    ("central binomial", [[-2, -4], [1, 1]], [1], lambda n: math.comb(2 * n, n)),
]


@pytest.mark.parametrize("name,coeffs,initial,f", SEQUENCES, ids=[s[0] for s in SEQUENCES])
@pytest.mark.parametrize("p,k,top", [(2, 2, 12), (3, 2, 20), (7, 2, 30), (101, 3, 90), (10007, 4, 300)])
def test_residues_match_direct_computation(name, coeffs, initial, f, p, k, top):
    rec = q.ModularRecurrence(coeffs, initial)
    ns = list(range(0, top, 3)) + [top]
    try:
        got = rec.values_mod(ns, p, k)
    except q.HolonomicError as e:
        # Only the honest refusal: the singular steps cost more precision than a word holds.
        assert e.code == "E-HOLO-008" and p < 100
        return
    assert got == [f(n) % p ** k for n in ns]
    ev = rec.evaluate(ns, p, k)
    assert ev.residues() == got and ev.modulus == p ** k and ev.precision == k and ev.prime == p
    assert ev.n_singular >= len(ev.singular_indices())


def test_singular_steps_are_paid_for_in_working_precision():
    # (n+1) c(n+1) = (4n+2) c(n): at p = 2 every odd n is singular, with v_2(n+1) digits lost.
    rec = q.ModularRecurrence([[-2, -4], [1, 1]], [1])
    ev = rec.evaluate([12], 2, 2)
    assert ev.residues() == [math.comb(24, 12) % 4]
    assert ev.singular_indices() == [1, 3, 5, 7, 9, 11] and ev.n_singular == 6
    assert ev.working_precision == 2 + 1 + 2 + 1 + 3 + 1 + 2 and ev.steps == 12


def test_apery_supercongruence_sweep():
    rec = q.ModularRecurrence(APERY, [1, 5])
    for p in [5, 7, 11, 13, 17, 19, 23, 29, 31]:
        assert rec.value_mod(p - 1, p, 3) == 1
    assert rec.value_mod(12, 13, 3) == 1 and rec.value_mod(10006, 10007, 3) == 1


def test_inhomogeneous_recurrence_and_rational_initial_values():
    # S(n+1) - S(n) = n + 1, S(0) = 1/2: S(n) = 1/2 + n(n+1)/2.
    rec = q.ModularRecurrence([[-1], [1]], [Fraction(1, 2)], rhs=[1, 1], start=0)
    assert not rec.is_homogeneous and rec.initial() == [Fraction(1, 2)]
    for n in range(30):
        s = Fraction(1, 2) + Fraction(n * (n + 1), 2)
        assert rec.value_mod(n, 5, 3) == s.numerator * pow(s.denominator, -1, 125) % 125


def test_accessors_and_repr():
    rec = q.ModularRecurrence([[1, 0], [1]], [7], start=-3)
    assert rec.order == 1 and rec.degree == 1 and rec.start == -3 and rec.is_homogeneous
    assert rec.coeffs() == [[1, 0], [1]] and rec.rhs() == [] and rec.initial() == [7]
    assert repr(rec) == "ModularRecurrence(order=1, degree=1, start=-3, homogeneous=true)"
    ev = rec.evaluate([-3, -3], 3, 2)
    assert repr(ev) == ("ModularEvaluation(residues=[7, 7], prime=3, precision=2, working_precision=2, "
                        "n_singular=0, steps=0)")
    with pytest.raises(TypeError):
        q.ModularEvaluation()


ERRORS = [
    (lambda: q.ModularRecurrence([[1]], []), "E-HOLO-004", "a recurrence needs at least one shift: got 1"),
    (lambda: q.ModularRecurrence([[1], []], [1]), "E-HOLO-004", "every coefficient polynomial needs at least one"),
    (lambda: q.ModularRecurrence([[1], [0, 0]], [1]), "E-HOLO-004", "the leading coefficient a_1(n) is the zero"),
    (lambda: q.ModularRecurrence([[1], [1]], [1, 2]), "E-HOLO-004", "an order-1 recurrence needs exactly 1 initial"),
    (lambda: q.ModularRecurrence([[1], [1]], [Fraction(1, 1)]).values_mod([], 3, 1), "E-HOLO-004",
     "no target indices were given"),
    (lambda: q.ModularRecurrence([[1], [1]], [1], start=5).value_mod(4, 3, 1), "E-HOLO-004",
     "target index 4 is below start = 5"),
    (lambda: q.ModularRecurrence(APERY, [1, 5]).value_mod(3, 12, 1), "E-HOLO-006", "12 is not prime"),
    (lambda: q.ModularRecurrence(APERY, [1, 5]).value_mod(3, 13, 0), "E-HOLO-006", "precision k must be at least 1"),
    (lambda: q.ModularRecurrence(APERY, [1, 5]).value_mod(3, 2, 63), "E-HOLO-006", "2^63 does not fit"),
    (lambda: q.ModularRecurrence(APERY, [1, 5]).value_mod(10 ** 18, 13, 3), "E-HOLO-008", "forward steps"),
    (lambda: q.ModularRecurrence(APERY, [1, 5], start=-10 ** 18).value_mod(10 ** 18, 13, 3), "E-HOLO-008",
     "forward steps"),
    (lambda: q.ModularRecurrence([[1], [1]], [Fraction(1, 7)]).value_mod(3, 7, 2), "E-HOLO-007",
     "has a denominator divisible by 7"),
    (lambda: q.ModularRecurrence([[1], [-5, 1]], [1]).value_mod(10, 7, 2), "E-HOLO-007",
     "the leading coefficient a_1(n) vanishes at n = 5"),
    (lambda: q.binomial_mod(5, 9, 4, 1), "E-HOLO-006", "4 is not prime; binomial_mod needs a prime power modulus"),
    (lambda: q.binomial_mod(10, 3, 2147483647, 2), "E-HOLO-008", "needs about 21474836470 unit operations"),
]


@pytest.mark.parametrize("call,code,text", ERRORS)
def test_refusals_are_coded(call, code, text):
    with pytest.raises(q.HolonomicError) as info:
        call()
    assert info.value.code == code and text in str(info.value)


def test_argument_errors():
    with pytest.raises(TypeError, match=r"initial\[0\] must be an exact rational .* got float"):
        q.ModularRecurrence([[1], [1]], [1.5])
    with pytest.raises(TypeError, match=r"coeffs\[0\]\[1\] must be an int"):
        q.ModularRecurrence([[1, 0.5], [1]], [1])
    rec = q.ModularRecurrence([[1], [1]], [1])
    with pytest.raises(OverflowError):
        rec.value_mod(3, 5, -1)
    assert rec.value_mod(6, 5, 1) == 1 and rec.value_mod(7, 5, 1) == 4  # S alternates 1, -1
    with pytest.raises(q.HolonomicError, match="is not a p-adic integer"):
        q.ModularRecurrence([[1], [1], [5]], [1, 2], start=3).value_mod(10, 5, 1)


def test_leading_root_before_start_is_fine():
    rec = q.ModularRecurrence([[1], [-5, 1]], [1], start=6)
    assert rec.value_mod(10, 7, 2) >= 0


def lucas(a, b, p):
    r = 1
    while a or b:
        r = r * math.comb(a % p, b % p) % p
        a //= p
        b //= p
    return r


def carries(a, b, p):
    return sum(a // p ** i - b // p ** i - (a - b) // p ** i for i in range(1, 64) if p ** i <= a)


def test_binomial_mod_against_direct_computation():
    rng = random.Random(7)
    for _ in range(300):
        p = rng.choice([2, 3, 5, 7, 11, 13, 97])
        k = rng.randint(1, 4)
        a = rng.randint(0, 3000)
        b = rng.randint(-3, a + 3)
        want = math.comb(a, b) % p ** k if 0 <= b <= a else 0
        assert q.binomial_mod(a, b, p, k) == want, (a, b, p, k)


def test_binomial_mod_block_recursion_against_direct_computation():
    # Moduli whose blocks of units are long enough for the recursive block product.
    rng = random.Random(13)
    for p, k in [(2, 8), (3, 5), (5, 4), (7, 4), (2, 20)]:
        for _ in range(25):
            a = rng.randint(0, 20000)
            b = rng.randint(0, a)
            assert q.binomial_mod(a, b, p, k) == math.comb(a, b) % p ** k, (a, b, p, k)


def test_binomial_mod_for_huge_arguments():
    rng = random.Random(11)
    for _ in range(40):
        n = rng.randint(10 ** 9, 10 ** 12)
        p = rng.choice([3, 5, 7, 101, 10007])
        assert q.binomial_mod(2 * n, n, p, 1) == lucas(2 * n, n, p)
        c = carries(2 * n, n, p)
        if c >= 3:
            assert q.binomial_mod(2 * n, n, p, 3) == 0
        else:
            assert q.binomial_mod(2 * n, n, p, 3) % p ** c == 0
    # Catalan numbers C(2n, n)/(n+1) agree between the two routes for moderate n.
    rec = q.ModularRecurrence([[-2, -4], [2, 1]], [1])
    for n in [10, 100, 1000, 4000]:
        assert rec.value_mod(n, 10007, 2) == math.comb(2 * n, n) // (n + 1) % 10007 ** 2


def test_wolstenholme():
    for p in [5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47]:
        assert q.binomial_mod(2 * p - 1, p - 1, p, 3) == 1
    assert q.binomial_mod(1_000_000, 3, 7, 4) == 2261
    assert q.binomial_mod(5, 9, 7, 4) == 0 and q.binomial_mod(5, -1, 7, 4) == 0
    assert q.binomial_mod(2 ** 64 - 1, 2 ** 62, 2, 62) >= 0
    with pytest.raises(OverflowError):
        q.binomial_mod(2 ** 64, 1, 2, 1)
