"""Indefinite integration from Python, beside SymPy 1.14 on SymPy's own test integrands.

The integrands (and their variables, nothing else) are harvested from the calls integrate(f, x),
manualintegrate(f, x) and ratint(f, x) in sympy/integrals/tests/test_integrals.py, test_manual.py and
test_rationaltools.py. Each is run through quorvane.integrate under a 10 s wall budget and through
sympy.integrate under a 10 s alarm, in the same run. Every answer of either side is checked by
differentiation: a central difference of F against f at random real points (other symbols get random
values). An answer that disagrees is "wrong"; one that cannot be evaluated at two points is
"unchecked". Our "no elementary antiderivative" verdicts (E-INT-004) are counted apart, and one is
"wrong" when SymPy's checked answer uses no special function.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/integrate_python.py
Options: --declined lists our declined and unchecked integrands by family and the lowest speed
ratios; --sympy-cache FILE keeps SymPy's statuses and times in FILE (read when present, written
otherwise), so that repeated runs of ours alone are quick.
Prints the counts per side, the time ratio SymPy / ours on the integrands both solve (above 1: we
are faster), per family, and the families that decline most.
"""
import ast
import collections
import json
import math
import os
import random
import signal
import sys
import time

import sympy

import quorvane as q

TIME_LIMIT_S = 10
FILES = ["test_integrals.py", "test_manual.py", "test_rationaltools.py"]
CALLS = {"integrate", "manualintegrate", "ratint"}


def harvest():
    """(file, source text of f, variable name) for every indefinite call, deduplicated."""
    root = os.path.join(os.path.dirname(sympy.__file__), "integrals", "tests")
    seen, out = set(), []
    for name in FILES:
        tree = ast.parse(open(os.path.join(root, name)).read())
        for node in ast.walk(tree):
            if not (isinstance(node, ast.Call) and getattr(node.func, "id", None) in CALLS):
                continue
            if len(node.args) != 2 or node.keywords or not isinstance(node.args[1], ast.Name):
                continue
            key = (ast.unparse(node.args[0]), node.args[1].id)
            if key not in seen:
                seen.add(key)
                out.append((name, *key))
    return out


def sympy_namespace():
    ns = {k: getattr(sympy, k) for k in dir(sympy) if not k.startswith("_")}
    for c in "abcdefghijklmnopqrstuvwxyz":
        ns[c] = sympy.Symbol(c)
    ns.update(nu=sympy.Symbol("nu"), alpha=sympy.Symbol("alpha"), beta=sympy.Symbol("beta"))
    return ns


FUNCS = {sympy.sin: q.sin, sympy.cos: q.cos, sympy.tan: q.tan, sympy.exp: q.exp, sympy.log: q.log,
         sympy.sinh: q.sinh, sympy.cosh: q.cosh, sympy.tanh: q.tanh, sympy.asin: q.asin, sympy.acos: q.acos,
         sympy.atan: q.atan, sympy.asinh: q.asinh, sympy.acosh: q.acosh, sympy.atanh: q.atanh,
         sympy.erf: q.erf, sympy.Abs: q.abs}


RECIPROCALS = {sympy.sec: q.cos, sympy.csc: q.sin, sympy.cot: q.tan}


class Unsupported(Exception):
    pass


def to_ours(e, pool):
    """The SymPy expression in the pool; Unsupported for shapes without a counterpart."""
    if e.is_Symbol:
        return pool.symbol(e.name)
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.integer(int(e.p)) / pool.integer(int(e.q))
    if e is sympy.pi:
        return pool.symbol("pi") if not hasattr(pool, "pi") else pool.pi()
    if e is sympy.E:
        return q.exp(pool.integer(1))
    if e.is_Add or e.is_Mul:
        parts = [to_ours(a, pool) for a in e.args]
        out = parts[0]
        for a in parts[1:]:
            out = out + a if e.is_Add else out * a
        return out
    if e.is_Pow:
        b, k = e.args
        if k == sympy.Rational(1, 2):
            return q.sqrt(to_ours(b, pool))
        if k.is_Integer:
            return to_ours(b, pool) ** int(k)
        if k.is_Rational:
            from fractions import Fraction
            return to_ours(b, pool) ** Fraction(int(k.p), int(k.q))
        return to_ours(b, pool) ** to_ours(k, pool)
    if e.func in RECIPROCALS and len(e.args) == 1:
        return 1 / RECIPROCALS[e.func](to_ours(e.args[0], pool))
    if e.func in FUNCS and len(e.args) == 1:
        return FUNCS[e.func](to_ours(e.args[0], pool))
    raise Unsupported(type(e).__name__)


def family(f, x):
    """A coarse label: which kinds of functions the integrand holds."""
    kinds = set()
    for sub in sympy.preorder_traversal(f):
        if isinstance(sub, (sympy.sin, sympy.cos, sympy.tan, sympy.cot, sympy.sec, sympy.csc)):
            kinds.add("trig")
        elif isinstance(sub, (sympy.exp,)):
            kinds.add("exp")
        elif isinstance(sub, sympy.log):
            kinds.add("log")
        elif isinstance(sub, sympy.Pow) and not sub.exp.is_Integer and sub.base.has(x):
            kinds.add("radical")
        elif isinstance(sub, sympy.Function):
            kinds.add("other_function")
    if not kinds:
        return "rational" if f.is_rational_function(x) else "other"
    return "+".join(sorted(kinds))


def derivative_ok(F_eval, f_eval, rng):
    """F' = f at random real points by central differences; None when not two points compare."""
    checked = 0
    for _ in range(12):
        t = rng.uniform(-3, 3)
        h = 1e-6 * max(1.0, abs(t))
        try:
            a, b, ft = F_eval(t + h), F_eval(t - h), f_eval(t)
        except Exception:
            continue
        if None in (a, b, ft) or not all(math.isfinite(v) for v in (a, b, ft)):
            continue
        d = (a - b) / (2 * h)
        if abs(d - ft) > 1e-4 * (1 + abs(ft)):
            return False
        checked += 1
        if checked >= 4:
            break
    return True if checked >= 2 else None


def real_value(v):
    c = complex(v)
    return c.real if abs(c.imag) < 1e-9 * (1 + abs(c.real)) else None


ROUTES = [("a radical in an exponential-logarithmic tower", "Risch, then algebraic"),
          ("exponential-logarithmic tower is the Risch stage", "Risch"),
          ("a radical is the algebraic stage", "algebraic")]


def decline_route(text):
    """The integrator a decline names for the integrand, from its text."""
    return next((name for clause, name in ROUTES if clause in text), "none named")


def has_special_function(F):
    """Whether an antiderivative uses a non-elementary function (Ei, Si, li, erf, ...)."""
    return any(type(a).__module__.startswith("sympy.functions.special") for a in F.atoms(sympy.Function))


class Alarm(Exception):
    pass


def run_sympy(f, x):
    def on_alarm(*_):
        raise Alarm()
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(TIME_LIMIT_S)
    t0 = time.perf_counter()
    try:
        F = sympy.integrate(f, x)
        dt = time.perf_counter() - t0
    except Alarm:
        return "timeout", None, TIME_LIMIT_S
    except Exception:
        return "declined", None, time.perf_counter() - t0
    finally:
        signal.alarm(0)
    if F.has(sympy.Integral):
        return "declined", None, dt
    return "solved", F, dt


def run_ours(g, xv):
    q.push_budget(wall_ms=TIME_LIMIT_S * 1000)
    t0 = time.perf_counter()
    try:
        r = q.integrate(g, xv)
        return "solved", r.value, time.perf_counter() - t0
    except q.BudgetExceededError:
        return "timeout", None, time.perf_counter() - t0
    except q.IntegrationError as e:
        if e.code == "E-INT-004":
            return "non_elementary", None, time.perf_counter() - t0
        return "declined", decline_route(str(e)), time.perf_counter() - t0
    except q.QuorvaneError:
        return "declined", None, time.perf_counter() - t0
    finally:
        q.pop_budget()


def main():
    list_declined = "--declined" in sys.argv
    cache_path = sys.argv[sys.argv.index("--sympy-cache") + 1] if "--sympy-cache" in sys.argv else None
    cache = json.load(open(cache_path)) if cache_path and os.path.exists(cache_path) else None
    new_cache = {}
    declined_by_family = collections.defaultdict(list)
    slowest = []
    rng = random.Random(1)
    sympy_rng = random.Random(2)  # its own stream: a cached SymPy run leaves ours unchanged
    ns = sympy_namespace()
    table = harvest()
    counts = {"ours": collections.Counter(), "sympy": collections.Counter()}
    ratios = collections.defaultdict(list)
    declines = collections.Counter()
    routes = collections.Counter()
    wrong = []
    skipped = 0
    for _, src, var in table:
        try:
            f = sympy.sympify(eval(src, dict(ns)))
            x = ns.get(var, sympy.Symbol(var))
            if not isinstance(x, sympy.Symbol) or not f.has(x):
                skipped += 1
                continue
        except Exception:
            skipped += 1
            continue
        others = sorted(f.free_symbols - {x}, key=str)
        values = {s: sympy.Rational(rng.randint(2, 9), rng.randint(1, 3)) for s in others}
        pool = q.ExprPool()
        try:
            g = to_ours(f, pool)
        except (Unsupported, Exception):
            skipped += 1
            continue
        xv = pool.symbol(var)
        ours_values = {pool.symbol(s.name): pool.integer(int(v.p)) / pool.integer(int(v.q)) for s, v in values.items()}
        fam = family(f, x)
        f_num = sympy.lambdify(x, f.subs(values), "mpmath")

        def f_eval(t):
            return real_value(f_num(t))

        key = f"{src}|{var}"
        if cache is not None and key in cache:
            s_status, SF, s_time = cache[key][0], None, cache[key][1]
            s_special = cache[key][2]
        else:
            s_status, SF, s_time = run_sympy(f, x)
            s_special = SF is not None and has_special_function(SF)
        o_status, OF, o_time = run_ours(g, xv)
        if s_status == "solved" and SF is not None:
            SFv = SF.subs(values)
            try:
                SF_num = sympy.lambdify(x, SFv, "mpmath")
            except Exception:  # shapes without a numeric printer (RootSum): slower evalf
                def SF_num(t, SFv=SFv):
                    return complex(SFv.subs(x, t).evalf(30))
            ok = derivative_ok(lambda t: real_value(SF_num(t)), f_eval, sympy_rng)
            s_status = {True: "solved", False: "wrong", None: "unchecked"}[ok]
        new_cache[key] = (s_status, s_time, s_special)
        if o_status == "solved":
            OFv = q.subs(OF, ours_values) if ours_values else OF

            def o_eval(t, OFv=OFv):
                r = q.evaluate(OFv, {xv: q.ArbBall(t)})
                if r.status != "ok":
                    return None
                mid, rad = float(r.value.mid), float(r.value.rad)
                # A ball as wide as its value (a power of a negative base) is no value.
                return mid if math.isfinite(rad) and rad <= 1e-9 * (1 + abs(mid)) else None
            ok = derivative_ok(o_eval, f_eval, rng)
            o_status = {True: "solved", False: "wrong", None: "unchecked"}[ok]
            if ok is False:
                wrong.append(src)
        if o_status == "declined":
            routes[OF or "none named"] += 1
        if o_status == "non_elementary" and s_status == "solved" and not s_special:
            o_status = "wrong"  # SymPy found an elementary antiderivative: the verdict is false
            wrong.append(src)
        if o_status in ("declined", "timeout", "unchecked"):
            declines[fam] += o_status != "unchecked"
            declined_by_family[fam].append(f"{src}  [{o_status}; SymPy {s_status}]")
        counts["ours"][o_status] += 1
        counts["sympy"][s_status] += 1
        if o_status == "solved" and s_status == "solved":
            ratios[fam].append(s_time / max(o_time, 1e-7))
            slowest.append((s_time / max(o_time, 1e-7), o_time, fam, src))
    print(f"integrands harvested: {len(table)}, not convertible or not indefinite: {skipped}")
    for side in ("ours", "sympy"):
        c = counts[side]
        print(f"{side:6s} solved {c['solved']:4d}  unchecked {c['unchecked']:3d}  declined {c['declined']:4d}  "
              f"non-elementary {c['non_elementary']:3d}  wrong {c['wrong']:3d}  time-outs {c['timeout']:3d}")
    print("speed ratio SymPy/ours (geometric mean) on integrands both solve, by family:")
    for fam, rs in sorted(ratios.items()):
        gm = math.exp(sum(math.log(r) for r in rs) / len(rs))
        print(f"  {fam:24s} n={len(rs):4d}  ratio {gm:8.1f}")
    print("families that decline most (ours):")
    for fam, n in declines.most_common(8):
        print(f"  {fam:24s} {n}")
    print("our declines by the integrator their text names (the stage whose case the integrand is):")
    for name, n in routes.most_common():
        print(f"  {name:24s} {n}")
    for src in wrong:
        print("WRONG:", src)
    if list_declined:
        print("lowest ratios SymPy/ours:")
        for r, t, fam, src in sorted(slowest)[:8]:
            print(f"  {r:8.1f}  ours {t * 1e3:8.2f} ms  {fam:12s} {src}")
        for fam, items in sorted(declined_by_family.items()):
            print(f"declined, {fam}:")
            for item in items:
                print("   ", item)
    if cache_path and cache is None:
        json.dump(new_cache, open(cache_path, "w"))


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main()
