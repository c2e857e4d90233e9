"""Rational-function integration over Q beside SymPy's ratint, on the same integrands.

Our side runs in the C++ bench binary (no Python entry point yet): build it with
scripts/bench.sh ratint_bench, then run
    python3 bench/ratint_python.py [path/to/ratint_bench]
Prints each side's time, the ratio SymPy time / ours (above 1: we are faster) and
the size of both answers in leaves of the expression tree. A SymPy case that runs
past the time limit is reported as a lower bound, one that raises as failed.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

import sympy as sp
from sympy.integrals.rationaltools import ratint

LIMIT_S = 30
x = sp.Symbol("x")


def bronstein_table():
    """Integrands of the chapter on rational functions of Bronstein's book."""
    return [
        ("(x^4-3x^2+6)/(x^6-5x^4+5x^2+4)", [6, 0, -3, 0, 1], [4, 0, 5, 0, -5, 0, 1]),
        ("(x^7-24x^4-4x^2+8x-8)/(x^8+6x^6+12x^4+8x^2)", [-8, 8, -4, 0, -24, 0, 0, 1], [0, 0, 8, 0, 12, 0, 6, 0, 1]),
        ("36/(x^5-2x^4-2x^3+4x^2+x-2)", [36], [-2, 1, 4, -2, -2, 1]),
        ("(x^4+1)^-1", [1], [1, 0, 0, 0, 1]),
        ("(x^2-1)/(x^4+1)", [-1, 0, 1], [1, 0, 0, 0, 1]),
        ("1/(x^3-2)", [1], [-2, 0, 0, 1]),
        ("(2x+3)/(x^2+x+1)", [3, 2], [1, 1, 1]),
    ]


def hermite_table():
    rows, den = [], [1]
    for k in range(1, 11):
        den = mul(den, [1, 1, 0, 1])
        rows.append((f"1/(x^3+x+1)^{k}", [1], den))
    return rows


def random_table():
    rng = random.Random(7)
    rows = []
    for d in (5, 10, 20, 40):
        den = [rng.randint(-10, 10) for _ in range(d)] + [1]
        num = [rng.randint(-10, 10) for _ in range(d)]
        rows.append((f"random degree {d}", num, den))
    return rows


def mul(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] += u * v
    return out


def expr(c):
    return sum(sp.Integer(v) * x**i for i, v in enumerate(c))


def leaves(e):
    return sum(1 for a in sp.preorder_traversal(e) if not a.args)


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def sympy_case(num, den):
    """(seconds, leaves); (None, None) past the limit, (None, reason) when SymPy fails."""
    f = expr(num) / expr(den)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(LIMIT_S)
    try:
        t0 = time.perf_counter()
        F = ratint(f, x)
        return time.perf_counter() - t0, leaves(F)
    except Timeout:
        return None, None
    except Exception as e:  # SymPy 1.14 fails on some inputs (e.g. an OverflowError in factorint)
        return None, type(e).__name__
    finally:
        signal.alarm(0)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "build", "bench", "bench", "ratint_bench")
    rows = bronstein_table() + hermite_table() + random_table()
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for _, num, den in rows:
            f.write(" ".join(map(str, num)) + " ; " + " ".join(map(str, den)) + "\n")
        path = f.name
    ours = [tuple(line.split()) for line in subprocess.run([binary, path], capture_output=True, text=True,
                                                           check=True).stdout.splitlines()]
    os.unlink(path)
    print(f"{'integrand':44} {'ours us':>10} {'sympy us':>12} {'ratio':>9} {'leaves ours/sympy':>18}")
    for (name, num, den), (sec, size) in zip(rows, ours):
        t_ours = float(sec)
        t_sym, l_sym = sympy_case(num, den)
        if t_sym is None and l_sym is not None:
            print(f"{name:44} {t_ours * 1e6:10.0f} {'fails':>12} {'-':>9} {size:>8}/- (SymPy: {l_sym})")
        elif t_sym is None:
            print(f"{name:44} {t_ours * 1e6:10.0f} {'>' + str(LIMIT_S) + 's':>12} {'>' + format(LIMIT_S / t_ours, '.0f'):>9} {size:>8}/-")
        else:
            print(f"{name:44} {t_ours * 1e6:10.0f} {t_sym * 1e6:12.0f} {t_sym / t_ours:9.1f} {size:>8}/{l_sym}")


if __name__ == "__main__":
    main()
