"""How soon the long polynomial operations stop under a 0.5 s wall budget, and that a cancel set
before the call stops them before they start. The inputs are the budget table of
tests/python/test_budget.py (each runs for seconds without a budget).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/poly_budget.py
"""
import importlib.util
import pathlib
import time

import quorvane as q

WALL_MS = 500


def cases():
    path = pathlib.Path(__file__).resolve().parent.parent / "tests" / "python" / "test_budget.py"
    found = importlib.util.spec_from_file_location("budget_table", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module._poly_budget_cases()


def stop(call, cancel):
    if cancel:
        q.request_cancel()
    else:
        q.push_budget(wall_ms=WALL_MS)
    start = time.monotonic()
    try:
        call()
        outcome = "finished"
    except q.QuorvaneError as e:
        outcome = e.code
    finally:
        elapsed = time.monotonic() - start
        q.clear_cancel()
        while q.is_budget_active():
            q.pop_budget()
    return elapsed, outcome


def main():
    print(f"{'operation':26} {'stop at 0.5 s budget':>22} {'x budget':>9} {'cancel set before':>26}")
    for name, call in cases().items():
        wall, code = stop(call, cancel=False)
        before, cancel_code = stop(call, cancel=True)
        print(f"{name:26} {wall:14.3f} s {code:>6} {wall * 1000 / WALL_MS:9.2f} {before * 1e6:12.1f} us {cancel_code}",
              flush=True)


if __name__ == "__main__":
    main()
