"""What the benches over SymPy's own test suites share: harvesting the asserted calls of a SymPy
test folder at run time (module-level and in-function symbol definitions evaluated, expected
failures skipped), converting SymPy expressions to quorvane's constructors, comparing values, and
running SymPy under an alarm."""
import ast
import math
import os
import signal
import sys
import time

import sympy

import quorvane as q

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


def harvest(folder, files, wanted):
    """(file, namespace, call node, expected node) for every `assert call == expected` of a live test
    in sympy/<folder>/tests whose call node `wanted` accepts."""
    root = os.path.join(os.path.dirname(sympy.__file__), folder, "tests")
    out = []
    for name in files:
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
                if isinstance(call, ast.Call) and not call.keywords and wanted(call):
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


def run_sympy(fn, args, time_limit_s):
    """fn(*args) under an alarm: (value, seconds), value None when it raised or ran out of time."""
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(time_limit_s)
    t0 = time.perf_counter()
    try:
        v = fn(*args)
        return v, time.perf_counter() - t0
    except Alarm:
        return None, time_limit_s
    except Exception:
        return None, time.perf_counter() - t0
    finally:
        signal.alarm(0)


def ours_to_sympy(e, sym_by_name):
    text = str(e).replace("^", "**").replace("∞", "oo")
    return sympy.sympify(text, locals={**sym_by_name, "pi": sympy.pi, "lambert_w": sympy.LambertW,
                                       "ceil": sympy.ceiling, "erfc": sympy.erfc, "loggamma": sympy.loggamma,
                                       "min": sympy.Min, "max": sympy.Max})




def print_speed_and_lists(ratios, wrong, declined):
    """The geometric mean of SymPy time / ours, our wrong answers, and with --declined our declines."""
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
