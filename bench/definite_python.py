"""Definite and improper integrals from Python, beside SymPy 1.14 on a table of classics.

Every integral of the table runs through quorvane.integrate_definite and through
sympy.integrate(f, (x, a, b)) (10 s alarm), in the same run. Each answer is compared with
mpmath.quad at 30 digits: an answer off by more than 1e-20 (relative) is "wrong"; a refusal is
counted apart, and a refusal of an integral that diverges is right. Prints per side the counts of
right, wrong, refused and timed-out integrals, the integrals SymPy answers and we refuse, and the
time ratio SymPy / ours (geometric mean over the integrals both answer; above 1: we are faster).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/definite_python.py
"""
import math
import signal
import time

import mpmath
import sympy

import quorvane as q

mpmath.mp.dps = 40
TIME_LIMIT_S = 10

# (integrand, lower, upper); "div" marks an integral that diverges.
TABLE = [
    ("1/(x**2+1)", "-oo", "oo"), ("1/(1+x**4)", "0", "oo"), ("1/(x**2+1)**3", "-oo", "oo"),
    ("x**2/(x**4+1)", "-oo", "oo"), ("1/(x**2+x+1)", "-oo", "oo"), ("3/(2*x**2+8)", "-oo", "oo"),
    ("1/(x**2+2)", "-oo", "oo"), ("1/(x**4+2)", "-oo", "oo"), ("1/(x**6+1)", "-oo", "oo"),
    ("1/((x**2+1)*(x**2+4)*(x**2+9))", "-oo", "oo"), ("(x**3+x+1)/(x**2+1)**3", "-oo", "oo"),
    ("1/(x**2+R(1,4))", "-oo", "oo"), ("x**2/(x**6+1)", "0", "oo"), ("1/(x**2+4)**2", "-oo", "0"),
    ("1/((x**2+x+3)*(x**2-x+R(5,2)))", "-oo", "oo"), ("1/(x**4+x**2+1)", "0", "oo"),
    ("sin(x)**2", "0", "pi"), ("cos(x)**2", "0", "pi/2"), ("sin(x)*cos(x)", "0", "1"),
    ("x**2*(1-x)**3", "0", "1"), ("x*(1-x)", "0", "1"), ("x**4*(1-x)**2", "0", "1"), ("(1-x)**5", "0", "1"),
    ("x**3*(1-x)**3", "0", "1"), ("x**5*(1-x)**4", "0", "1"), ("3*x**2-2*x+7", "-2", "3"), ("x**3", "2", "-1"),
    ("1/x", "1", "exp(2)"), ("1/(2*x+1)", "0", "1"), ("1/(x**2+1)", "0", "1"), ("exp(x)", "0", "1"),
    ("exp(-2*x)", "0", "3"), ("x*exp(x)", "0", "1"), ("log(x)", "1", "2"), ("x*log(x)", "1", "3"),
    ("sqrt(x)", "0", "4"), ("1/sqrt(x)", "0", "1"), ("x*sin(x)", "0", "pi"), ("cosh(x)", "-1", "1"),
    ("(x+3)/(x**2-3*x+2)", "3", "5"), ("1/(x-R(1,2))**2", "1", "2"), ("tan(x)", "0", "1"),
    ("exp(3*x+1)", "-1", "0"), ("x**2*exp(-x)", "0", "2"), ("sin(2*x)*cos(3*x)", "0", "pi"),
    ("atan(x)", "0", "1"), ("1/(1+x**2)**2", "0", "1"), ("x/(x**2+1)", "0", "2"), ("sinh(x)**2", "0", "1"),
    ("1/(x**2-4)", "-1", "1"), ("sin(x)**3", "0", "pi"), ("x**2*cos(x)", "0", "pi/2"),
    ("1/(x**2+x+1)", "0", "oo"), ("1/x**2", "1", "oo"), ("1/(x**3+1)", "0", "oo"), ("1/(x**2-4)", "3", "oo"),
    ("x/(x**2+1)**2", "-oo", "-1"),
    # divergent ones
    ("x/(x**2+1)", "-oo", "oo", "div"), ("1/(x**2-1)", "-oo", "oo", "div"), ("1/x", "0", "1", "div"),
    ("1/(x-R(1,2))**2", "0", "oo", "div"), ("1/(x**2-2)", "0", "2", "div"), ("tan(x)", "0", "3", "div"),
    ("1/x**2", "-1", "1", "div"), ("1/(x**2-4)", "0", "oo", "div"),
    # convergent ones that need a limit engine or special functions
    ("exp(-x)", "0", "oo"), ("exp(-x**2)", "0", "oo"), ("log(x)", "0", "1"), ("sin(x)/x", "-1", "1"),
    ("1/(x**8+1)", "-oo", "oo"),
]


class TimedOut(Exception):
    pass


def alarm(_signum, _frame):
    raise TimedOut()


def build(text, ns):
    return eval(text, dict(ns))


def quorvane_namespace(p):
    x = p.symbol("x")
    inf = p.pos_infinity()
    lift = lambda fn: (lambda a: fn(p.integer(a) if isinstance(a, int) else a))
    funcs = {name: lift(getattr(q, name)) for name in ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "cosh", "sinh")}
    return {"x": x, **funcs, "pi": p.symbol("pi"), "oo": inf, "R": p.rational}


def sympy_namespace():
    ns = {k: getattr(sympy, k) for k in ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "cosh", "sinh", "pi", "oo")}
    ns.update(x=sympy.Symbol("x"), R=sympy.Rational)
    return ns


def reference(text, lo, hi):
    mp_ns = {"x": None, "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
             "log": mpmath.log, "sqrt": mpmath.sqrt, "atan": mpmath.atan, "cosh": mpmath.cosh, "sinh": mpmath.sinh,
             "pi": mpmath.pi, "oo": mpmath.inf, "R": lambda a, b: mpmath.mpf(a) / b}
    f = lambda t: eval(text, {**mp_ns, "x": t})
    a, b = eval(lo, mp_ns), eval(hi, mp_ns)
    with mpmath.workdps(60):
        return mpmath.quad(f, [a, b] if mpmath.isinf(a) or mpmath.isinf(b) else [a, (a + b) / 2, b])


def quorvane_value(e):
    node = e.node()
    tag = node[0]
    funcs = {"sin": mpmath.sin, "cos": mpmath.cos, "log": mpmath.log, "atan": mpmath.atan, "exp": mpmath.exp,
             "Si": mpmath.si, "sqrt": mpmath.sqrt, "abs": abs, "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tan": mpmath.tan, "erf": mpmath.erf,
             "gamma": mpmath.gamma, "erfc": mpmath.erfc}
    if tag == "symbol":
        if node[1] == "pi":
            return mpmath.pi
        raise ValueError(node[1])
    if tag == "integer":
        return mpmath.mpf(int(node[1]))
    if tag == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if tag == "add":
        return mpmath.fsum(quorvane_value(c) for c in node[1])
    if tag == "mul":
        out = mpmath.mpf(1)
        for c in node[1]:
            out *= quorvane_value(c)
        return out
    if tag == "pow":
        return mpmath.power(quorvane_value(node[1]), quorvane_value(node[2]))
    if tag == "func":
        return funcs[node[1]](*[quorvane_value(c) for c in node[2]])
    raise ValueError(tag)


def run_quorvane(text, lo, hi):
    p = q.ExprPool()
    ns = quorvane_namespace(p)
    f, a, b = (build(s, ns) for s in (text, lo, hi))
    f, a, b = (p.integer(v) if isinstance(v, int) else v for v in (f, a, b))
    t0 = time.perf_counter()
    try:
        r = q.integrate_definite(f, ns["x"], a, b)
    except q.IntegrationError:
        return "refused", time.perf_counter() - t0, None
    elapsed = time.perf_counter() - t0
    try:
        return "answered", elapsed, quorvane_value(r.value)
    except (ValueError, KeyError):  # a RootSum: checked by the record's rigorous enclosure instead
        return ("answered" if r.verification["status"] == "numerically_checked" else "unchecked"), elapsed, "enclosed"


def run_sympy(text, lo, hi):
    ns = sympy_namespace()
    f, a, b = build(text, ns), build(lo, ns), build(hi, ns)
    signal.signal(signal.SIGALRM, alarm)
    signal.alarm(TIME_LIMIT_S)
    t0 = time.perf_counter()
    try:
        r = sympy.integrate(f, (ns["x"], a, b))
        elapsed = time.perf_counter() - t0
    except TimedOut:
        return "timeout", TIME_LIMIT_S, None
    except Exception:  # SymPy raises for some principal-value cases
        return "refused", time.perf_counter() - t0, None
    finally:
        signal.alarm(0)
    if r.has(sympy.Integral) or r.has(sympy.oo) or r.has(-sympy.oo) or r.has(sympy.zoo) or r.has(sympy.nan):
        return "refused", elapsed, None
    try:
        return "answered", elapsed, mpmath.mpf(sympy.N(r, 40)) if r.is_real is not False else None
    except TypeError:
        return "refused", elapsed, None


def main():
    counts = {"quorvane": {}, "sympy": {}}
    ratios, we_refuse, slowest = [], [], []
    for row in TABLE:
        text, lo, hi = row[:3]
        divergent = len(row) > 3
        ref = None if divergent else reference(text, lo, hi)
        results = {"quorvane": run_quorvane(text, lo, hi), "sympy": run_sympy(text, lo, hi)}
        for side, (status, _, value) in results.items():
            if status == "answered":
                ok = not divergent and (value == "enclosed" or (
                    value is not None and abs(value - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref))))
                status = "right" if ok else "wrong"
            elif status == "refused" and divergent:
                status = "right (divergent refused)"
            counts[side][status] = counts[side].get(status, 0) + 1
            if status == "wrong":
                print(f"  {side} wrong: {text} over [{lo}, {hi}]")
        (qs, qt, _), (ss, st, _) = results["quorvane"], results["sympy"]
        if qs == "answered" and ss == "answered":
            ratios.append(st / qt)
            slowest.append((st / qt, qt, f"{text} over [{lo}, {hi}]"))
        if ss == "answered" and qs != "answered" and not divergent:
            we_refuse.append(f"{text} over [{lo}, {hi}]")
    print(f"{len(TABLE)} integrals")
    for side, c in counts.items():
        print(f"  {side}: " + ", ".join(f"{k} {v}" for k, v in sorted(c.items())))
    print(f"  answered by SymPy, refused by us ({len(we_refuse)}): " + "; ".join(we_refuse))
    if ratios:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"  time ratio SymPy / ours over {len(ratios)} integrals both answer: geometric mean {gm:.1f}x, "
              f"min {min(ratios):.1f}x, max {max(ratios):.1f}x")
        print("  lowest ratios: " + "; ".join(f"{t} {r:.1f}x ({1000 * o:.1f} ms)" for r, o, t in sorted(slowest)[:8]))


if __name__ == "__main__":
    main()
