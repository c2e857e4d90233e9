"""The logarithmic part of ∫ B·√P on y² = P from the certified residue divisor: non-elementarity only
from a proof (a non-torsion residue component by Trager's ℚ-basis criterion, or an empty divisor
with a Risch equation proved unsolvable); elementary integrands are never claimed impossible."""

import mpmath
import pytest

import quorvane as q

NON_TORSION = "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary logarithmic part"
EMPTY_DIVISOR = "certified-complete empty residue divisor"
NOT_DECIDED = "logarithmic part with algebraic residues on y² = P, deg P = {} squarefree ⇒ genus {}: not decided"

VERDICTS = [
    # Residues ±y/2 at (1, ±√2): along √2 the component is the point (1, 2) of y² = 2(x³ + 1), whose
    # double has a non-integral x on the integral model Y² = X³ + 8: infinite order.
    (lambda x: 1 / ((x - 1) * q.sqrt(x ** 3 + 1)), NON_TORSION),
    # Elliptic integrals that the elliptic output does not reduce (x³ + x + 1 has an irrational real
    # root): no residue anywhere and no algebraic part b·√P.
    (lambda x: q.sqrt(x ** 3 + x + 1), EMPTY_DIVISOR),
    (lambda x: 1 / q.sqrt(x ** 3 + x + 1), EMPTY_DIVISOR),
    # Genus 2, the same argument.
    (lambda x: x * q.sqrt(x ** 5 + x + 1), EMPTY_DIVISOR),
]


@pytest.mark.parametrize("make, said", VERDICTS)
def test_non_elementary_only_from_a_proof(pool, x, make, said):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(x), x)
    assert e.value.code == "E-INT-004", str(e.value)
    assert said in str(e.value)


def _elementary_check(F, f, points):
    for t in points:
        assert mpmath.diff(F, t) == pytest.approx(f(t), rel=1e-10)


ELEMENTARY = [
    # (2/(3√8))·arctan(√(x³ − 8)/√8): residues at (0, ±√−8), a torsion component (a flex of the twist).
    (lambda x: 1 / (x * q.sqrt(x ** 3 - 8)),
     lambda t: 2 / (3 * mpmath.sqrt(8)) * mpmath.atan(mpmath.sqrt(t ** 3 - 8) / mpmath.sqrt(8)),
     lambda t: 1 / (t * mpmath.sqrt(t ** 3 - 8)),
     NOT_DECIDED.format(3, 1)),
    # (1/3)·log((√(x³ + 1) − 1)/(√(x³ + 1) + 1)): rational places (0, ±1) only.
    (lambda x: 1 / (x * q.sqrt(x ** 3 + 1)),
     lambda t: mpmath.log((mpmath.sqrt(t ** 3 + 1) - 1) / (mpmath.sqrt(t ** 3 + 1) + 1)) / 3,
     lambda t: 1 / (t * mpmath.sqrt(t ** 3 + 1)),
     "its residue divisor has only rational residues"),
]


@pytest.mark.parametrize("make, antiderivative, integrand, said", ELEMENTARY)
def test_elementary_integrands_are_never_claimed_impossible(pool, x, make, antiderivative, integrand, said):
    _elementary_check(antiderivative, integrand, (2.5, 3.0, 4.25))
    try:
        r = q.integrate(make(x), x)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
        assert said in str(e)
    else:
        assert r.value is not None


def test_undecided_algebraic_residues_name_the_genus(pool, x):
    # Genus 2 has no torsion test here: a refusal with the genus note and without the genus-1 suffix.
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(1 / ((x - 1) * q.sqrt(x ** 5 + 1)), x)
    assert e.value.code == "E-INT-001"
    text = str(e.value).split("\n")[0]
    assert NOT_DECIDED.format(5, 2) in text and "Coates gap" not in text


# √(Q²) is |Q|, no curve: the places over a square radicand span nothing a field could carry, and no
# proof of non-elementarity may come from them (each of these is elementary on every interval).
@pytest.mark.parametrize("make", [
    lambda x: 1 / ((x - 2) * q.sqrt((x ** 3 + 1) ** 2)),
    lambda x: x / q.sqrt((x ** 2 + 1) ** 2 * (x - 3) ** 2),
    lambda x: 1 / ((x ** 2 - 2) * q.sqrt((x ** 2 + x + 1) ** 2)),
], ids=["cubic_squared", "product_squared", "quadratic_squared"])
def test_square_radicands_are_never_proofs(pool, x, make):
    try:
        q.integrate(make(x), x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
