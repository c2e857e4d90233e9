"""Number theory, lattice reduction, integer relations and the sparse GCD from
Python, beside python-flint, SymPy and mpmath on the same inputs.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/ntheory_python.py
Prints seconds per call and each peer's time divided by ours (above 1: we are faster).
"""
import importlib
import random
import time

import quorvane as q


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def peer(name):
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


def report(label, ours, peers):
    line = f"{label:<42} ours {ours:9.4f}s"
    for name, t in peers:
        line += f" | {name} {t:9.4f}s ratio {t / ours:7.2f}"
    print(line)


def semiprimes(sympy):
    rng = random.Random(14)
    out = []
    for digits in (40, 50, 60):
        a = sympy.nextprime(rng.randrange(10 ** (digits // 2 - 1), 10 ** (digits // 2)))
        b = sympy.nextprime(rng.randrange(10 ** (digits - digits // 2 - 1), 10 ** (digits - digits // 2)))
        out.append((digits, a * b))
    return out


def main():
    sympy, flint, mpmath = peer("sympy"), peer("flint"), peer("mpmath")
    for digits, n in semiprimes(sympy):
        runs = 3 if digits < 60 else 1
        peers = []
        if flint:
            peers.append(("python-flint", best_of(lambda: flint.fmpz(n).factor(), runs)))
        if sympy and digits <= 40:
            peers.append(("sympy", best_of(lambda: sympy.factorint(n), 1)))
        report(f"nt_factorint {digits}-digit semiprime", best_of(lambda: q.nt_factorint(n), runs), peers)

    p300 = sympy.nextprime(10**299)
    peers = [("sympy", best_of(lambda: sympy.isprime(p300)))]
    if flint:
        peers.insert(0, ("python-flint", best_of(lambda: flint.fmpz(p300).is_prime())))
    report("nt_isprime 300-digit prime", best_of(lambda: q.nt_isprime(p300)), peers)

    rng = random.Random(40)
    knapsack = [[int(i == j) for j in range(40)] + [rng.randrange(2**60)] for i in range(40)]
    peers = []
    if flint:
        peers.append(("python-flint", best_of(lambda: flint.fmpz_mat(knapsack).lll())))
    report("LLL 40x41 knapsack", best_of(lambda: q.lat_lll_reduce_rows(knapsack)), peers)

    with mpmath.workdps(230):
        a = mpmath.mpf(3) ** 0.25 - mpmath.mpf(2) ** 0.25
        powers = [mpmath.nstr(a**k, 225) for k in range(17)]
    with mpmath.workdps(200):
        values = [mpmath.mpf(v) for v in powers]
        t_pslq = best_of(lambda: mpmath.pslq(values, maxcoeff=10**5, maxsteps=10**6), 1)
    report("guess_relation 3^(1/4)-2^(1/4), degree 16", best_of(lambda: q.guess_relation(powers)),
           [("mpmath pslq", t_pslq)])

    pool = q.ExprPool()
    xs = [pool.symbol(f"x{i}") for i in range(6)]
    rng = random.Random(6)

    def sparse(terms, lead):
        e = lead
        for _ in range(terms):
            t = rng.randrange(1, 9)
            for v in xs[1:]:
                t = t * v ** rng.randrange(3)
            e = e + t
        return e

    common = sparse(6, xs[0] ** 2)
    f_e, g_e = common * sparse(6, xs[0] ** 3), common * sparse(6, xs[0] + 1)
    f, g = q.MultiPoly.from_symbolic(f_e, xs), q.MultiPoly.from_symbolic(g_e, xs)
    peers = [("dense FLINT gcd", best_of(lambda: f.gcd(g)))]
    if sympy:
        sx = sympy.symbols("x0:6")
        sf, sg = sympy.Poly(sympy.expand(to_sympy_expr(f_e, sx)), *sx), sympy.Poly(sympy.expand(to_sympy_expr(g_e, sx)), *sx)
        peers.append(("sympy", best_of(lambda: sf.gcd(sg), 1)))
    report("gcd_sparse, 6 variables, term_bound 1000", best_of(lambda: q.gcd_sparse(f, g, 1000, 8)), peers)
    report("gcd_sparse, 6 variables, term_bound 64", best_of(lambda: q.gcd_sparse(f, g, 64, 8)), peers)


def to_sympy_expr(expr, syms):
    """The same expression in SymPy, read from its plain text."""
    import sympy

    return sympy.sympify(str(expr).replace("^", "**"), locals={f"x{i}": s for i, s in enumerate(syms)})


if __name__ == "__main__":
    main()
