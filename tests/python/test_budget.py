"""Budgets, cancellation and context frames from Python."""
import functools
import math
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import quorvane as q


@pytest.fixture(autouse=True)
def clean_state():
    yield
    while q.is_budget_active():
        q.pop_budget()
    q.clear_cancel()


def test_push_and_pop_nest_per_thread():
    q.push_budget()
    assert q.is_budget_active() and q.budget_seed() is None
    q.push_budget(seed=7)
    q.push_budget(max_steps=10)
    assert q.budget_seed() is None  # innermost frame has no seed
    q.pop_budget()
    assert q.budget_seed() == 7
    q.pop_budget()
    q.pop_budget()
    assert not q.is_budget_active()
    with pytest.raises(RuntimeError, match=r"pop_budget\(\) called with no active budget on this thread"):
        q.pop_budget()


@pytest.mark.parametrize("wall_ms", [-0.0, 0, 1e300, 2.5])
def test_wall_limits_accepted(wall_ms):
    q.push_budget(wall_ms=wall_ms)
    assert q.is_budget_active()


@pytest.mark.parametrize("wall_ms", [-1, math.nan, math.inf])
def test_wall_limits_refused(wall_ms):
    with pytest.raises(ValueError, match="wall_ms must be a finite, non-negative number of milliseconds"):
        q.push_budget(wall_ms=wall_ms)
    assert not q.is_budget_active()


@pytest.mark.parametrize("kwargs, exc, text", [
    ({"wall_ms": "1"}, TypeError, "argument 'wall_ms': "),
    ({"max_steps": 1.5}, TypeError, "argument 'max_steps': "),
    ({"max_steps": -1}, OverflowError, None),
    ({"seed": 2**64}, OverflowError, None),
    ({"wall_ms": 10**400}, OverflowError, None),
])
def test_bad_arguments(kwargs, exc, text):
    with pytest.raises(exc) as info:
        q.push_budget(**kwargs)
    if text:
        assert str(info.value).startswith(text)
    else:
        assert "argument" not in str(info.value)
    assert not q.is_budget_active()


def test_budgets_do_not_cross_threads_and_die_with_their_thread():
    q.push_budget(seed=1)
    seen = {}

    def worker():
        seen["active_at_start"] = q.is_budget_active()
        q.push_budget(seed=2)  # never popped: released when the thread ends

    t = threading.Thread(target=worker)
    t.start()
    t.join()
    assert seen["active_at_start"] is False
    assert q.budget_seed() == 1
    q.pop_budget()
    t2 = threading.Thread(target=lambda: seen.update(fresh=q.is_budget_active()))
    t2.start()
    t2.join()
    assert seen["fresh"] is False


def test_cancel_flag_and_context_counter():
    assert q.request_cancel() is None
    q.request_cancel()
    assert q.is_cancelled() is True
    q.clear_cancel()
    assert q.is_cancelled() is False
    q._note_context_pop()  # unbalanced pop stays at zero
    q._note_context_push()
    q._note_context_pop()


def test_version():
    assert q.version() == "0.1.0"


# Long operations outside the polynomial layer, on inputs that run for seconds
# without a budget: a 0.5 s wall budget stops each within a second of work, and a
# cancel set before the call stops it before any work. The simplifiers return
# what they have; the others raise the coded budget error.
def _long_inputs():
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    horner = pool.integer(1)
    for i in range(3000):
        horner = horner * x + (i % 7 + 1)
    product = pool.mul([q.sin(x + i) for i in range(1, 4000)])
    squares = chained = x
    for _ in range(60):
        squares = squares * squares  # 2^60 factors of x as a tree
        chained = chained * (chained + 1)
    return pool, x, y, horner, product, squares, chained


def _wide_product(pool, x):
    """60 factors sharing one subexpression whose text is 22 MiB: each prints
    whole, so the view's text is 1.3 GB and takes seconds."""
    d = x
    for _ in range(21):
        d = d * (d + 1)
    return pool.mul([d + i for i in range(1, 61)])


_LONG = {
    "simplify_expanded": lambda p, x, y, h, f, s, c: q.simplify_expanded(h),
    "simplify_trig_normal_form": lambda p, x, y, h, f, s, c: q.simplify_trig_normal_form(h),
    "diff": lambda p, x, y, h, f, s, c: q.diff(f, x),
    "grad": lambda p, x, y, h, f, s, c: q.grad(f, [x, y]),
    "display_latex": lambda p, x, y, h, f, s, c: s.display_latex(),
    "display_unicode": lambda p, x, y, h, f, s, c: s.display_unicode(),
    "repr of a node view": lambda p, x, y, h, f, s, c: repr(_wide_product(p, x).node()),
}
_QUICK_UNDER_CANCEL = {
    "evaluate exact": lambda p, x, y, h, f, s, c: q.evaluate(c, {x: 3}, mode="exact"),
    "match_pattern": lambda p, x, y, h, f, s, c: q.match_pattern(p.symbol("a") + 1, c),
    "ArbBall.sin": lambda p, x, y, h, f, s, c: q.ArbBall(1.5).sin(),
}
_SIMPLIFIERS = {"simplify_expanded", "simplify_trig_normal_form"}


@pytest.fixture(scope="module")
def long_inputs():
    return _long_inputs()


def _stopped_by_budget(name, call, code):
    if name in _SIMPLIFIERS:
        return call() is not None
    with pytest.raises(q.BudgetExceededError) as info:
        call()
    return info.value.code == code


# How soon a call stops is measured in the CPU time of the calling thread: the
# work done, which neither a loaded machine nor a descheduled thread inflates
# (the wall-clock deadline passes sooner in CPU time there, never later).
@pytest.mark.parametrize("name", sorted(_LONG))
def test_wall_budget_stops_long_operations(long_inputs, name):
    q.push_budget(wall_ms=500)
    start = time.thread_time()
    assert _stopped_by_budget(name, lambda: _LONG[name](*long_inputs), "E-BUDGET-001")
    assert time.thread_time() - start < 1.0


@pytest.mark.parametrize("name", sorted(_LONG) + sorted(_QUICK_UNDER_CANCEL))
def test_cancel_set_before_the_call_stops_it_at_once(long_inputs, name):
    call = {**_LONG, **_QUICK_UNDER_CANCEL}[name]
    q.request_cancel()
    start = time.thread_time()
    assert _stopped_by_budget(name, lambda: call(*long_inputs), "E-BUDGET-003")
    assert time.thread_time() - start < 0.2


# Ctrl-C raises KeyboardInterrupt in the child as in an interactive interpreter,
# even when this run inherited SIGINT ignored (a script's background job does):
# Python and the module leave an ignored SIGINT ignored.
_CTRL_C_RAISES = """
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
"""

# The child's call holds the interpreter lock, polls its budget throughout and
# has no size cap to stop it early: a partial fraction decomposition over 600
# linear factors that takes seconds of CPU time here, with little memory.
_INTERRUPTED_CHILD = _CTRL_C_RAISES + """
import sys, quorvane as q
pool = q.ExprPool()
x, one = pool.symbol("x"), pool.integer(1)
f = one / pool.mul([x + pool.integer(i) for i in range(600)])
print("ready", flush=True)
try:
    q.apart(f, x)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def _cpu_seconds(pid):
    """User and system CPU time a process has used, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.skipif(not os.path.exists("/proc/self/stat"), reason="needs /proc to see the child's CPU time")
def test_ctrl_c_stops_a_call_that_holds_the_interpreter_lock():
    # The signal goes out once the child has spent CPU time inside the call,
    # however long a loaded machine takes to get it there.
    child = subprocess.Popen([sys.executable, "-c", _INTERRUPTED_CHILD], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        start = _cpu_seconds(child.pid)
        while child.poll() is None and _cpu_seconds(child.pid) - start < 0.3:
            time.sleep(0.01)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
    assert out.strip() == "interrupted" and child.returncode == 0


@functools.lru_cache(maxsize=None)
def _five_variable_product():
    """Three random factors in five variables, 870,000 terms: one FLINT call
    of the multivariate factoriser, three seconds, once converted."""
    import random
    pool = q.ExprPool()
    vs = [pool.symbol(f"v{i}") for i in range(5)]
    rng = random.Random(3)

    def factor():
        terms = []
        for _ in range(400):
            exponents = [0] * 5
            for _ in range(rng.randrange(0, 21)):
                exponents[rng.randrange(5)] += 1
            terms.append(pool.integer(rng.randrange(-128, 128)) * pool.mul([v ** e for v, e in zip(vs, exponents)]))
        return pool.add(terms)

    return q.MultiPoly.from_symbolic(pool.mul([factor() for _ in range(3)]), vs)


@functools.lru_cache(maxsize=None)
def _long_unipolys():
    """Two random polynomials of length 10^5 with 64-bit coefficients, and a
    length 4000 one with its divisor of length 2000: their gcd (2.4 s), the
    sixth power of the first and the pseudo-division (1 s) are single FLINT
    calls."""
    import random
    pool = q.ExprPool()
    x = pool.symbol("x")
    rng = random.Random(6)

    def poly(length, bits, lead=1):
        return q.UniPoly.from_coefficients([rng.randrange(-2**bits, 2**bits) for _ in range(length)] + [lead], x)

    return poly(10**5, 63), poly(10**5, 63), poly(4000, 20), poly(2000, 20, 3)


# Long operations of the polynomial layer. Each builder returns a call that runs
# for seconds without a budget: under a 0.5 s wall budget it must raise the
# wall-clock budget error, and with the cancel flag set it must not start.
# (bench/poly_budget.py measures how soon they stop.)
def _poly_budget_cases():
    pool = q.ExprPool()
    x, y, z, w = (pool.symbol(s) for s in "xyzw")
    one, n = pool.integer(1), pool.integer

    def dense(seed, length):
        import random
        rng = random.Random(seed)
        return pool.add([n(rng.randrange(-2**60, 2**60)) * x ** i for i in range(length)])

    products = pool.add([((x + y + z + w + n(k)) ** 20 + x) * ((x + y + z + w - n(k)) ** 20 + y) for k in range(1, 9)])
    # Sixty-nine fractions: the most work below the size cap of the conversion.
    fractions = pool.add([(x + n(i) * y + z) ** -3 for i in range(1, 70)])
    partial = one / pool.mul([x + n(i) for i in range(600)])
    # Degree 1500 runs for seconds, yet no single Taylor shift in it (one FLINT
    # call, which no poll can interrupt) takes a large part of the margin below.
    p1, p2, p3 = dense(1, 1501), dense(2, 1500), dense(3, 1499)
    # A polynomial in x^180: each factor x^180 − c^180 is split in a stage of its own.
    binomials = q.UniPoly.from_symbolic(pool.mul([x ** 180 - n(c ** 180) for c in range(1, 21)]), x)
    # A hundred linear factors modulo p, in x^100: one stage per factor x^100 − a.
    prime = (1 << 61) - 1
    linear = [1]
    for a in range(2, 102):
        linear = [((linear[i - 1] if i else 0) - a * (linear[i] if i < len(linear) else 0)) % prime
                  for i in range(len(linear) + 1)]
    coefficients = [0] * (100 * (len(linear) - 1) + 1)
    coefficients[::100] = linear
    # Zassenhaus's algorithm on one irreducible polynomial of degree 2000 and
    # the multivariate factoriser are single FLINT calls of seconds: each is
    # priced before it starts and refused at once where it could not end
    # within the wall budget left (they ran to their end, 1.7 and 3 s).
    import random
    rng = random.Random(4)
    irreducible = q.UniPoly.from_coefficients([rng.randrange(-2**10, 2**10) for _ in range(2000)] + [1], x)
    five_variables = _five_variable_product()
    long_a, long_b, dividend, divisor = _long_unipolys()
    return {
        "poly_normal": lambda: q.poly_normal(products, [x, y, z, w]),
        "cancel": lambda: q.cancel(fractions, [x, y, z]),
        "apart": lambda: q.apart(partial, x),
        "real_roots": lambda: q.real_roots(p1, x),
        "resultant": lambda: q.resultant(p2, p3, x),
        "UniPoly.factor_z": lambda: binomials.factor_z(),
        "UniPoly.factor_z of an irreducible polynomial": lambda: irreducible.factor_z(),
        "MultiPoly.factor_z in five variables": lambda: five_variables.factor_z(),
        "factor_univariate_mod_p": lambda: q.factor_univariate_mod_p(coefficients, prime),
        # Priced before the call, which ran to its end past the budget.
        "UniPoly gcd": lambda: long_a.gcd(long_b),
        "UniPoly power": lambda: long_a ** 6,
        "UniPoly pseudo-division": lambda: dividend // divisor,
    }


# apart's denominator here is a product of 600 linear factors: its rational
# roots are taken one polled stage at a time, where Zassenhaus's algorithm was
# one FLINT call that overran the wall budget by up to a second of CPU.
@pytest.mark.parametrize("name", sorted(_poly_budget_cases()))
def test_polynomial_operations_stop_at_the_wall_budget(name):
    call = _poly_budget_cases()[name]
    # Well below the shortest call's own time (cancel's, bounded by the size
    # cap of the conversion, is 0.4 s of CPU on a fast idle machine).
    q.push_budget(wall_ms=100)
    start = time.thread_time()  # the work done: see test_wall_budget_stops_long_operations
    with pytest.raises(q.BudgetExceededError) as info:
        call()
    assert info.value.code == "E-BUDGET-001"
    assert time.thread_time() - start < 1.0


@pytest.mark.parametrize("name", sorted(_poly_budget_cases()))
def test_polynomial_operations_stop_at_a_step_limit(name):
    call = _poly_budget_cases()[name]
    q.push_budget(max_steps=1)
    with pytest.raises(q.BudgetExceededError) as info:
        call()
    assert info.value.code == "E-BUDGET-002"


def test_a_simplifier_step_is_one_pass():
    # Each pass is charged before it runs: one step allows the first pass whole
    # (x·1 is left inside the new sum), and nothing is reported as an error.
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = x * (x + 1)
    full = q.simplify_expanded(e)
    q.push_budget(max_steps=1)
    first = q.simplify_expanded(e)
    q.pop_budget()
    assert str(first.value) == "(x^2 + (x * 1))" and full.value == x ** 2 + x
    assert first.steps == full.steps[: len(first.steps)] and len(first.steps) < len(full.steps)


@pytest.mark.parametrize("name", sorted(_poly_budget_cases()))
def test_polynomial_operations_do_not_start_when_cancelled(name):
    call = _poly_budget_cases()[name]
    q.request_cancel()
    with pytest.raises(q.BudgetExceededError) as info:
        call()
    assert info.value.code == "E-BUDGET-003"


# The long operations of the whole system, each of which runs far past ten
# seconds without a budget (the wide sum's simplifiers for several seconds).
# Under a 0.5 s wall budget each stops with the budget error (the simplifiers
# return what they have, real_roots refuses x^65536 − 2 by size before any
# work); a step budget is charged at
# least once per bounded piece of work (a simplifier charges one per pass and
# one per 4096 nodes visited); a cancel set before the call stops each at
# once. The bounds are loose on purpose: the machine may be loaded.
_DLOG_PRIME = int(
    "5568219311067265992640216057562636240552877579283084887084062089354163672672340085922439671982906"
    "459158264553163090137194048198327")  # 432 bits, p − 1 a product of 42-bit primes


def _budget_table_cases():
    import random
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    n = pool.integer
    # Over positive symbols, so that a finished run would go on to the
    # assumption pass, a walk over every node of its own.
    a, b = pool.symbol("a", "positive"), pool.symbol("b", "positive")
    wide = pool.add([n(i) * a * b * a + n(i) * b * a * b for i in range(10**6)])
    rng = random.Random(5)

    def bivariate():
        return pool.add([pool.add([n(rng.randrange(-2**30, 2**30)) * y ** j for j in range(9)]) * x ** i
                         for i in range(81)])

    p80, q80 = bivariate(), bivariate()
    residue = pow(3, 10**120 + 7, _DLOG_PRIME)
    cases = {
        "simplify": lambda: q.simplify(wide),
        "simplify_par": lambda: q.simplify_par(wide),
        "simplify_auto": lambda: q.simplify_auto(wide),
        "simplify_egraph": lambda: q.simplify_egraph(wide),
        "apart": lambda: q.apart(n(1) / pool.mul([x + i for i in range(800)]), x),
        "factor_univariate_mod_p": lambda: q.factor_univariate_mod_p([1] + [0] * 99998 + [1], 1000003),
        "real_roots": lambda: q.real_roots(x ** 65536 - 2, x),
        "resultant": lambda: q.resultant(p80, q80, x),
        "integrate degree 257": lambda: q.integrate(n(1) / (x ** 257 + x + 1), x),
        "integrate degree 60 squared": lambda: q.integrate((x ** 3 + 2) / (x ** 60 + x + 1) ** 2, x),
        "nt_discrete_log": lambda: q.nt_discrete_log(str(residue), "3", str(_DLOG_PRIME)),
    }
    return wide, cases


@pytest.fixture(scope="module")
def budget_table():
    return _budget_table_cases()


def _outcome(name, call, wide):
    """What stopped the call: a budget code, a refusal code, or the simplifier's
    result (unchanged input or partial work)."""
    if name.startswith("simplify"):
        return "unchanged" if call().value == wide else "partial"
    try:
        call()
    except q.QuorvaneError as e:
        return e.code
    return "finished"


_TABLE_NAMES = sorted([
    "simplify", "simplify_par", "simplify_auto", "simplify_egraph", "apart", "factor_univariate_mod_p", "real_roots", "resultant",
    "integrate degree 257", "integrate degree 60 squared", "nt_discrete_log"])


def _stop(name, wide, call, **limit):
    # The calling thread's CPU time: load on the machine cannot inflate it, and
    # the unbudgeted calls of the table run for well over ten seconds.
    q.push_budget(**limit)
    start = time.thread_time()
    try:
        outcome = _outcome(name, call, wide)
    finally:
        q.pop_budget()
    return outcome, time.thread_time() - start


@pytest.mark.parametrize("name", _TABLE_NAMES)
def test_budget_table_stops_at_the_wall_budget(budget_table, name):
    wide, cases = budget_table
    outcome, cpu = _stop(name, wide, cases[name], wall_ms=500)
    if name.startswith("simplify"):
        assert outcome in ("unchanged", "partial")
    elif name == "real_roots":
        assert outcome == "E-ROOT-003"  # refused by size before any long step
    elif name == "resultant":
        assert outcome == "E-POLY-011"  # its primes and points are past the work limit: refused before the first
    else:
        assert outcome == "E-BUDGET-001"
    # The simplifiers of the wide sum poll every walk, the assumption pass's
    # too (it ran whole after a stopped run: 1.2 s past the budget), and the
    # e-graph simplifier's passes after its engine.
    assert cpu < (1.0 if name.startswith("simplify") else 5)


@pytest.mark.parametrize("name", [n for n in _TABLE_NAMES if n != "real_roots"])
def test_budget_table_charges_steps_for_bounded_work(budget_table, name):
    wide, cases = budget_table
    outcome, cpu = _stop(name, wide, cases[name], max_steps=50)
    assert outcome in (("unchanged", "partial") if name.startswith("simplify") else ("E-BUDGET-002",))
    assert cpu < 30


@pytest.mark.parametrize("name", _TABLE_NAMES)
def test_budget_table_stops_at_once_when_cancelled(budget_table, name):
    q.request_cancel()
    start = time.thread_time()
    wide, cases = budget_table
    outcome = _outcome(name, cases[name], wide)
    cpu = time.thread_time() - start
    q.clear_cancel()
    assert outcome == ("unchanged" if name.startswith("simplify") else "E-BUDGET-003")
    assert cpu < 2


# Inputs far larger as trees than as DAGs, or long as lists. d is 60 nested
# squarings of x + 1: the pool holds a few dozen nodes, the tree 2^60 leaves
# (the first squarings flatten into one product of 2^17 equal factors).
def _squarings(pool, x):
    d = x + 1
    for _ in range(60):
        d = d * d
    return d


def test_shared_subexpressions_are_walked_once():
    # Each of these walked the tree (or ran the product rule quadratically over
    # equal factors) for minutes; they answer exactly now.
    pool = q.ExprPool()
    x, y, yp = pool.symbol("x"), pool.symbol("y"), pool.symbol("yp")
    d = _squarings(pool, x)
    big = 2**60
    assert q.diff(d, x).value == (x + 1) ** (big - 1) * big
    assert q.diff_forward(d, x).value == (x + 1) ** (big - 1) * big
    assert q.limit(d, x, pool.integer(0)).value == pool.integer(1)
    [solution] = q.dsolve(yp - d, x, y, [yp])
    c1 = solution["constants"][0]
    assert solution["y_of_x"] == (x + 1) ** (big + 1) * pool.rational(1, big + 1) + c1


_BIG_DECIMAL = "1" + "0" * 5000


def _long_calls():
    """name -> (call, what stops it): each runs for minutes without a budget,
    or is refused by its size before any work."""
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    d = _squarings(pool, x)
    # 10^5 distinct generators (copies of one are now dropped at once).
    copies = [x**k for k in range(1, 10**5 + 1)]
    nested = x
    for _ in range(10**5):
        nested = q.sin(nested)
    return {
        "solve": (lambda: q.solve(copies, [x]), "E-BUDGET-001"),
        "triangularize": (lambda: q.triangularize(copies, [x]), "E-BUDGET-001"),
        "radical": (lambda: q.radical(copies, [x]), "E-BUDGET-001"),
        "primary_decomposition": (lambda: q.primary_decomposition(copies, [x]), "E-BUDGET-001"),
        "series": (lambda: q.series(q.exp(q.exp(q.exp(x))), x, pool.integer(0), 300), "E-BUDGET-001"),
        # Input deeper than the depth limit is refused before any work.
        "multilimit": (lambda: q.multilimit(nested, x, y, pool.integer(0), pool.integer(0)), "E-DEPTH-001"),
        "asymptotic_expand": (lambda: q.asymptotic_expand(nested, x, 3), "E-DEPTH-001"),
        "nt_nextprime": (lambda: q.nt_nextprime(_BIG_DECIMAL, proved=False), "E-BUDGET-001"),
        "nt_nextprime proved": (lambda: q.nt_nextprime(_BIG_DECIMAL), "E-NT-006"),
        "coefficient_asymptotics": (lambda: q.coefficient_asymptotics(d, x, pool.symbol("n")), ValueError),
    }


_LONG_CALL_NAMES = ["solve", "triangularize", "radical", "primary_decomposition", "series", "multilimit",
                    "asymptotic_expand", "nt_nextprime", "nt_nextprime proved", "coefficient_asymptotics"]


@pytest.fixture(scope="module")
def long_calls():
    return _long_calls()


@pytest.mark.parametrize("name", _LONG_CALL_NAMES)
def test_long_calls_stop_soon_after_a_one_second_budget(long_calls, name):
    # The bound is the budget plus ten seconds of the calling thread's CPU time
    # (see test_wall_budget_stops_long_operations); a size refusal comes first.
    call, expected = long_calls[name]
    q.push_budget(wall_ms=1000)
    start = time.thread_time()
    if isinstance(expected, str):
        with pytest.raises(q.QuorvaneError) as info:
            call()
        assert info.value.code == expected
    else:
        with pytest.raises(expected):
            call()
    assert time.thread_time() - start < 11


@pytest.mark.parametrize("name, build", [
    ("limit", lambda q_, x: q_.limit(q_.sin(x) / x, x, x * 0)),
    ("series", lambda q_, x: q_.series(x + 1, x, x * 0, 3)),
])
def test_a_step_budget_spent_on_the_way_is_no_answer(name, build):
    # Under one step the simplifiers stop with what they have: limit answered
    # 1·1·1 and series 1 + x·1 + O(x^3) instead of the budget error.
    pool = q.ExprPool()
    x = pool.symbol("x")
    q.push_budget(max_steps=1)
    with pytest.raises(q.BudgetExceededError) as info:
        build(q, x)
    assert info.value.code == "E-BUDGET-002"
    q.pop_budget()
    assert build(q, x) is not None


_INTERRUPTED_WORK = _CTRL_C_RAISES + """
import random, resource, sys, quorvane as q
pool = q.ExprPool()
x, y, n = pool.symbol("x"), pool.symbol("y"), pool.integer
name = sys.argv[1]
if name == "integrate":
    call = lambda: q.integrate(n(1) / (x ** 257 + x + 1), x)
elif name == "series":
    call = lambda: q.series(q.exp(q.exp(q.exp(x))), x, n(0), 300)
elif name.startswith("simplify"):
    # Over positive symbols: a run stopped by the signal went on to the
    # assumption pass over every node, unpolled, for 1.4 s.
    a, b = pool.symbol("a", "positive"), pool.symbol("b", "positive")
    wide = pool.add([n(i) * a * b * a + n(i) * b * a * b for i in range(10**6)])
    call = lambda: getattr(q, name)(wide)
elif name == "inverse":
    symbols = q.Matrix([[pool.symbol(f"a{i}_{j}") for j in range(9)] for i in range(9)])
    call = lambda: symbols.inverse()
else:
    rng = random.Random(1)
    p = pool.add([n(rng.randrange(-2**60, 2**60)) * x ** i for i in range(3001)])
    call = lambda: q.real_roots(p, x)
print("ready", flush=True)
try:
    call()
    print("finished", flush=True)
except KeyboardInterrupt:
    used = resource.getrusage(resource.RUSAGE_SELF)
    print("interrupted", used.ru_utime + used.ru_stime, flush=True)
"""


# Each call runs for seconds; integrate, series, real_roots and simplify_par
# without the interpreter lock, simplify and inverse with it (they ask the
# interpreter for pending signals; the inverse of 9 x 9 symbols between the
# pieces of its products of minors, each of which alone took a second).
# The CPU time the child spends after the signal until the interrupt reaches
# Python is bounded; the interpreter's teardown after it (freeing a pool of
# millions of nodes) is not the engine's and is only waited for.
@pytest.mark.skipif(not os.path.exists("/proc/self/stat"), reason="needs /proc to see the child's CPU time")
@pytest.mark.parametrize("name, bound", [("integrate", 2), ("series", 2), ("real_roots", 2), ("simplify", 0.5),
                                         ("simplify_par", 0.5), ("inverse", 0.5)])
def test_ctrl_c_reaches_long_engines(name, bound):
    child = subprocess.Popen([sys.executable, "-c", _INTERRUPTED_WORK, name], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        start = _cpu_seconds(child.pid)
        while child.poll() is None and _cpu_seconds(child.pid) - start < 0.3:
            time.sleep(0.01)
        signalled = _cpu_seconds(child.pid)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=300)
    finally:
        if child.poll() is None:
            child.kill()
    word, at_interrupt = out.split()
    assert word == "interrupted" and child.returncode == 0
    assert float(at_interrupt) - signalled < bound


# Arguments of a billion items: a sized one is refused for its size before any
# item is read, with or without a budget; an unsized one (a generator) is read
# with the budget polled, so the budget stops it, and without one the size cap does.
@pytest.mark.parametrize("call", [
    lambda: q.Fps.from_rational(range(10**9), -2**63 - 1),
    lambda: q.Matrix(range(10**9)),
    lambda: q.Matrix([range(10**9)]),
    lambda: q.lat_lll_reduce_rows(range(10**9)),
], ids=["fps-from-rational", "matrix-rows", "matrix-row", "lll-rows"])
def test_sized_arguments_past_the_cap_are_refused_at_once(call):
    start = time.thread_time()
    with pytest.raises(q.ConversionError) as info:
        call()
    assert info.value.code == "E-POLY-011"
    assert time.thread_time() - start < 1


def test_unsized_arguments_are_read_under_the_budget():
    q.push_budget(wall_ms=500)
    start = time.thread_time()
    try:
        with pytest.raises(q.BudgetExceededError) as info:
            q.Fps.from_poly(i for i in range(10**9))
    finally:
        q.pop_budget()
    assert info.value.code == "E-BUDGET-001" and time.thread_time() - start < 5
    with pytest.raises(q.ConversionError) as info:
        q.Fps.from_poly(i for i in range(10**9))
    assert info.value.code == "E-POLY-011"


# Engines whose single steps grew long near the end of their work: one
# product of two large minors, one probable-prime test of a 16 600-bit
# candidate, one coefficient of a series of order 400, one step of a limit at
# a point of 60000 nested sines (each step walks the whole point). Each
# ran 0.3 to 3 s past a wall budget; now the clock is read within such steps.
# The bound is on the process's CPU time, which a loaded machine does not
# inflate: past the deadline it is at most the wall time taken (deep
# expressions are walked on helper threads of larger stacks, one at a time,
# so the calling thread's own time would miss them).
def _deadline_cases(name):
    pool = q.ExprPool()
    x = pool.symbol("x")
    if name == "det of 11 x 11 symbols":
        symbols = [[pool.symbol(f"a{i}_{j}") for j in range(11)] for i in range(11)]
        return lambda: q.Matrix(symbols).det()
    if name == "nt_nextprime near 10^5000":
        return lambda: q.nt_nextprime("1" + "0" * 5000, proved=False)
    if name == "series of order 400":
        return lambda: q.series(q.tan(q.sin(q.exp(x) - 1)), x, pool.integer(0), 400)
    # Sixty thousand levels: seconds of work since the limit's tidy asks each
    # level once (twenty thousand now end, refused, within the budget).
    point = pool.integer(1)
    for _ in range(60000):
        point = q.sin(point)
    return lambda: q.limit(q.sin(x) / x, x, point)


def _other_threads_cpu():
    """CPU seconds of each thread of this process but the calling one (none
    where /proc is missing)."""
    own, seconds = str(threading.get_native_id()), {}
    tasks = "/proc/self/task"
    for task in os.listdir(tasks) if os.path.isdir(tasks) else []:
        try:
            with open(f"{tasks}/{task}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        if task != own:
            seconds[task] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return seconds


@pytest.mark.parametrize("name", ["det of 11 x 11 symbols", "nt_nextprime near 10^5000", "series of order 400",
                                  "limit at 60000 nested sines"])
def test_long_steps_stop_near_the_deadline(name):
    call = _deadline_cases(name)
    q.push_budget(wall_ms=1000)
    # The call's work is this process's CPU time (its own threads included)
    # less what threads already running, such as a priced call an earlier
    # test stopped and left to end by itself, spent meanwhile.
    earlier = _other_threads_cpu()
    start = time.process_time()
    with pytest.raises(q.BudgetExceededError) as info:
        call()
    spent = time.process_time() - start
    assert info.value.code == "E-BUDGET-001"
    later = _other_threads_cpu()
    spent -= sum(later[t] - earlier[t] for t in earlier if t in later)
    assert spent < 1.3


def test_series_charges_its_coefficients_to_a_step_budget():
    # Each coefficient of each series operation is a step: the expansion of
    # order 400 ran 16 s to its end under max_steps=1000, a budget of one step
    # per 256 coefficients.
    pool = q.ExprPool()
    x = pool.symbol("x")
    q.push_budget(max_steps=1000)
    start = time.thread_time()
    with pytest.raises(q.BudgetExceededError) as info:
        q.series(q.tan(q.sin(q.exp(x) - 1)), x, pool.integer(0), 400)
    assert info.value.code == "E-BUDGET-002"
    assert time.thread_time() - start < 10
    q.pop_budget()
    q.push_budget(max_steps=1000)  # small expansions fit such a budget
    assert "17/315 * x^7" in str(q.series(q.tan(x), x, pool.integer(0), 8))


# Long library calls and our loops around them, each run in a child process
# with a hard CPU limit (a regression fails instead of hanging the suite).
# The child builds its input, then prints the outcome of the call and the
# process's CPU time spent in it. With no budget pushed each is refused at the
# default step limit (about four seconds of work; they ran 20 s to minutes);
# under a wall budget or a step limit the priced calls are refused before
# they start and the metered loops stop at their next step.
_LIBRARY_CALL = """
import resource, signal, sys, time, quorvane as q
signal.signal(signal.SIGINT, signal.default_int_handler)
resource.setrlimit(resource.RLIMIT_CPU, (90, 90))
name, limit = sys.argv[1], sys.argv[2]
pool = q.ExprPool()
x, y, z, w, v = (pool.symbol(s) for s in "xyzwv")
generators = lambda: [x ** 2 + i for i in range(10 ** 5)]
if name == "MultiPoly.gcd":
    # Two products of a cofactor of 1.2·10^6 terms: one FLINT call of a second.
    vs = [x, y, z, w, v]
    linear = q.MultiPoly.from_symbolic(x + y + z + w + v + 1, vs)
    s = linear
    for _ in range(39):
        s = s * linear
    a = s * q.MultiPoly.from_symbolic(x + y + 1, vs)
    b = s * q.MultiPoly.from_symbolic(x - 2 * y + 3, vs)
    call = lambda: a.gcd(b)
elif name == "MultiPoly.factor_z":
    # Three random factors in five variables, 870,000 terms: one FLINT call of three seconds.
    import random
    vs, rng = [pool.symbol(f"v{i}") for i in range(5)], random.Random(3)
    def factor():
        terms = []
        for _ in range(400):
            exponents = [0] * 5
            for _ in range(rng.randrange(0, 21)):
                exponents[rng.randrange(5)] += 1
            terms.append(pool.integer(rng.randrange(-128, 128)) * pool.mul([v ** e for v, e in zip(vs, exponents)]))
        return pool.add(terms)
    product = q.MultiPoly.from_symbolic(pool.mul([factor() for _ in range(3)]), vs)
    product.gcd(product)  # its FLINT form, built before the call
    call = lambda: product.factor_z()
elif name == "factor_univariate_mod_p":
    call = lambda: q.factor_univariate_mod_p([1] * 10 ** 5, 7)
elif name == "cad_project":
    polys = [x ** 2 + y * i for i in range(10 ** 5)]
    call = lambda: q.cad_project(polys, y)
elif name == "cad_lift":
    polys = generators()
    call = lambda: q.cad_lift(polys, x)
elif name == "GroebnerBasis.compute":
    polys = generators()
    call = lambda: q.GroebnerBasis.compute(polys, [x])
elif name in ("solve", "triangularize", "primary_decomposition", "radical"):
    polys, engine = generators(), getattr(q, name)
    call = lambda: engine(polys, [x])
elif name == "Matrix.rank":
    m = q.Matrix([[x + i + j for j in range(1000)] for i in range(1000)])
    call = lambda: m.rank()
if limit == "wall":
    q.push_budget(wall_ms=500)
elif limit == "steps":
    q.push_budget(max_steps=1000)
print("ready", flush=True)
start = time.process_time()
try:
    call()
    outcome = "answered"
except q.QuorvaneError as e:
    outcome = e.code
except KeyboardInterrupt:
    outcome = "interrupted"
print(outcome, time.process_time() - start, flush=True)
"""


def _library_call(name, limit, interrupt_after=None):
    """The outcome and the CPU seconds of the call in a child; with
    `interrupt_after`, Ctrl-C is sent once the call has used that much CPU,
    and the CPU seconds counted are those after the signal."""
    child = subprocess.Popen([sys.executable, "-c", _LIBRARY_CALL, name, limit], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        signalled = None
        if interrupt_after is not None:
            start = _cpu_seconds(child.pid)
            while child.poll() is None and _cpu_seconds(child.pid) - start < interrupt_after:
                time.sleep(0.01)
            signalled = _cpu_seconds(child.pid) - start
            child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=600)
    finally:
        if child.poll() is None:
            child.kill()
    assert child.returncode == 0  # an exit with a call left running on its own thread included
    outcome, cpu = out.split()
    return outcome, float(cpu) - (signalled or 0)


_UNBUDGETED_LIBRARY_CALLS = ["factor_univariate_mod_p", "cad_project", "cad_lift", "GroebnerBasis.compute", "solve",
                             "triangularize", "primary_decomposition", "radical", "Matrix.rank"]


@pytest.mark.skipif(not os.path.exists("/proc/self/stat"), reason="needs /proc to see the child's CPU time")
@pytest.mark.parametrize("name", _UNBUDGETED_LIBRARY_CALLS)
def test_long_library_calls_stop_at_the_default_step_limit(name):
    outcome, cpu = _library_call(name, "none")
    assert outcome == "E-BUDGET-002"
    assert cpu < 15


@pytest.mark.skipif(not os.path.exists("/proc/self/stat"), reason="needs /proc to see the child's CPU time")
@pytest.mark.parametrize("name, limit, code", [
    ("MultiPoly.gcd", "wall", "E-BUDGET-001"),
    ("MultiPoly.gcd", "steps", "E-BUDGET-002"),
    ("factor_univariate_mod_p", "steps", "E-BUDGET-002"),
    ("GroebnerBasis.compute", "wall", "E-BUDGET-001"),
    ("Matrix.rank", "wall", "E-BUDGET-001"),
    ("Matrix.rank", "steps", "E-BUDGET-002"),
])
def test_long_library_calls_stop_at_a_pushed_budget(name, limit, code):
    # The wall budget is half a second: the bound leaves half a second of CPU
    # past it, which the deadline can only pass sooner on a loaded machine.
    outcome, cpu = _library_call(name, limit)
    assert outcome == code
    assert cpu < 1.0


@pytest.mark.skipif(not os.path.exists("/proc/self/stat"), reason="needs /proc to see the child's CPU time")
@pytest.mark.parametrize("name", ["GroebnerBasis.compute", "Matrix.rank", "MultiPoly.factor_z", "MultiPoly.gcd"])
def test_ctrl_c_stops_long_library_loops(name):
    # The factoriser and the GCD are single FLINT calls of seconds: each runs on
    # a thread of its own, and the call returns at the signal while that
    # thread ends by itself.
    outcome, after_signal = _library_call(name, "none", interrupt_after=0.3)
    assert outcome == "interrupted"
    assert after_signal < 0.5
