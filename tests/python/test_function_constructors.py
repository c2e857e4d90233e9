"""Function constructors build Func nodes by name, unsimplified, in the argument's pool."""
import inspect

import pytest

import quorvane as q

RENAMED = {"dirac_delta": "diracdelta", "sin_integral": "Si", "cos_integral": "Ci", "sinh_integral": "Shi",
           "cosh_integral": "Chi", "exp_integral_ei": "Ei", "log_integral": "li", "elliptic_k": "EllipticK"}
UNARY = ["sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "exp",
         "log", "sqrt", "abs", "sign", "floor", "ceil", "round", "re", "im", "arg", "conjugate", "erf", "erfc",
         "gamma", "digamma", "trigamma", "dilog", "lambert_w", "bessel_j0", "bessel_j1", "fresnels", "fresnelc",
         "heaviside", *RENAMED]


@pytest.mark.parametrize("name", UNARY)
def test_unary_constructors(pool, name):
    x = pool.symbol("x")
    fn = getattr(q, name)
    e = fn(x)
    assert e.node() == ["func", RENAMED.get(name, name), [x]]
    assert fn(x) == e
    assert fn.__module__ == "quorvane"
    with pytest.raises(TypeError, match="argument '(expr|m)'"):
        fn(3)


def test_multi_argument_constructors(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    assert q.atan2(y, x).node() == ["func", "atan2", [y, x]]
    assert q.max(x, y) != q.max(y, x)
    assert q.min(a=x, b=y).node() == ["func", "min", [x, y]]
    assert q.elliptic_f(x, y).node() == ["func", "EllipticF", [x, y]]
    assert q.elliptic_pi(x, y, z).node() == ["func", "EllipticPi", [x, y, z]]
    assert q.elliptic_e(x) == q.elliptic_e(x, None) == q.elliptic_e(arg1=x)
    assert q.elliptic_e(x, y).node() == ["func", "EllipticE", [x, y]]
    assert str(inspect.signature(q.elliptic_e)) == "(arg1, arg2=None)"
    with pytest.raises(TypeError):
        q.elliptic_pi(x, y)
    with pytest.raises(TypeError, match="argument 'x'"):
        q.atan2(y, 1.0)


def test_piecewise(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    c1, c2 = pool.lt(x, y), pool.ge(x, y)
    pw = q.piecewise([(c1, x), (c2, y)], x)
    assert pw.node() == ["piecewise", [(c1, x), (c2, y)], x]
    assert q.piecewise([], y).node() == ["piecewise", [], y]
    for bad in ([(c1,)], [[c1, x]], "ab", [(c1, 1)]):
        with pytest.raises(TypeError, match="argument 'branches'"):
            q.piecewise(bad, x)


def test_arguments_from_two_pools_are_refused(pool):
    x = pool.symbol("x")
    other = q.ExprPool().symbol("y")
    for call in (lambda: q.atan2(x, other), lambda: q.elliptic_pi(x, x, other),
                 lambda: q.piecewise([(other, x)], x)):
        with pytest.raises(q.PoolError):
            call()


CONVENTIONS = {"heaviside": "θ(0) = 1/2", "fresnels": "sin(πt²/2)", "fresnelc": "cos(πt²/2)",
               "dilog": "principal branch", "lambert_w": "principal branch W₀", "elliptic_k": "parameter m",
               "round": "halves away from zero", "log_integral": "Ei(ln x)"}


def test_docstrings_state_the_convention_beside_the_signature():
    names = UNARY + ["atan2", "min", "max", "elliptic_e", "elliptic_f", "elliptic_pi", "piecewise"]
    for name in names:
        fn = getattr(q, name)
        assert fn.__text_signature__.startswith("(") and fn.__doc__.strip(), name
    for name, text in CONVENTIONS.items():
        assert text in getattr(q, name).__doc__, name
    assert str(inspect.signature(q.elliptic_e)) == "(arg1, arg2=None)"


def test_wrapped_derivation_functions_keep_their_text_signature():
    wrapped = [n for n in q._DERIVATION_FUNCTIONS if hasattr(q._native, n)]
    assert wrapped
    for name in wrapped:
        fn, native = getattr(q, name), getattr(q._native, name)
        assert fn is not native
        assert fn.__text_signature__ == native.__text_signature__ is not None, name
        assert str(inspect.signature(fn)) == str(inspect.signature(native)), name
