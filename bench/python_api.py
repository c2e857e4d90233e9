"""Cost of the Python expression surface, beside SymPy and SymEngine when installed.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/python_api.py
Prints microseconds per operation and the peer's time divided by ours (above 1: we are faster).
"""
import importlib
import timeit

import quorvane as q

SUM_TERMS = 100_000
CHAIN_TERMS = 2_000


def ours():
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    terms = [pool.symbol(f"t{i}") for i in range(SUM_TERMS)]

    def chain():
        acc = x
        for t in terms[:CHAIN_TERMS]:
            acc = acc + t
        return acc

    return {
        "x + y": lambda: x + y,
        "x * 3": lambda: x * 3,
        'symbol("a")': lambda: pool.symbol("a"),
        "integer(n)": lambda: pool.integer(123456789),
        "integer(2**200)": lambda: pool.integer(2**200),
        f"sum of {SUM_TERMS} terms (one call)": lambda: pool.add(terms),
        f"x + t1 + ... (chain of {CHAIN_TERMS})": chain,
    }


def peer(module):
    sym = module.Symbol
    x, y = sym("x"), sym("y")
    terms = [sym(f"t{i}") for i in range(SUM_TERMS)]

    def chain():
        acc = x
        for t in terms[:CHAIN_TERMS]:
            acc = acc + t
        return acc

    return {
        "x + y": lambda: x + y,
        "x * 3": lambda: x * 3,
        'symbol("a")': lambda: sym("a"),
        "integer(n)": lambda: module.Integer(123456789),
        "integer(2**200)": lambda: module.Integer(2**200),
        f"sum of {SUM_TERMS} terms (one call)": lambda: module.Add(*terms),
        f"x + t1 + ... (chain of {CHAIN_TERMS})": chain,
    }


def per_call_us(fn):
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=3, number=number))
    return best / number * 1e6


def main():
    cases = ours()
    peers = {}
    for name in ("sympy", "symengine"):
        try:
            peers[name] = peer(importlib.import_module(name))
        except ImportError:
            print(f"({name} not installed)")
    header = f"{'operation':40} {'quorvane us':>12}" + "".join(f" {n + ' us':>13} {'ratio':>7}" for n in peers)
    print(header)
    for op, fn in cases.items():
        mine = per_call_us(fn)
        row = f"{op:40} {mine:12.3f}"
        for name, table in peers.items():
            theirs = per_call_us(table[op])
            row += f" {theirs:13.3f} {theirs / mine:7.2f}"
        print(row, flush=True)


if __name__ == "__main__":
    main()
