"""Gröbner bases from Python: reduced grevlex bases of cyclic-5/6, katsura-6/7
and eco-7 by Buchberger and by F5, and the lex basis of katsura-5 (FGLM route),
beside SymPy's groebner and, when installed, Singular's std on the same ring.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/groebner_python.py
Prints seconds and the peer's time divided by ours (above 1: we are faster). A
peer that does not finish within PEER_TIMEOUT seconds is reported as a lower bound.
Each result is compared with SymPy's reduced basis when it finishes. Pair counts
(pairs reduced, zero reductions) come from bench/groebner_bench.cpp.

With BEFORE=<dir of another build's python package> (e.g. a checkout of main),
the same cases also run on that build in a subprocess, so one run prints the
before and after figures side by side: Singular / ours for both (grevlex
Buchberger and F5, and the lex route), and F5's time over Buchberger's.
Times are the best of REPS runs (default 3).
"""
import json
import multiprocessing as mp
import os
import shutil
import subprocess
import sys
import tempfile
import time

import sympy as sp

import quorvane as q

PEER_TIMEOUT = 120.0


def cyclic(n):
    xs = [f"x{i}" for i in range(n)]
    eqs = [" + ".join("*".join(xs[(i + j) % n] for j in range(k)) for i in range(n)) for k in range(1, n)]
    return xs, eqs + ["*".join(xs) + " - 1"]


def katsura(n):
    us, m = [f"u{i}" for i in range(n)], n - 1

    def u(i):
        return us[abs(i)] if abs(i) <= m else None

    eqs = [" + ".join([us[0]] + [f"2*{us[i]}" for i in range(1, n)]) + " - 1"]
    for k in range(m):
        terms = [f"{u(l)}*{u(k - l)}" for l in range(-m, m + 1) if u(l) and u(k - l)]
        eqs.append(" + ".join(terms) + f" - {us[k]}")
    return us, eqs


def eco(n):
    xs = [f"x{i}" for i in range(1, n + 1)]
    eqs = []
    for k in range(1, n - 1):
        s = " + ".join(f"{xs[i - 1]}*{xs[i + k - 1]}" for i in range(1, n - k))
        eqs.append(f"({xs[k - 1]} + {s})*{xs[n - 1]} - {k}")
    eqs.append(f"{xs[n - 2]}*{xs[n - 1]} - {n - 1}")
    eqs.append(" + ".join(xs[: n - 1]) + " + 1")
    return xs, eqs


CASES = [
    ("cyclic-5", cyclic(5), "grevlex"),
    ("cyclic-6", cyclic(6), "grevlex"),
    ("katsura-6", katsura(6), "grevlex"),
    ("katsura-7", katsura(7), "grevlex"),
    ("eco-7", eco(7), "grevlex"),
    ("katsura-5 lex", katsura(5), "lex"),
]


def normalised(exprs, names, order):
    gens = sp.symbols(names)
    out = set()
    for e in exprs:
        e = sp.expand(sp.sympify(str(e).replace("^", "**"), locals=dict(zip(names, gens))))
        out.add(sp.expand(e / sp.Poly(e, *gens).LC(order=order)))
    return out


def ours(names, eqs, order, engine):
    pool = q.ExprPool()
    env = {n: pool.symbol(n) for n in names}
    polys = [eval(e, {}, env) for e in eqs]
    vars_ = [env[n] for n in names]
    compute = q.GroebnerBasis.compute_f5 if engine == "f5" else q.GroebnerBasis.compute
    start = time.perf_counter()
    basis = compute(polys, vars_, order)
    return time.perf_counter() - start, [str(e) for e in basis.to_exprs()]


def sympy_worker(names, eqs, order, out):
    gens = sp.symbols(names)
    polys = [sp.sympify(e, locals=dict(zip(names, gens))) for e in eqs]
    start = time.perf_counter()
    g = sp.groebner(polys, *gens, order=order)
    out.put((time.perf_counter() - start, [str(e) for e in g.exprs]))


def sympy_peer(names, eqs, order):
    out = mp.Queue()
    proc = mp.Process(target=sympy_worker, args=(names, eqs, order, out))
    proc.start()
    proc.join(PEER_TIMEOUT)
    if proc.is_alive():
        proc.terminate()
        return None
    return out.get()


def singular_peer(names, eqs, order):
    exe = shutil.which("Singular")
    if not exe:
        return None
    ring_order = "dp" if order == "grevlex" else "lp"
    script = (
        f"ring r = 0, ({', '.join(names)}), {ring_order};\n"
        f"ideal i = {', '.join(eqs)};\n"
        "option(redSB);\nint t = rtimer;\nsystem(\"--ticks-per-sec\", 1000000);\nt = rtimer;\n"
        "ideal g = std(i);\nint e = rtimer - t;\nprint(e);\nprint(size(g));\nquit;\n"
    )
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
    try:
        res = subprocess.run([exe, "-q", f.name], capture_output=True, text=True, timeout=PEER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    lines = [l for l in res.stdout.split() if l.strip()]
    return int(lines[0]) / 1e6 if lines else None


PRIMARY_CASES = [
    ("x*y, y*z", ["x", "y", "z"]),
    ("x**2*y - y", ["x", "y"]),
    ("x**2 - 1, y", ["x", "y"]),
    ("x*y - x, y**2 - y", ["x", "y"]),
    ("x**3, y**2, x*y", ["x", "y"]),
    ("x**2 - y**3, z", ["x", "y", "z"]),
    ("x*y*z, x**2 - y, z**2 - x*y", ["x", "y", "z"]),
    ("(x - 1)**2*(y + 2), (y + 2)**3*(x + y)", ["x", "y"]),
]


def primary_ours(text, names):
    pool = q.ExprPool()
    env = {n: pool.symbol(n) for n in names}
    polys = [eval(e, {}, env) for e in text.split(", ")]
    start = time.perf_counter()
    try:
        parts = q.primary_decomposition(polys, [env[n] for n in names])
    except q.QuorvaneError as e:
        return time.perf_counter() - start, e.code
    primes = {tuple(sorted(str(g) for g in c.associated_prime().to_exprs())) for c in parts}
    return time.perf_counter() - start, f"{len(parts)} comp / {len(primes)} primes"


def primary_singular(text, names):
    exe = shutil.which("Singular")
    if not exe:
        return None
    script = (
        f'LIB "primdec.lib";\nring r = 0, ({", ".join(names)}), dp;\nideal i = {text};\n'
        'system("--ticks-per-sec", 1000000);\nint t = rtimer;\nlist L = primdecGTZ(i);\nint e = rtimer - t;\n'
        "print(e);\nprint(size(L));\nquit;\n"
    )
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
    res = subprocess.run([exe, "-q", f.name], capture_output=True, text=True, timeout=PEER_TIMEOUT)
    lines = res.stdout.split()
    return (int(lines[0]) / 1e6, int(lines[1])) if len(lines) >= 2 else None


def main_primary():
    print(f"\n{'ideal':40} {'ours s':>9} {'ours':>22} {'primdecGTZ s':>12} {'comps':>6} {'ratio':>7}")
    for text, names in PRIMARY_CASES:
        t, what = primary_ours(text, names)
        sing = primary_singular(text, names)
        sing_t = f"{sing[0]:12.4f}" if sing else f"{'-':>12}"
        comps = f"{sing[1]:6d}" if sing else f"{'-':>6}"
        ratio = f"{sing[0] / t:7.2f}" if sing and not what.startswith("E-") else f"{'-':>7}"
        print(f"{text:40} {t:9.4f} {what:>22} {sing_t} {comps} {ratio}", flush=True)


REPS = int(os.environ.get("REPS", "3"))


def best_time(names, eqs, order, engine):
    return min(ours(names, eqs, order, engine)[0] for _ in range(REPS))


def before_times(cases):
    """{(system, engine): seconds} measured on the build in $BEFORE, or {} without one."""
    before = os.environ.get("BEFORE")
    if not before:
        return {}
    code = (
        "import json, sys; sys.path.insert(0, sys.argv[1]); import groebner_python as b\n"
        "out = {}\n"
        "for name, (names, eqs), order in b.CASES:\n"
        "    for engine in ('default', 'f5') if order == 'grevlex' else ('default',):\n"
        "        out[name + '/' + engine] = b.best_time(names, eqs, order, engine)\n"
        "print(json.dumps(out))\n"
    )
    env = dict(os.environ, PYTHONPATH=before)
    res = subprocess.run([sys.executable, "-c", code, os.path.dirname(os.path.abspath(__file__))],
                         capture_output=True, text=True, env=env, check=True)
    return json.loads(res.stdout.strip().splitlines()[-1])


def main_singular_rows():
    """Singular / ours for Buchberger and F5, and F5 / Buchberger, now and (with BEFORE) before."""
    before = before_times(CASES)
    tag = " (before → after)" if before else ""
    print(f"\ngrevlex, best of {REPS}: Singular time / ours, and F5 time / Buchberger time{tag}")
    print(f"{'system':12} {'Singular s':>10} {'buchberger s':>13} {'Sing/buch':>15} {'f5 s':>8} {'Sing/f5':>15} "
          f"{'f5/buch':>15}")
    for name, (names, eqs), order in CASES:
        if order != "grevlex":
            continue
        sing = singular_peer(names, eqs, order)
        if sing is not None:
            sing = min([sing] + [singular_peer(names, eqs, order) for _ in range(REPS - 1)])
        t_b, t_f = best_time(names, eqs, order, "default"), best_time(names, eqs, order, "f5")

        def pair(now, old, fmt="{:.2f}"):
            return (fmt.format(old) + " → " if old is not None else "") + fmt.format(now)

        b_old, f_old = before.get(name + "/default"), before.get(name + "/f5")
        sb = pair(sing / t_b, sing / b_old if b_old else None) if sing else "-"
        sf = pair(sing / t_f, sing / f_old if f_old else None) if sing else "-"
        fb = pair(t_f / t_b, f_old / b_old if b_old and f_old else None)
        sing_t = f"{sing:10.4f}" if sing else f"{'-':>10}"
        print(f"{name:12} {sing_t} {t_b:13.4f} {sb:>15} {t_f:8.4f} {sf:>15} {fb:>15}", flush=True)
    print(f"\nlex (grevlex basis, then FGLM), best of {REPS}: Singular's lex std time / ours{tag}")
    print(f"{'system':14} {'Singular s':>10} {'ours s':>9} {'Sing/ours':>15}")
    for name, (names, eqs), order in CASES:
        if order != "lex":
            continue
        sing = singular_peer(names, eqs, order)
        if sing is not None:
            sing = min([sing] + [singular_peer(names, eqs, order) for _ in range(REPS - 1)])
        t = best_time(names, eqs, order, "default")
        old = before.get(name + "/default")
        ratio = ((f"{sing / old:.2f} → " if old else "") + f"{sing / t:.2f}") if sing else "-"
        sing_t = f"{sing:10.4f}" if sing else f"{'-':>10}"
        print(f"{name:14} {sing_t} {t:9.4f} {ratio:>15}", flush=True)


def main():
    print(f"{'system':16} {'engine':10} {'ours s':>9} {'SymPy s':>9} {'ratio':>8} {'Singular s':>10} {'ratio':>7}")
    for name, (names, eqs), order in CASES:
        peer = sympy_peer(names, eqs, order)
        sing = singular_peer(names, eqs, order)
        engines = ["buchberger", "f5"] if order == "grevlex" else ["fglm"]
        for engine in engines:
            t, basis = ours(names, eqs, order, "f5" if engine == "f5" else "default")
            if peer:
                assert normalised(basis, names, order) == normalised(peer[1], names, order), (name, engine)
            ratio = f"{peer[0] / t:8.1f}" if peer else f">{PEER_TIMEOUT / t:7.0f}"
            peer_t = f"{peer[0]:9.3f}" if peer else f">{PEER_TIMEOUT:8.0f}"
            sing_t = f"{sing:10.3f}" if sing else f"{'-':>10}"
            sing_r = f"{sing / t:7.2f}" if sing else f"{'-':>7}"
            print(f"{name:16} {engine:10} {t:9.3f} {peer_t} {ratio} {sing_t} {sing_r}", flush=True)


if __name__ == "__main__":
    if "--singular-only" in sys.argv:
        main_singular_rows()
    else:
        main()
        main_singular_rows()
        main_primary()
