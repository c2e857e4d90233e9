"""The machinery of the integration benches beside SymPy (integrate_textbook_python.py,
integrate_families_python.py): one integrand text evaluated with SymPy's and with quorvane's
constructors, both answers checked by differentiation at 30 digits, both sides run in a pool of
worker processes, and the per-chapter table.

Parameters: a, b, c, d, m, n have an unknown real sign and are checked at three sets of values that
give each of them both signs; A, B, C, D are positive.
"""
import ast
import collections
import json
import math
import multiprocessing
import os
import signal
import sys
import time
from fractions import Fraction
from multiprocessing.connection import wait

LIMIT_S = 20          # per integrand and side: our wall budget, SymPy's alarm
CHECK_LIMIT_S = 30    # the derivative check of one answer
HARD_LIMIT_S = LIMIT_S + CHECK_LIMIT_S + 20
SIGNED = "a b c d m n".split()
POSITIVE = "A B C D".split()


def items(chapters):
    out = []
    for chapter, block in chapters.items():
        for line in block.strip().splitlines():
            if line.strip():
                out.append((chapter, line.strip()))
    return out


# ---- one text, two builders ---------------------------------------------------------------------

def literal_value(node):
    """The exact value of a subexpression of integer literals and + - * / only, else None."""
    if isinstance(node, ast.Constant) and isinstance(node.value, int):
        return Fraction(node.value)
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
        v = literal_value(node.operand)
        return None if v is None else -v
    if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.Mult, ast.Div)):
        a, b = literal_value(node.left), literal_value(node.right)
        if a is None or b is None:
            return None
        if isinstance(node.op, ast.Div):
            return a / b
        return a + b if isinstance(node.op, ast.Add) else a - b if isinstance(node.op, ast.Sub) else a * b
    return None


class ExactLiterals(ast.NodeTransformer):
    """Literal subexpressions become one call num(p, q): no float, and one number on both sides."""
    def visit(self, node):
        v = literal_value(node)
        if v is not None:
            return ast.Call(ast.Name("num", ast.Load()), [ast.Constant(v.numerator), ast.Constant(v.denominator)], [])
        return super().visit(node)


def compile_text(text):
    tree = ExactLiterals().visit(ast.parse(text, mode="eval"))
    return compile(ast.fix_missing_locations(tree), text, "eval")


def sympy_namespace():
    import sympy
    ns = {name: getattr(sympy, name) for name in
          ("sin cos tan cot sec csc exp log sqrt asin acos atan sinh cosh tanh coth sech csch "
           "asinh acosh atanh pi").split()}
    ns["x"] = sympy.Symbol("x", real=True)
    ns.update({k: sympy.Symbol(k, real=True) for k in SIGNED})
    ns.update({k: sympy.Symbol(k, positive=True) for k in POSITIVE})
    ns["num"] = lambda p, q: sympy.Rational(p, q)
    return ns


def ours_namespace(pool):
    import quorvane as q
    one = pool.integer(1)
    ns = {name: getattr(q, name) for name in
          "sin cos tan exp log sqrt asin acos atan sinh cosh tanh asinh acosh atanh".split()}
    ns.update(cot=lambda u: one / q.tan(u), sec=lambda u: one / q.cos(u), csc=lambda u: one / q.sin(u),
              coth=lambda u: q.cosh(u) / q.sinh(u), sech=lambda u: one / q.cosh(u),
              csch=lambda u: one / q.sinh(u), pi=pool.symbol("pi", q.Domain.Positive))
    ns["x"] = pool.symbol("x")
    ns.update({k: pool.symbol(k) for k in SIGNED})
    ns.update({k: pool.symbol(k, q.Domain.Positive) for k in POSITIVE})
    ns["num"] = lambda p, q_: pool.integer(p) if q_ == 1 else pool.rational(p, q_)
    return ns


# ---- the check: differentiate in SymPy, compare at 30 digits ------------------------------------

REAL_POINTS = [0.37, 1.29, 2.53, -0.61, 0.83, -1.43, 1.71, 3.1, -2.2, 0.11, 4.7, -3.3, 0.55, 5.9, -0.27, 7.3]
COMPLEX_POINTS = [0.7 + 0.3j, 1.3 - 0.4j, -0.9 + 0.8j, 2.1 + 1.1j, 0.4 - 1.2j, -1.7 - 0.5j]
# every signed parameter takes both signs over the three sets; m, n avoid small integers, where a
# family's answer changes form
PARAMETER_SETS = [{"a": (7, 5), "b": (9, 4), "c": (3, 2), "d": (5, 7), "m": (5, 3), "n": (7, 4),
                   "A": (4, 3), "B": (11, 5), "C": (7, 3), "D": (2, 5)},
                  {"a": (-6, 5), "b": (5, 3), "c": (-7, 4), "d": (4, 3), "m": (-4, 3), "n": (-5, 2),
                   "A": (5, 2), "B": (3, 7), "C": (5, 6), "D": (9, 4)},
                  {"a": (5, 4), "b": (-7, 3), "c": (2, 3), "d": (-3, 2), "m": (2, 5), "n": (-3, 4),
                   "A": (3, 4), "B": (8, 3), "C": (12, 5), "D": (7, 6)}]


def ours_text_to_sympy(text, expand_rootsum):
    """Our printed answer as a SymPy expression. A RootSum is summed over its numeric roots for the
    check, and kept as one opaque function for the leaf count."""
    import re
    import sympy
    ns = sympy_namespace()
    r = sympy.Symbol("_r")

    def rootsum(p, var, body):
        if not expand_rootsum:
            return sympy.Function("RootSum")(p, body)
        return sympy.Add(*[body.subs(var, z) for z in sympy.Poly(p, var).nroots(n=40)])

    names = {**{k: v for k, v in ns.items() if k != "num"}, "_r": r, "RootSum": rootsum, "abs": sympy.Abs,
             "dilog": lambda z: sympy.polylog(2, z), "EllipticF": sympy.elliptic_f, "EllipticE": sympy.elliptic_e,
             "EllipticPi": sympy.elliptic_pi, "erf": sympy.erf, "erfi": sympy.erfi, "gamma": sympy.gamma,
             "Si": sympy.Si, "Ci": sympy.Ci, "Shi": sympy.Shi, "Chi": sympy.Chi, "Ei": sympy.Ei, "li": sympy.li,
             "fresnels": sympy.fresnels, "fresnelc": sympy.fresnelc, "sign": sympy.sign, "atan2": sympy.atan2,
             "lambert_w": sympy.LambertW, "polylog": sympy.polylog}
    text = re.sub(r"\$root\$ \. ", "_r, ", text).replace("$root$", "_r").replace("^", "**")
    return sympy.sympify(text, locals=names)


def leaves(e):
    import sympy
    return sum(1 for n in sympy.preorder_traversal(e) if not n.args)


def has_special_function(F):
    import sympy
    return any(type(f).__module__.startswith("sympy.functions.special") for f in F.atoms(sympy.Function))


def check(text, F):
    """True when dF/dx equals the integrand at enough points, False at the first disagreement, None
    when too few points evaluate."""
    import mpmath
    import sympy
    mpmath.mp.dps = 30
    ns = sympy_namespace()
    f = eval(compile_text(text), ns)
    x = ns["x"]
    # floor and ceiling (SymPy's continuity shifts) are locally constant; polar numbers are plain ones
    F = F.replace(sympy.exp_polar, sympy.exp).replace(lambda e: isinstance(e, (sympy.floor, sympy.ceiling)), lambda e: sympy.S.Zero)
    dF = sympy.diff(F, x)
    free = (f.free_symbols | dF.free_symbols) - {x}
    sets = PARAMETER_SETS if free & {ns[k] for k in SIGNED} else PARAMETER_SETS[:1]
    checked = 0
    for values in sets:
        sub = {ns[k]: sympy.Rational(*v) for k, v in values.items() if ns[k] in free}
        f_num = sympy.lambdify(x, f.subs(sub), "mpmath")
        d_num = sympy.lambdify(x, dF.subs(sub), "mpmath")
        points = []
        for t in REAL_POINTS:
            try:
                v = mpmath.mpc(f_num(mpmath.mpf(t)))
            except Exception:
                continue
            if mpmath.isfinite(v) and abs(v.imag) <= mpmath.mpf(10) ** -25 * (1 + abs(v.real)):
                points.append(mpmath.mpf(t))
            if len(points) == 6:
                break
        points += [mpmath.mpc(z) for z in COMPLEX_POINTS[:max(0, 6 - len(points))]] if len(points) < 3 else []
        for t in points:
            try:
                want, got = mpmath.mpc(f_num(t)), mpmath.mpc(d_num(t))
            except Exception:
                continue
            if not (mpmath.isfinite(want) and mpmath.isfinite(got)):
                continue
            if abs(got - want) > mpmath.mpf(10) ** -12 * (1 + abs(want)):
                return False
            checked += 1
    return True if checked >= 4 else None


# ---- the two sides, run in a worker ----------------------------------------------------------------

class Alarm(Exception):
    pass


def on_alarm(*_):
    raise Alarm()


def with_alarm(seconds, fn, *args):
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(seconds)
    try:
        return fn(*args)
    finally:
        signal.alarm(0)


def checked_outcome(text, F_text_or_expr, from_ours):
    """(status, leaf count, special) of an answer."""
    import sympy
    try:
        if from_ours:
            F = with_alarm(CHECK_LIMIT_S, ours_text_to_sympy, F_text_or_expr, True)
            size = leaves(ours_text_to_sympy(F_text_or_expr, False))
        else:
            F, size = F_text_or_expr, leaves(F_text_or_expr)
        ok = with_alarm(CHECK_LIMIT_S, check, text, F)
    except (Alarm, Exception):
        return "unchecked", None, False
    special = has_special_function(F)
    return {True: "verified", False: "wrong", None: "unchecked"}[ok], size, special


def run_ours(text):
    import quorvane as q
    pool = q.ExprPool()
    ns = ours_namespace(pool)
    f = eval(compile_text(text), ns)
    q.push_budget(wall_ms=LIMIT_S * 1000)
    t0 = time.perf_counter()
    try:
        F = q.integrate(f, ns["x"]).value
        dt = time.perf_counter() - t0
    except q.BudgetExceededError:
        return {"status": "timeout", "time": time.perf_counter() - t0}
    except q.QuorvaneError as e:
        code = getattr(e, "code", None) or type(e).__name__
        return {"status": "non_elementary" if code == "E-INT-004" else "declined", "code": code,
                "time": time.perf_counter() - t0, "message": str(e).splitlines()[0][:160]}
    finally:
        q.pop_budget()
    status, size, special = checked_outcome(text, str(F), True)
    return {"status": status, "time": dt, "leaves": size, "special": special, "answer": str(F)[:400]}


def run_sympy(text):
    import sympy
    ns = sympy_namespace()
    f = eval(compile_text(text), ns)
    t0 = time.perf_counter()
    try:
        F = with_alarm(LIMIT_S, sympy.integrate, f, ns["x"])
        dt = time.perf_counter() - t0
    except Alarm:
        return {"status": "timeout", "time": LIMIT_S}
    except Exception as e:
        return {"status": "declined", "code": type(e).__name__, "time": time.perf_counter() - t0}
    if F.has(sympy.Integral):
        return {"status": "declined", "code": "Integral", "time": dt}
    status, size, special = checked_outcome(text, F, False)
    return {"status": status, "time": dt, "leaves": size, "special": special}


def worker(conn):
    sys.setrecursionlimit(10000)
    import warnings
    warnings.simplefilter("ignore")
    while True:
        job = conn.recv()
        if job is None:
            return
        key, side, text = job
        try:
            out = (run_ours if side == "ours" else run_sympy)(text)
        except Exception as e:
            out = {"status": "error", "code": type(e).__name__, "message": str(e)[:160], "time": 0.0}
        conn.send((key, side, out))


def run_pool(jobs, n_workers):
    """Every job (key, side, text) through a worker; one past the hard limit is killed (its own
    process only) and replaced, the job counted a time-out."""
    ctx = multiprocessing.get_context("fork")
    results, pending = {}, list(jobs)
    slots = []

    def start():
        parent, child = ctx.Pipe()
        p = ctx.Process(target=worker, args=(child,), daemon=True)
        p.start()
        return {"proc": p, "conn": parent, "job": None, "since": 0.0}

    slots = [start() for _ in range(n_workers)]
    done = 0
    while pending or any(s["job"] for s in slots):
        for i, s in enumerate(slots):
            if s["job"] is None and pending:
                s["job"], s["since"] = pending.pop(0), time.monotonic()
                s["conn"].send(s["job"])
        ready = wait([s["conn"] for s in slots if s["job"]], timeout=1.0)
        for s in slots:
            if s["conn"] in ready:
                key, side, out = s["conn"].recv()
                results[(key, side)] = out
                s["job"] = None
                done += 1
        now = time.monotonic()
        for i, s in enumerate(slots):
            if s["job"] and now - s["since"] > HARD_LIMIT_S:
                key, side, _ = s["job"]
                results[(key, side)] = {"status": "timeout", "time": now - s["since"], "code": "killed"}
                os.kill(s["proc"].pid, signal.SIGKILL)
                s["proc"].join()
                slots[i] = start()
        if done and done % 50 == 0:
            print(f"  ... {done} done", file=sys.stderr, flush=True)
    for s in slots:
        s["conn"].send(None)
        s["proc"].join(timeout=5)
    return results


# ---- the report ------------------------------------------------------------------------------------

def main(chapters, title, non_elementary_chapter=None):
    """Run the bench over `chapters` (name -> integrand lines) and print the table. Our E-INT-004 is
    right in `non_elementary_chapter`; elsewhere it is wrong where SymPy's checked answer is
    elementary, and a decline otherwise."""
    args = sys.argv[1:]
    cache_path = args[args.index("--sympy-cache") + 1] if "--sympy-cache" in args else None
    n_workers = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 3
    only = args[args.index("--only") + 1] if "--only" in args else None
    table = [(c, t) for c, t in items(chapters) if only in (None, c)]
    cache = json.load(open(cache_path)) if cache_path and os.path.exists(cache_path) else {}
    jobs = [(t, "ours", t) for _, t in table] + [(t, "sympy", t) for _, t in table if t not in cache]
    t0 = time.monotonic()
    results = run_pool(jobs, n_workers)
    for _, t in table:
        if t in cache:
            results[(t, "sympy")] = cache[t]
    if cache_path:
        cache.update({t: results[(t, "sympy")] for _, t in table})
        json.dump(cache, open(cache_path, "w"))

    rows = collections.OrderedDict()
    wrong, declines, unchecked = [], [], []
    for chapter, t in table:
        o, s = results[(t, "ours")], results[(t, "sympy")]
        if o["status"] == "non_elementary" and chapter != non_elementary_chapter and s["status"] == "verified" \
                and not s.get("special"):
            o = dict(o, status="wrong", message="E-INT-004 where SymPy's checked answer is elementary")
        if o["status"] == "wrong":
            wrong.append((chapter, t, o.get("answer") or o.get("message")))
        if o["status"] in ("declined", "timeout", "error") or (o["status"] == "non_elementary"
                                                               and chapter != non_elementary_chapter):
            declines.append((o["time"], chapter, t, o.get("code"), o.get("message", ""), s["status"]))
        if o["status"] == "unchecked":
            unchecked.append((chapter, t, o.get("answer")))
        rows.setdefault(chapter, []).append((o, s))

    def fmt_row(name, pairs):
        n = len(pairs)
        oc = collections.Counter(o["status"] for o, _ in pairs)
        sc = collections.Counter(s["status"] for _, s in pairs)
        both = [(o["leaves"], s["leaves"]) for o, s in pairs if o["status"] == s["status"] == "verified"
                and o.get("leaves") and s.get("leaves")]
        within = sum(1 for lo, ls in both if lo <= 2 * min(lo, ls))
        grade = f"{100 * within / len(both):5.0f}% of {len(both):3d}" if both else "    -       "
        gm = math.exp(sum(math.log(lo / ls) for lo, ls in both) / len(both)) if both else float("nan")
        return (f"{name:22s} {n:4d} | {100 * oc['verified'] / n:5.1f}% {oc['declined'] + oc['error']:4d} "
                f"{oc['non_elementary']:4d} {oc['wrong']:4d} {oc['timeout']:4d} {oc['unchecked']:4d} | "
                f"{100 * sc['verified'] / n:5.1f}% {sc['declined']:4d} {sc['wrong']:4d} {sc['timeout']:4d} "
                f"{sc['unchecked']:4d} | {grade}  {gm:5.2f}")

    print(f"{len(table)} {title} integrands; ours under a {LIMIT_S} s budget, SymPy under a {LIMIT_S} s alarm; "
          f"wall {time.monotonic() - t0:.0f} s")
    print(f"{'chapter':22s} {'n':>4s} | {'ours: ver%':>6s} decl n-el wrng tout unch | "
          f"{'SymPy: ver%':>6s} decl wrng tout unch | size: ours<=2x  geo ratio")
    for chapter, pairs in rows.items():
        print(fmt_row(chapter, pairs))
    print(fmt_row("all", [p for pairs in rows.values() for p in pairs]))
    print("(n-el: our coded verdict 'no elementary antiderivative' E-INT-004"
          + (f"; right in the {non_elementary_chapter} chapter, where verified also counts special-function "
             "answers)" if non_elementary_chapter else ")"))
    print(f"\nours wrong ({len(wrong)}):")
    for chapter, t, why in wrong:
        print(f"  {chapter:18s} {t}   -> {why}")
    print(f"ours unchecked ({len(unchecked)}):")
    for chapter, t, ans in unchecked:
        print(f"  {chapter:18s} {t}   -> {ans}")
    sizes = sorted(((results[(t, "ours")]["leaves"] / results[(t, "sympy")]["leaves"], c, t) for c, t in table
                    if results[(t, "ours")]["status"] == results[(t, "sympy")]["status"] == "verified"
                    and results[(t, "ours")].get("leaves") and results[(t, "sympy")].get("leaves")), reverse=True)
    print("largest answers beside SymPy's (leaf ratio ours/SymPy):")
    for ratio, chapter, t in sizes[:8]:
        print(f"  {ratio:5.2f}  {chapter:18s} {t}")
    declines.sort(reverse=True)
    print("slowest declines (ours):")
    for dt, chapter, t, code, msg, s_status in declines[:8]:
        print(f"  {dt:7.2f} s  {chapter:18s} {t}  [{code}]")
    codes = collections.Counter(d[3] for d in declines)
    print("declines by code:", dict(codes))
    if "--declined" in args:
        print("every decline (ours), with SymPy's outcome:")
        for dt, chapter, t, code, msg, s_status in sorted(declines, key=lambda d: (d[1], d[2])):
            print(f"  {chapter:18s} {t:40s} [{code}; SymPy {s_status}; {dt:.2f} s] {msg}")


if __name__ == "__main__":
    main()
