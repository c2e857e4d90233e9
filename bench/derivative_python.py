"""Differentiation from Python, beside SymEngine when installed:

- d/dx of the random expression of about 10^4 nodes of simplify_python.py (ours: diff, which tidies the
  raw derivative; SymEngine: diff),
- d/dx of a sum of 2000 registry functions of polynomial arguments (tan, sinh, atan, erf, ...), where
  every function applies the chain rule,
- d/dx of tan nested 200 deep (the argument derivatives are shared between the levels),
- the gradient of sum sin(v_i)*v_(i+1)^2 + exp(v_i*v_(i+1)) in 100 variables (ours: grad; SymEngine: diff
  in each variable), and of (sum v_i)^3 + sum sin(v_i*v_(i+1)) + exp(sum (i + 1)*v_i)/(1 + v_0^2), whose
  shared sums every partial meets,
- the 10th derivative of sin(x)*exp(x^2), one diff after the other,
- the gradient of the shared-sums function on its first call: a fresh process builds it on fresh names
  and times one grad (SymEngine: one diff in each variable), best of FIRST_CALL_RUNS processes a side.
SymPy is left out: its diff recurses in Python and overflows on the nested case.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/derivative_python.py
Prints seconds per run (best of REPEAT, each in a fresh pool) and the peer's time divided by ours
(above 1: we are faster).

SymEngine's constructors fold numbers and merge equal terms while the input is built, outside its
timed diff; ours leave that to simplify, so our diff also tidies the input's own subtrees. The
"simplified input" lines time our diff on the input simplified first (outside the timer), the form
SymEngine's diff starts from; the peer's second ratio is against them. The "built and
differentiated" lines time the whole task on the random case, both systems building the expression
from the tree and then differentiating it, so each side's folding is inside its timer.
"""
import importlib
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simplify_python import build, random_tree  # noqa: E402

RANDOM_NODES = 10_000
RANDOM_CASE = "random 10^4 nodes"
REGISTRY_TERMS = 2000
NESTING = 200
REPEAT = 5
REGISTRY = ["tan", "sinh", "cosh", "tanh", "atan", "asinh", "erf"]


def registry_terms():
    rng = random.Random(11)
    return [(rng.choice(REGISTRY), rng.randint(1, 9), rng.randint(1, 4), rng.randint(0, 5))
            for _ in range(REGISTRY_TERMS)]


def make_cases(sym, num, add, mul, power, fn, tree, terms):
    x = sym("x0")
    random_expr = build(tree, sym, num, add, mul, power, fn)
    t = sym("x")
    reg = add([fn(f, add([mul([num(a), power(t, k)]), num(c)])) for f, a, k, c in terms])
    nested = t
    for _ in range(NESTING):
        nested = fn("tan", nested)
    return [(RANDOM_CASE, random_expr, x), ("registry sum", reg, t), ("nested tan", nested, t)]


def best(run):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def our_constructors(q):
    """The six constructors make_cases and build take, over a fresh pool of ours."""
    pool = q.ExprPool()
    cache = {}
    return (lambda n: cache.setdefault(n, pool.symbol(n)), pool.integer, pool.add, pool.mul,
            lambda b, k: b ** pool.integer(k), lambda f, a: getattr(q, f)(a))


def peer_constructors(m):
    """The same six constructors in a peer module."""
    cache = {}
    return (lambda n: cache.setdefault(n, m.Symbol(n)), m.Integer, lambda a: m.Add(*a), lambda a: m.Mul(*a),
            lambda b, k: b ** k, lambda f, a: getattr(m, f)(a))


def ours(tree, terms, simplified_input=False):
    import quorvane as q
    out = {}
    for i in range(3):
        times = []
        for _ in range(REPEAT):
            name, expr, var = make_cases(*our_constructors(q), tree, terms)[i]
            if simplified_input:
                expr = q.simplify(expr).value
            start = time.perf_counter()
            q.diff(expr, var)
            times.append(time.perf_counter() - start)
        out[name] = min(times)
    return out


def built_and_differentiated(tree, module_name=None):
    """Seconds to build the random expression with one system's constructors and differentiate it."""
    if module_name is None:
        import quorvane as m
        constructors = our_constructors
    else:
        m = importlib.import_module(module_name)
        constructors = peer_constructors

    def run():
        made = constructors(m)
        var = made[0]("x0")  # made before the expression, as make_cases makes it
        m.diff(build(tree, *made), var)
    return best(run)


def peer(module_name, tree, terms):
    m = importlib.import_module(module_name)
    cases = make_cases(*peer_constructors(m), tree, terms)
    return {name: best(lambda: m.diff(expr, var)) for name, expr, var in cases}


GRAD_VARIABLES = 100
NTH_DERIVATIVE = 10


def gradient_and_nth(m, ours_side):
    """Seconds for the gradient row and the repeated-derivative row in module m."""
    if ours_side:
        pool = m.ExprPool()
        vs = [pool.symbol(f"v{i}") for i in range(GRAD_VARIABLES)]
        x = pool.symbol("x")
        grad = lambda f: m.grad(f, vs)  # noqa: E731
        once = lambda h: m.diff(h, x).value  # noqa: E731
        add = pool.add
    else:
        vs = [m.Symbol(f"v{i}") for i in range(GRAD_VARIABLES)]
        x = m.Symbol("x")
        grad = lambda f: [m.diff(f, v) for v in vs]  # noqa: E731
        once = lambda h: m.diff(h, x)  # noqa: E731
        add = lambda a: m.Add(*a)  # noqa: E731
    n = GRAD_VARIABLES
    f = add([m.sin(vs[i]) * vs[(i + 1) % n] ** 2 + m.exp(vs[i] * vs[(i + 1) % n]) for i in range(n)])
    shared = (add(vs) ** 3 + add([m.sin(vs[i] * vs[(i + 1) % n]) for i in range(n)])
              + m.exp(add([(i + 1) * vs[i] for i in range(n)])) / (1 + vs[0] ** 2))
    g = m.sin(x) * m.exp(x ** 2)

    def nth():
        h = g
        for _ in range(NTH_DERIVATIVE):
            h = once(h)
    return {f"gradient, {n} variables": best(lambda: grad(f)), f"shared sums, {n} variables": best(lambda: grad(shared)),
            f"{NTH_DERIVATIVE}th derivative": best(nth)}


FIRST_CALL_RUNS = 15
FIRST_CALL = """
import sys, time
ours, N = sys.argv[1] == "ours", int(sys.argv[2])
if ours:
    import quorvane as m
    pool = m.ExprPool()
    vs = [pool.symbol(f"w{i}") for i in range(N)]
    add = pool.add
    grad = lambda f: m.grad(f, vs)
else:
    import symengine as m
    vs = [m.Symbol(f"w{i}") for i in range(N)]
    add = lambda a: m.Add(*a)
    grad = lambda f: [m.diff(f, v) for v in vs]
f = (add(vs) ** 3 + add([m.sin(vs[i] * vs[(i + 1) % N]) for i in range(N)])
     + m.exp(add([(i + 1) * vs[i] for i in range(N)])) / (1 + vs[0] ** 2))
start = time.perf_counter()
grad(f)
print(time.perf_counter() - start)
"""


def first_call(side):
    """Seconds of the first gradient in a fresh process of one side ("ours" or the peer's module name)."""
    run = subprocess.run([sys.executable, "-c", FIRST_CALL, side, str(GRAD_VARIABLES)], capture_output=True,
                         text=True, check=True)
    return float(run.stdout)


def first_calls(peer_name):
    """Best first-call gradient seconds of ours and the peer, their processes alternating."""
    mine, theirs = [], []
    for _ in range(FIRST_CALL_RUNS):
        mine.append(first_call("ours"))
        theirs.append(first_call(peer_name))
    return min(mine), min(theirs)


def main():
    tree = random_tree(random.Random(20261214), RANDOM_NODES)
    terms = registry_terms()
    mine = ours(tree, terms)
    for name, secs in mine.items():
        print(f"ours      {name:20s} {secs:10.4f} s")
    tidy = ours(tree, terms, simplified_input=True)
    for name, secs in tidy.items():
        print(f"ours      {name:20s} {secs:10.4f} s  (simplified input)")
    whole = built_and_differentiated(tree)
    print(f"ours      {RANDOM_CASE:20s} {whole:10.4f} s  (built and differentiated)")
    import quorvane
    more = gradient_and_nth(quorvane, True)
    for name, secs in more.items():
        print(f"ours      {name:20s} {secs:10.4f} s")
    for module in ("symengine",):
        if importlib.util.find_spec(module) is None:
            print(f"{module}: not installed")
            continue
        for name, secs in peer(module, tree, terms).items():
            print(f"{module:9s} {name:20s} {secs:10.4f} s  ratio {secs / mine[name]:8.2f}"
                  f"  (simplified input {secs / tidy[name]:.2f})")
        secs = built_and_differentiated(tree, module)
        print(f"{module:9s} {RANDOM_CASE:20s} {secs:10.4f} s  ratio {secs / whole:8.2f}"
              f"  (built and differentiated)")
        for name, secs in gradient_and_nth(importlib.import_module(module), False).items():
            print(f"{module:9s} {name:20s} {secs:10.4f} s  ratio {secs / more[name]:8.2f}")
        mine_first, peer_first = first_calls(module)
        row = f"shared sums, {GRAD_VARIABLES} variables"
        print(f"ours      {row:20s} {mine_first:10.4f} s  (first call, fresh process)")
        print(f"{module:9s} {row:20s} {peer_first:10.4f} s  ratio {peer_first / mine_first:8.2f}"
              f"  (first call, fresh process)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
