"""Every entry point that reads an expression, on graphs of several shapes
that share their subexpressions: a few dozen nodes standing for a polynomial
of degree 2^60, a number of 2^61 bits, or a function of either. Each call
answers or refuses with a coded error; none runs on, and none takes the
process down (GMP aborts when an allocation fails, so sizes must be read from
the graph before anything is expanded).

The calls run one to a child process under a 4 GiB address-space limit and a
generous timeout, two at a time. Each run checks a random sample of the
(entry point, shape, depth) table; the seed is printed with a failure so it can
be replayed with QUORVANE_SHAPES_SEED.
"""
import concurrent.futures
import json
import os
import pathlib
import random
import subprocess
import sys

import pytest

_CHILD = r'''
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
sys.path.insert(0, sys.argv[1])
import quorvane as q
from entry_points import expression_calls

name, shape, depth = sys.argv[2], sys.argv[3], int(sys.argv[4])
pool = q.ExprPool()
x, y, t, a = (pool.symbol(v) for v in ("x", "y", "t", "a"))
one = pool.integer(1)


def iterate(start, step):
    g = start
    for _ in range(depth):
        g = step(g)
    return g


SHAPES = {
    "squares of x + 1": lambda: iterate(x + 1, lambda m: m * m),
    "squares of 3": lambda: iterate(pool.integer(3), lambda m: m * m),
    "m(m + 1)": lambda: iterate(x, lambda m: m * (m + 1)),
    "m + m^2": lambda: iterate(x, lambda m: m + m * m),
    "exp of squares": lambda: q.exp(iterate(x + 1, lambda m: m * m)),
    "sin of m(m + 1)": lambda: q.sin(iterate(x, lambda m: m * (m + 1))),
    "log of squares over x": lambda: q.log(iterate(x + 1, lambda m: m * m)) / x,
}
CALLS = {n: (lambda d, fn=fn, arguments=arguments: fn(*arguments(d)))
         for n, fn, arguments in expression_calls(pool, x, y, t)}
CALLS.update({
    "limit of d/(d + 1) at 1": lambda d: q.limit(d / (d + 1), x, one),
    "apart of 1/(d (x - 1))": lambda d: q.apart(1 / (d * (x - 1)), x),
    "factor_z": lambda d: q.MultiPoly.from_symbolic(d, [x]).factor_z(),
    "parametric basis reduce": lambda d: q.ParametricGroebnerBasis.compute([x**2 - a], [x], [a]).reduce(d),
    "Matrix.det": lambda d: q.Matrix([[d, x], [1, d]]).det(),
    "diff to_dict": lambda d: q.diff(d, x).to_dict(),
})
if name == "names":
    print(json.dumps([sorted(CALLS), sorted(SHAPES)]))
    sys.exit(0)
d = SHAPES[shape]()
try:
    CALLS[name](d)
    out = ["answered"]
except q.QuorvaneError as e:
    out = ["refused", getattr(e, "code", None)]
except Exception as e:
    out = ["uncoded", type(e).__name__, str(e).splitlines()[0][:200] if str(e) else ""]
print(json.dumps(out), flush=True)
'''

_HERE = str(pathlib.Path(__file__).parent)
# Refusals whose uncoded exception and text the interface fixes.
_DOCUMENTED_UNCODED = {("apart", "ValueError", "apart: input is not a rational function of the variable"),
                       ("radical", "ValueError", "radical: no free symbols found to use as variables")}
_DEPTHS = (12, 20, 60)
_SAMPLE = 40
_TIMEOUT = 240


def _child(*arguments, timeout=_TIMEOUT):
    return subprocess.run([sys.executable, "-c", _CHILD, _HERE, *map(str, arguments)],
                          capture_output=True, text=True, timeout=timeout)


def _run(case):
    try:
        run = _child(*case)
    except subprocess.TimeoutExpired:
        return case, "ran past the timeout"
    if run.returncode != 0:
        return case, f"died (rc {run.returncode}): {run.stderr[-500:]}"
    out = json.loads(run.stdout.splitlines()[-1])
    if out[0] == "answered" or (out[0] == "refused" and out[1]):
        return case, out[0]
    if out[0] == "uncoded" and (case[0].split(" of ")[0], *out[1:]) in _DOCUMENTED_UNCODED:
        return case, "refused"
    return case, f"refused without a code: {out}"


def test_entry_points_on_shared_shapes_answer_or_refuse_with_a_code():
    names, shapes = json.loads(_child("names", "", 0).stdout)
    table = [(n, s, d) for n in names for s in shapes for d in _DEPTHS]
    seed = int(os.environ.get("QUORVANE_SHAPES_SEED", random.randrange(2**32)))
    sample = random.Random(seed).sample(table, min(_SAMPLE, len(table)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as workers:
        results = list(workers.map(_run, sample))
    assert len(results) == len(sample) == _SAMPLE
    faults = [f"{case}: {outcome}" for case, outcome in results if outcome not in ("answered", "refused")]
    assert not faults, f"seed {seed}:\n" + "\n".join(faults)
    # Most calls on these graphs have a definite answer or a size refusal;
    # the sample is not all one kind of outcome.
    assert sum(outcome == "answered" for _, outcome in results) >= _SAMPLE // 8, f"seed {seed}: {results}"
