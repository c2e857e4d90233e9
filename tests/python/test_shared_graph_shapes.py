"""Every entry point that reads an expression, on graphs that share their
subexpressions: a step function m -> step(m) applied 12, 20 or 60 times, a few
dozen nodes standing for a polynomial of degree 2^60, a number of 2^61 bits,
or a function of either. Each call answers or refuses with a coded error
within 10 s of CPU time; none runs on, and none takes the process down (GMP
aborts when an allocation fails, so sizes must be read from the graph before
anything is expanded).

The steps come from a family wider than the shapes any engine was mended on:
products and quotients of m with x and constants, powers with shared
exponents, functions of m, sums of shared halves, Horner chains, sums of a
node and its reciprocal, continued fractions and nested square roots. The calls
run one to a child process under a 4 GiB address-space limit and a CPU limit,
two at a time: every named call at every depth on a step drawn from the
family, the engines that bring an expression over one denominator or expand
it on the reciprocal shapes, and a sample of the whole table of module
functions. The draws are
seeded (QUORVANE_SHAPES_SEED replays another seed; QUORVANE_SHAPES_FULL=1 runs
the whole product of named calls, steps and depths).
"""
import concurrent.futures
import json
import os
import pathlib
import random
import subprocess
import sys

_CHILD = r'''
import json, resource, sys, time
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
# A runaway ends by SIGXCPU, long after the allowance the parent checks.
resource.setrlimit(resource.RLIMIT_CPU, (CPU_LIMIT, CPU_LIMIT + 5))
sys.path.insert(0, sys.argv[1])
import quorvane as q
from entry_points import expression_calls

name, step, depth = sys.argv[2], sys.argv[3], int(sys.argv[4])
pool = q.ExprPool()
x, y, t, u, a = (pool.symbol(v) for v in ("x", "y", "t", "u", "a"))
zero, one, three = pool.integer(0), pool.integer(1), pool.integer(3)

# name -> (start, step, function of the result)
STEPS = {
    # products and quotients of m with x and constants
    "m^2 from x + 1": (x + 1, lambda m: m * m, None),
    "m^2 from 3": (three, lambda m: m * m, None),
    "m(m + 1)": (x, lambda m: m * (m + 1), None),
    "m^2 + 1": (x, lambda m: m * m + 1, None),
    "(m + x)(m - x)": (x, lambda m: (m + x) * (m - x), None),
    "m m m": (x, lambda m: m * m * m, None),
    "m/(m + 1)": (x, lambda m: m / (m + 1), None),
    "(m + 1)/(m - x)": (x + 2, lambda m: (m + 1) / (m - x), None),
    "2 m/x + 3": (x, lambda m: 2 * m / x + 3, None),
    # powers with shared exponents
    "x^(m^2 + 1)": (x, lambda m: x ** (m * m + 1), None),
    "m^x + x^m": (x, lambda m: m**x + x**m, None),
    # functions of m
    "sin m cos m": (x, lambda m: q.sin(m) * q.cos(m), None),
    "exp(m) + m": (x, lambda m: q.exp(m) + m, None),
    "sin(m) m + x": (x, lambda m: q.sin(m) * m + x, None),
    "log(m + 1) + x": (x, lambda m: q.log(m + 1) + x, None),
    "sqrt(m^2 + 1)": (x, lambda m: q.sqrt(m * m + 1), None),
    "exp of m^2 from x + 1": (x + 1, lambda m: m * m, q.exp),
    "sin of m(m + 1)": (x, lambda m: m * (m + 1), q.sin),
    "log of m^2 over x": (x + 1, lambda m: m * m, lambda d: q.log(d) / x),
    # sums of shared halves
    "m + m^2": (x, lambda m: m + m * m, None),
    "m + m x": (x + 1, lambda m: m + m * x, None),
    "(m x + 1) + (m x - 1) m": (x, lambda m: (m * x + 1) + (m * x - 1) * m, None),
    # Horner chains
    "m x + 1": (one, lambda m: m * x + 1, None),
    "m x + m + 2": (x, lambda m: m * x + m + 2, None),
    # a node and its reciprocal, continued fractions and nested square roots:
    # over one common denominator the first doubles its degree per level
    "m + 1/m": (x, lambda m: m + 1 / m, None),
    "1/(1 + m)": (x, lambda m: 1 / (1 + m), None),
    "sqrt(m + 1)": (x, lambda m: q.sqrt(m + 1), None),
}
NAMED = {
    "str": lambda d: str(d),
    "display_unicode": lambda d: d.display_unicode(),
    "display_latex": lambda d: d.display_latex(),
    "simplify": lambda d: q.simplify(d),
    "simplify_egraph": lambda d: q.simplify_egraph(d),
    "diff": lambda d: q.diff(d, x),
    "diff to_dict": lambda d: q.diff(d, x).to_dict(),
    "integrate": lambda d: q.integrate(d, x),
    "integrate_definite to d": lambda d: q.integrate_definite(q.exp(-t), t, zero, d),
    "limit at 1": lambda d: q.limit(d, x, one),
    "series at 0": lambda d: q.series(d, x, zero, 3),
    "dsolve": lambda d: q.dsolve(u - d, x, y, [u]),
    "rsolve": lambda d: q.rsolve(pool.func("f", [x + 1]) - pool.func("f", [x]) - d, x, "f", {0: zero}),
    "sum_definite": lambda d: q.sum_definite(d, x, one, three),
    "solve": lambda d: q.solve([d - 2], [x]),
    "compile_expr": lambda d: q.compile_expr(d, [x]),
    "GroebnerBasis.compute": lambda d: q.GroebnerBasis.compute([d - y, x * y - 1], [x, y]),
    "Matrix.det": lambda d: q.Matrix([[d, x], [one, d]]).det(),
    "Matrix.rank": lambda d: q.Matrix([[d, x], [one, d]]).rank(),
    "Matrix.inverse": lambda d: q.Matrix([[d, x], [one, d]]).inverse(),
    "real_roots": lambda d: q.real_roots(d, x),
    "routh_hurwitz": lambda d: q.routh_hurwitz(d, x),
    "factor_z": lambda d: q.MultiPoly.from_symbolic(d, [x]).factor_z(),
    "expr_to_gbpoly": lambda d: q.expr_to_gbpoly(d, [x]),
}
CALLS = dict(NAMED)
CALLS.update({
    "limit of d/(d + 1) at 1": lambda d: q.limit(d / (d + 1), x, one),
    "apart of 1/(d (x - 1))": lambda d: q.apart(1 / (d * (x - 1)), x),
    "parametric basis reduce": lambda d: q.ParametricGroebnerBasis.compute([x**2 - a], [x], [a]).reduce(d),
})
for n, fn, arguments in expression_calls(pool, x, y, t):
    CALLS.setdefault(n, lambda d, fn=fn, arguments=arguments: fn(*arguments(d)))
if name == "names":
    print(json.dumps([sorted(NAMED), sorted(CALLS), sorted(STEPS)]))
    sys.exit(0)
start, f, outer = STEPS[step]
d = start
for _ in range(depth):
    d = f(d)
if outer:
    d = outer(d)
began = time.process_time()
try:
    CALLS[name](d)
    out = ["answered"]
except q.QuorvaneError as e:
    out = ["refused", getattr(e, "code", None)]
except Exception as e:
    out = ["uncoded", type(e).__name__, str(e).splitlines()[0][:200] if str(e) else ""]
print(json.dumps(out + [time.process_time() - began]), flush=True)
'''

_HERE = str(pathlib.Path(__file__).parent)
# Refusals whose uncoded exception and text the interface fixes: these two,
# a differentiation failure of the Jacobian and the systems built on it (a
# plain ValueError with the core error's text), and a text past the cap (str
# and the printers are Python protocols).
_DOCUMENTED_UNCODED = {("apart", "ValueError", "apart: input is not a rational function of the variable"),
                       ("radical", "ValueError", "radical: no free symbols found to use as variables")}
_PLAIN_VALUE_ERRORS = {"jacobian", "sensitivity_system", "adjoint_system"}
_TEXT_PAST_THE_CAP = ("MemoryError", "the text of this expression passes 67108864 bytes: it shares subexpressions "
                      "that stand for a far larger tree; look at its parts with node()")
_DEPTHS = (12, 20, 60)
_SAMPLE = 24
# Shapes each of _FRACTION_CALLS meets at every depth, drawn or not.
_FRACTION_SHAPES = ("m + 1/m", "1/(1 + m)", "sqrt(m + 1)")
_FRACTION_CALLS = ("integrate", "integrate_definite to d", "limit at 1", "dsolve", "sum_definite", "simplify_egraph",
                   "apart of 1/(d (x - 1))")
_CPU_ALLOWED = 10
_CPU_LIMIT = 20
_TIMEOUT = 240
_SEED = 84


def _child(*arguments):
    code = _CHILD.replace("CPU_LIMIT", str(_CPU_LIMIT))
    return subprocess.run([sys.executable, "-c", code, _HERE, *map(str, arguments)],
                          capture_output=True, text=True, timeout=_TIMEOUT)


def _run(case):
    try:
        run = _child(*case)
    except subprocess.TimeoutExpired:
        return case, "ran past the timeout"
    if run.returncode != 0:
        return case, f"died (rc {run.returncode}): {run.stderr[-500:]}"
    *out, cpu = json.loads(run.stdout.splitlines()[-1])
    if cpu > _CPU_ALLOWED:
        return case, f"took {cpu:.1f} s of CPU: {out}"
    if out[0] == "answered" or (out[0] == "refused" and out[1]):
        return case, out[0]
    if out[0] == "uncoded" and ((case[0].split(" of ")[0], *out[1:]) in _DOCUMENTED_UNCODED
                                or (case[0] in _PLAIN_VALUE_ERRORS and out[1] == "ValueError")
                                or tuple(out[1:]) == _TEXT_PAST_THE_CAP):
        return case, "refused"
    return case, f"refused without a code: {out}"


def test_entry_points_on_shared_shapes_answer_or_refuse_with_a_code_within_seconds():
    named, names, steps = json.loads(_child("names", "", 0).stdout)
    seed = int(os.environ.get("QUORVANE_SHAPES_SEED", _SEED))
    draw = random.Random(seed)
    if os.environ.get("QUORVANE_SHAPES_FULL"):
        cases = [(n, s, d) for n in named for s in steps for d in _DEPTHS]
    else:
        # Every named call at every depth on a step of the family, and a sample
        # of the whole table.
        cases = [(n, draw.choice(steps), d) for n in named for d in _DEPTHS]
        cases += draw.sample([(n, s, d) for n in names for s in steps for d in _DEPTHS], _SAMPLE)
        cases += [(n, s, d) for n in _FRACTION_CALLS for s in _FRACTION_SHAPES for d in _DEPTHS]
    assert len(steps) == 27 and set(_FRACTION_SHAPES) <= set(steps) and set(_FRACTION_CALLS) <= set(names)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as workers:
        results = list(workers.map(_run, cases))
    assert len(results) == len(cases) >= len(named) * len(_DEPTHS) + (
        0 if len(cases) > 500 else _SAMPLE + len(_FRACTION_CALLS) * len(_FRACTION_SHAPES) * len(_DEPTHS))
    faults = [f"{case}: {outcome}" for case, outcome in results if outcome not in ("answered", "refused")]
    assert not faults, f"seed {seed}, {len(faults)} of {len(cases)}:\n" + "\n".join(faults)
    # Most calls on these graphs have a definite answer or a size refusal;
    # the sample is not all one kind of outcome.
    assert sum(outcome == "answered" for _, outcome in results) >= len(cases) // 8, f"seed {seed}: {results}"
