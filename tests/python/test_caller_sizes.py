"""Sizes that come from the caller (a start index, a count of values, a list's
length) are compared with a cap before memory is taken for them: an
allocation GMP cannot make aborts the process. Each call runs in a child
under a 4 GiB address-space limit and must end cleanly, with an answer or a
coded refusal (the budget error where a budget stops it)."""
import subprocess
import sys

import pytest

_CHILD = r"""
import resource, time
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
import quorvane as q
pool = q.ExprPool()
n = pool.symbol("n")
if {wall_ms}:
    q.push_budget(wall_ms={wall_ms})
start = time.thread_time()
try:
    r = {call}
    out = "answer"
except q.QuorvaneError as e:
    out = e.code
print(out, time.thread_time() - start)
"""

_REC = "[[-2, -4], [2, 1]], n, terms=[1]"

CASES = [
    # The fit ran the recurrence forward from the start, one term kept per index.
    ("far_start", f"q.asymptotics_from_recurrence({_REC}, start=-10**18).connection_constant", 0, "answer"),
    ("start_at_the_top", f"q.asymptotics_from_recurrence({_REC}, start=2**63 - 1).connection_constant", 0, "answer"),
    # A lattice of 20000 rows of 20001 entries.
    ("many_constants", "q.guess_relation(list(range(20000)))", 0, "E-LAT-004"),
    ("many_rows", "q.lat_lll_reduce_rows([[1] * 1100] * 1100)", 0, "E-LAT-004"),
    # Few entries, but Gram–Schmidt data growing with the square of the rows:
    # GMP aborted the process at 10^4 rows, 10^5 rows raised MemoryError.
    ("many_short_rows", "q.lat_lll_reduce_rows([[i, 1] for i in range(10**4)])", 0, "E-LAT-004"),
    ("very_many_short_rows", "q.lat_lll_reduce_rows([[i, 1] for i in range(10**5)])", 1000, "E-LAT-004"),
    # Built without a poll, the Gram data of 1000 values took 45 s under a 1 s budget.
    ("relation_under_a_budget", "q.guess_relation([str(i) + '.5' for i in range(1000)])", 1000, "E-BUDGET-001"),
    # x^k summed to 10^5 with the coefficient of x^(10^5 - 1) raised to 10^5: the
    # shift to its centre, x -> x - 1, which the test for a shifted cyclotomic
    # polynomial made, takes 10^5 coefficients of 10^5 bits, and GMP aborted.
    ("centring_a_long_polynomial",
     "q.UniPoly.from_coefficients([1] * 99999 + [10**5, 1], pool.symbol('x')).factor_z()", 0, "E-BUDGET-002"),
]


@pytest.mark.parametrize("call, wall_ms, want", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_caller_size_is_answered_or_refused_within_memory(call, wall_ms, want):
    run = subprocess.run([sys.executable, "-c", _CHILD.format(call=call, wall_ms=wall_ms)], capture_output=True,
                         text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    out, cpu = run.stdout.split()
    assert out == want
    # A budgeted call stops within a few polls of its deadline, in CPU time.
    assert not wall_ms or float(cpu) < 10 * wall_ms / 1000
