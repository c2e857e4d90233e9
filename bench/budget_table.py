"""How soon the long operations of the budget table stop: under a 0.5 s wall budget, under a
step budget of 50, and with a cancel set before the call. The inputs are the budget table of
tests/python/test_budget.py (each runs for seconds to minutes without a budget).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/budget_table.py
"""
import importlib.util
import pathlib
import time

import quorvane as q

WALL_MS = 500
STEPS = 50


def table():
    path = pathlib.Path(__file__).resolve().parent.parent / "tests" / "python" / "test_budget.py"
    found = importlib.util.spec_from_file_location("budget_table", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module._budget_table_cases()


def stop(call, **limit):
    cancel = limit.pop("cancel", False)
    if cancel:
        q.request_cancel()
    else:
        q.push_budget(**limit)
    start = time.monotonic()
    try:
        call()
        outcome = "returned"
    except q.QuorvaneError as e:
        outcome = e.code
    finally:
        elapsed = time.monotonic() - start
        q.clear_cancel()
        while q.is_budget_active():
            q.pop_budget()
    return elapsed, outcome


def main():
    _, cases = table()
    print(f"{'operation':30} {'0.5 s wall budget':>28} {'50 steps':>24} {'cancel set before':>26}")
    for name, call in cases.items():
        cells = [stop(call, wall_ms=WALL_MS), stop(call, max_steps=STEPS), stop(call, cancel=True)]
        print(f"{name:30}" + "".join(f" {t:10.3f} s {code:>12}" for t, code in cells), flush=True)


if __name__ == "__main__":
    main()
