"""Limits on an outside collection: the asserted limits of SymPy's own test files (test_limits.py,
test_gruntz.py and the textbook collection test_demidovich.py), harvested at run time from the
installed SymPy, beside SymPy itself in the same run.

Each `assert limit(f, x, p[, dir]) == v` of a test function that is not marked as an expected
failure is one case; its asserted value v is the reference. Both sides run on every case that
converts to quorvane's constructors (10 s each); an answer is "right" when it equals v (compared
exactly by SymPy, else numerically at 30 digits; ±∞ by sign), "wrong" otherwise, and a refusal is
"declined". Prints per side the counts, the share right, every wrong answer of ours, and the time
ratio SymPy / ours on the cases both answer right (geometric mean; above 1: we are faster).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/limits_suite_python.py
Options: --declined lists our declined cases.
"""
import ast
import collections
import math
import os
import signal
import sys
import time

import sympy

import quorvane as q

TIME_LIMIT_S = 10
FILES = ["test_limits.py", "test_gruntz.py", "test_demidovich.py"]
SKIP_DECORATORS = {"XFAIL", "slow", "skip", "tooslow"}

FUNCS = {sympy.sin: q.sin, sympy.cos: q.cos, sympy.tan: q.tan, sympy.exp: q.exp, sympy.log: q.log,
         sympy.sinh: q.sinh, sympy.cosh: q.cosh, sympy.tanh: q.tanh, sympy.asin: q.asin, sympy.acos: q.acos,
         sympy.atan: q.atan, sympy.asinh: q.asinh, sympy.acosh: q.acosh, sympy.atanh: q.atanh,
         sympy.erf: q.erf, sympy.Abs: q.abs, sympy.gamma: q.gamma}
NAMED = {sympy.erfc: "erfc", sympy.Ei: "Ei", sympy.Si: "Si", sympy.Ci: "Ci", sympy.li: "li",
         sympy.loggamma: "loggamma", sympy.digamma: "digamma", sympy.sign: "sign", sympy.floor: "floor",
         sympy.ceiling: "ceil", sympy.LambertW: "lambert_w", sympy.fresnels: "fresnels",
         sympy.fresnelc: "fresnelc", sympy.Shi: "Shi", sympy.Chi: "Chi"}
RECIPROCALS = {sympy.sec: q.cos, sympy.csc: q.sin, sympy.cot: q.tan}


class Unsupported(Exception):
    pass


def domain_of(s):
    if s.is_positive:
        return q.Domain.Positive
    if s.is_integer:
        return q.Domain.Integer
    if s.is_nonnegative:
        return q.Domain.NonNegative
    if s.is_nonzero and s.is_real:
        return q.Domain.NonZero
    return q.Domain.Real


def to_ours(e, pool):
    if e.is_Symbol:
        return pool.symbol(e.name, domain_of(e))
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.rational(int(e.p), int(e.q))
    if e is sympy.pi:
        return pool.symbol("pi", q.Domain.Positive)
    if e is sympy.E:
        return q.exp(pool.integer(1))
    if e is sympy.I:
        return pool.imaginary_unit()
    if e in (sympy.oo, -sympy.oo, sympy.zoo, sympy.nan) or e.is_Float:
        raise Unsupported(str(e))
    if e.is_Add or e.is_Mul:
        parts = [to_ours(a, pool) for a in e.args]
        return pool.add(parts) if e.is_Add else pool.mul(parts)
    if e.is_Pow:
        b, k = e.args
        if k == sympy.Rational(1, 2):
            return q.sqrt(to_ours(b, pool))
        return to_ours(b, pool) ** to_ours(k, pool)
    if isinstance(e, sympy.factorial) and len(e.args) == 1:
        return q.gamma(to_ours(e.args[0], pool) + 1)
    if e.func in RECIPROCALS and len(e.args) == 1:
        return 1 / RECIPROCALS[e.func](to_ours(e.args[0], pool))
    if e.func in FUNCS and len(e.args) == 1:
        return FUNCS[e.func](to_ours(e.args[0], pool))
    if e.func in NAMED and len(e.args) == 1:
        return pool.func(NAMED[e.func], [to_ours(e.args[0], pool)])
    raise Unsupported(type(e).__name__)


def skipped(fn):
    for d in fn.decorator_list:
        name = d.id if isinstance(d, ast.Name) else getattr(getattr(d, "func", None), "id", None)
        if name in SKIP_DECORATORS:
            return True
    return False


def harvest():
    """(file, namespace, call node, expected node) for every asserted limit of a live test."""
    root = os.path.join(os.path.dirname(sympy.__file__), "series", "tests")
    out = []
    for name in FILES:
        tree = ast.parse(open(os.path.join(root, name)).read())
        ns = {k: getattr(sympy, k) for k in dir(sympy) if not k.startswith("_")}
        for c in "abcdefghijklmnopqrstuvwxyz":
            ns.setdefault(c, sympy.Symbol(c))
        # The module's own symbol definitions (x = Symbol('x', positive=True), …).
        for node in tree.body:
            if isinstance(node, ast.Assign):
                try:
                    exec(compile(ast.Module([node], []), name, "exec"), ns)
                except Exception:
                    pass
        for fn in tree.body:
            if not isinstance(fn, ast.FunctionDef) or skipped(fn):
                continue
            local = dict(ns)
            for node in ast.walk(fn):
                if isinstance(node, ast.Assign) and all(isinstance(t, (ast.Name, ast.Tuple)) for t in node.targets):
                    try:
                        exec(compile(ast.Module([node], []), name, "exec"), local)
                    except Exception:
                        pass
                if not (isinstance(node, ast.Assert) and isinstance(node.test, ast.Compare)
                        and len(node.test.ops) == 1 and isinstance(node.test.ops[0], ast.Eq)):
                    continue
                call = node.test.left
                if isinstance(call, ast.Call) and getattr(call.func, "id", None) in ("limit", "gruntz") and not call.keywords:
                    out.append((name, dict(local), call, node.test.comparators[0]))
    return out


def same_value(ours, expected):
    """ours and expected (SymPy) as equal values; ±∞ by sign."""
    if expected in (sympy.oo, -sympy.oo):
        return ours == expected
    if expected.has(sympy.oo, sympy.zoo, sympy.nan, sympy.AccumBounds):
        return ours == expected
    if ours.has(sympy.oo, sympy.zoo, sympy.nan):
        return False
    if sympy.simplify(ours - expected) == 0:
        return True
    free = (ours.free_symbols | expected.free_symbols)
    values = {s: sympy.Rational(7, 5) + k for k, s in enumerate(sorted(free, key=str))}
    a, b = complex(ours.subs(values).evalf(30)), complex(expected.subs(values).evalf(30))
    return abs(a - b) <= 1e-20 * (1 + abs(b))


class Alarm(Exception):
    pass


def on_alarm(*_):
    raise Alarm()


def run_sympy(args):
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(TIME_LIMIT_S)
    t0 = time.perf_counter()
    try:
        v = sympy.limit(*args)
        return v, time.perf_counter() - t0
    except Alarm:
        return None, TIME_LIMIT_S
    except Exception:
        return None, time.perf_counter() - t0
    finally:
        signal.alarm(0)


def ours_to_sympy(e, sym_by_name):
    text = str(e).replace("^", "**").replace("∞", "oo")
    return sympy.sympify(text, locals={**sym_by_name, "pi": sympy.pi, "lambert_w": sympy.LambertW,
                                       "ceil": sympy.ceiling, "erfc": sympy.erfc, "loggamma": sympy.loggamma})


def run_ours(f, xv, point, direction, pool):
    q.push_budget(wall_ms=TIME_LIMIT_S * 1000)
    t0 = time.perf_counter()
    try:
        r = q.limit(f, xv, point, direction) if direction else q.limit(f, xv, point)
        return r.value, time.perf_counter() - t0
    except Exception as e:
        return getattr(e, "code", type(e).__name__), time.perf_counter() - t0
    finally:
        q.pop_budget()


def main():
    cases = harvest()
    counts = {"ours": collections.Counter(), "sympy": collections.Counter()}
    wrong, declined, ratios = [], [], []
    for fname, ns, call, expected_node in cases:
        try:
            args = [eval(compile(ast.Expression(a), fname, "eval"), ns) for a in call.args]
            expected = sympy.sympify(eval(compile(ast.Expression(expected_node), fname, "eval"), ns))
            args = [sympy.sympify(a) if not isinstance(a, str) else a for a in args]
        except Exception:
            counts["ours"]["not harvested"] += 1
            continue
        if len(args) not in (3, 4) or not args[1].is_Symbol:
            counts["ours"]["not harvested"] += 1
            continue
        f, xs, p = args[0], args[1], args[2]
        if expected.has(sympy.Limit):  # the test asserts that SymPy gives up: no reference value
            counts["ours"]["no reference"] += 1
            continue
        # Answers that are no single value (a range of accumulation points, a sign
        # of a parameter, a complex infinity) are outside what limit returns.
        beyond = expected.has(sympy.AccumBounds, sympy.sign, sympy.zoo) or (
            expected.has(sympy.oo) and expected.has(sympy.I)) or expected.has(sympy.oo) and expected.free_symbols
        direction = str(args[3]) if len(args) == 4 else None
        if direction == "+-":
            direction = None
        elif direction is None and p not in (sympy.oo, -sympy.oo):
            direction = "+"  # SymPy's limit is one-sided from the right by default
        pool = q.ExprPool()
        try:
            fo, xo = to_ours(f, pool), to_ours(xs, pool)
            if p == sympy.oo:
                po = pool.pos_infinity()
            elif p == -sympy.oo:
                po = -pool.pos_infinity()
            else:
                po = to_ours(sympy.sympify(p), pool)
        except (Unsupported, Exception):
            counts["ours"]["not converted"] += 1
            continue
        sv, st = run_sympy(args)
        s_ok = sv is not None and not sv.has(sympy.Limit) and same_value(sv, expected)
        counts["sympy"]["right" if s_ok else ("declined" if sv is None or sv.has(sympy.Limit) else "wrong")] += 1
        ov, ot = run_ours(fo, xo, po, direction, pool)
        label = f"{fname}: limit({f}, {xs}, {p}{', ' + direction if direction else ''}) = {expected}"
        if isinstance(ov, str):
            counts["ours"]["declined"] += 1
            counts["ours"]["declined, no single value"] += bool(beyond)
            declined.append(f"{label}  [{ov}]")
            continue
        try:
            osv = ours_to_sympy(ov, {s.name: s for s in f.free_symbols | sympy.sympify(p).free_symbols | {xs}})
            ok = same_value(osv, expected)
        except Exception:
            ok = None
        if ok is None:
            counts["ours"]["unchecked"] += 1
        elif ok:
            counts["ours"]["right"] += 1
            if s_ok:
                ratios.append(st / max(ot, 1e-6))
        else:
            counts["ours"]["wrong"] += 1
            wrong.append(f"{label}  ours: {ov}")
    total = sum(counts["ours"].values()) - counts["ours"]["declined, no single value"]
    print(f"{total} asserted limits harvested from SymPy's tests ({', '.join(FILES)})")
    for side in ("ours", "sympy"):
        c = counts[side]
        run = c["right"] + c["wrong"] + c["declined"] + c["unchecked"]
        print(f"{side:>6}: {dict(c)}; right {c['right']}/{run} = {c['right'] / max(run, 1):.1%} of the cases run")
    c = counts["ours"]
    valued = c["right"] + c["wrong"] + c["declined"] + c["unchecked"] - c["declined, no single value"]
    print(f"  ours right on the cases whose asserted limit is a single value: {c['right']}/{valued} = "
          f"{c['right'] / max(valued, 1):.1%}")
    if ratios:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"time SymPy / ours on {len(ratios)} cases both answer right: geometric mean {gm:.1f}")
    print(f"\nours wrong ({len(wrong)}):")
    for w in wrong:
        print("  ", w)
    if "--declined" in sys.argv:
        print(f"\nours declined ({len(declined)}):")
        for d in declined:
            print("  ", d)


if __name__ == "__main__":
    main()
