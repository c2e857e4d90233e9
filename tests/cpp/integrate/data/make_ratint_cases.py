"""Reference values for the rational-integration differential test.

For deterministic random integrands f = P/Q over Z, SymPy's ratint gives an
antiderivative F; the reference is F(b) - F(a) on a short interval free of
real poles, kept only where it agrees with mpmath's quadrature of f (a
reference whose antiderivative jumps across a branch cut is dropped).
Run: python3 make_ratint_cases.py > ratint_sympy_cases.txt
"""
import random
import signal

import mpmath
import sympy as sp
from sympy.integrals.rationaltools import ratint

mpmath.mp.dps = 30
x = sp.Symbol("x")
rng = random.Random(20261214)


def rand_poly(deg, bound):
    c = [rng.randint(-bound, bound) for _ in range(deg + 1)]
    while c[-1] == 0:
        c[-1] = rng.randint(-bound, bound)
    return c


def to_expr(c):
    return sum(sp.Integer(v) * x**i for i, v in enumerate(c))


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def main():
    signal.signal(signal.SIGALRM, on_alarm)
    kept = 0
    attempts = 0
    while kept < 150 and attempts < 400:
        attempts += 1
        dd = rng.randint(1, 5)
        # Some denominators get a repeated factor so that Hermite reduction runs.
        den = rand_poly(dd, rng.choice([3, 30, 300]))
        if rng.random() < 0.3:
            den = [int(v) for v in sp.Poly(to_expr(den) * to_expr(rand_poly(1, 5)) ** 2, x).all_coeffs()[::-1]]
        num = rand_poly(rng.randint(0, len(den) + 1), rng.choice([3, 1000]))
        P, Q = to_expr(num), to_expr(den)
        try:
            real_poles = [r for r in sp.Poly(Q, x).nroots(n=15, maxsteps=500) if abs(sp.im(r)) < 1e-9]
        except Exception:  # mpmath did not converge: skip the case
            continue
        a = sp.Rational(rng.randint(-40, 40), 10)
        b = a + sp.Rational(1, 2)
        if any(float(a) - 0.05 <= float(sp.re(r)) <= float(b) + 0.05 for r in real_poles):
            continue
        signal.alarm(20)  # SymPy may take minutes on one case; such cases are skipped
        try:
            F = ratint(P / Q, x)
            val = sp.N(F.subs(x, b) - F.subs(x, a), 25)
            ref = complex(val)
        except Exception:  # a SymPy failure or the alarm: no reference for this case
            continue
        finally:
            signal.alarm(0)
        f = sp.lambdify(x, P / Q, "mpmath")
        quad = mpmath.quad(f, [mpmath.mpf(a.p) / a.q, mpmath.mpf(b.p) / b.q])
        if abs(ref.imag) > 1e-12 * max(1.0, abs(ref.real)) or abs(ref.real - float(quad)) > 1e-9 * max(1.0, abs(float(quad))):
            continue
        kept += 1
        print(" ".join(map(str, num)), ";", " ".join(map(str, den)), ";", a, ";", b, ";", mpmath.nstr(mpmath.mpf(str(sp.re(val))), 20))


if __name__ == "__main__":
    main()
