"""Rational Risch differential equations y' + f*y = g over Q beside SymPy's rischDE.

Our side runs in the C++ bench binary (no Python entry point yet): build it with
scripts/bench.sh rde_bench, then run
    python3 bench/rde_python.py [path/to/rde_bench]
Shared cases: Bronstein's examples and planted equations by degree (random f
and y, g = y' + f*y, so a solution exists). Prints each side's time, the ratio
SymPy time / ours (above 1: we are faster) and each side's outcome; every
answer is checked by substitution here ("ok" / "WRONG"). A SymPy case that
runs past the limit is a lower bound.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

import sympy as sp
from sympy import Poly
from sympy.integrals.rde import rischDE
from sympy.integrals.risch import DifferentialExtension, NonElementaryIntegralException

LIMIT_S = 20
x = sp.Symbol("x")


def expr(coeffs):
    return sum(sp.Rational(c) * x**i for i, c in enumerate(coeffs))


def bronstein_table():
    return [
        ("exp(-x^2): y' - 2x y = 1", [0, -2], [1], [1], [1]),
        ("x exp(x^2): y' + 2x y = x", [0, 2], [1], [0, 1], [1]),
        ("exp(x)/x: y' + y = 1/x", [1], [1], [1], [0, 1]),
        ("y' + 2y/x = 1", [2], [0, 1], [1], [1]),
        ("y' + y/x^2 = 1/x", [1], [0, 0, 1], [1], [0, 1]),
        ("y' - 3y/x = -3/x", [-3], [0, 1], [-3], [0, 1]),
    ]


def planted_table(rng):
    rows = []
    for d in (1, 2, 3, 4, 6, 8):
        for k in range(3):
            poly = lambda: [rng.randint(-5, 5) for _ in range(d)] + [1]
            fn, fd, yn, yd = poly(), poly(), poly(), poly()
            f = expr(fn) / expr(fd)
            y = expr(yn) / expr(yd)
            g = sp.cancel(sp.diff(y, x) + f * y)
            gn, gd = sp.fraction(g)
            gn_c = [str(c) for c in reversed(Poly(gn, x).all_coeffs())]
            gd_c = [str(c) for c in reversed(Poly(gd, x).all_coeffs())]
            rows.append((f"planted degree {d} #{k}", fn, fd, gn_c, gd_c))
    return rows


def satisfies(fn, fd, gn, gd, y):
    f = expr(fn) / expr(fd)
    g = expr(gn) / expr(gd)
    return sp.simplify(sp.diff(y, x) + f * y - g) == 0


class Timeout(Exception):
    pass


def sympy_side(fn, fd, gn, gd):
    def handler(*_):
        raise Timeout()

    signal.signal(signal.SIGALRM, handler)
    signal.alarm(LIMIT_S)
    t0 = time.perf_counter()
    try:
        de = DifferentialExtension(extension={"D": [Poly(1, x)]})
        a, d = rischDE(Poly(expr(fn), x), Poly(expr(fd), x), Poly(expr(gn), x), Poly(expr(gd), x), de)
        out = ("S", a.as_expr() / d.as_expr())
    except NonElementaryIntegralException:
        out = ("N", None)
    except Timeout:
        return LIMIT_S, ("T", None)
    except Exception as e:  # noqa: BLE001 - a failure of the peer is reported, not raised
        out = ("E:" + type(e).__name__, None)
    finally:
        signal.alarm(0)
    return time.perf_counter() - t0, out


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "bench", "bench", "rde_bench")
    rows = bronstein_table() + planted_table(random.Random(5))
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as fh:
        for _, fn, fd, gn, gd in rows:
            fh.write(" ; ".join(" ".join(str(c) for c in p) for p in (fn, fd, gn, gd)) + "\n")
        path = fh.name
    ours = subprocess.run([binary, path], capture_output=True, text=True, check=True).stdout.splitlines()
    os.unlink(path)
    print(f"{'case':34} {'ours us':>10} {'sympy us':>12} {'ratio':>8}  ours     sympy")
    ratios = []
    for (name, fn, fd, gn, gd), line in zip(rows, ours):
        head, _, sol = line.partition(" S ")
        secs = float(line.split()[0])
        if sol:
            num, den = sol.split(";")
            y = expr(num.split()) / expr(den.split())
            mine = "S " + ("ok" if satisfies(fn, fd, gn, gd, y) else "WRONG")
        else:
            mine = line.split()[1]
        st, (kind, sy) = sympy_side(fn, fd, gn, gd)
        theirs = kind if kind != "S" else "S " + ("ok" if satisfies(fn, fd, gn, gd, sy) else "WRONG")
        bound = ">" if kind == "T" else ""
        ratio = st / secs if secs > 0 else float("inf")
        ratios.append(ratio)
        print(f"{name:34} {secs*1e6:10.1f} {bound}{st*1e6:11.1f} {bound}{ratio:7.1f}  {mine:8} {theirs}")
    ratios.sort()
    print(f"median ratio sympy/ours: {ratios[len(ratios)//2]:.1f}")


if __name__ == "__main__":
    main()
