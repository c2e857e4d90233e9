"""Hostile arguments for every registered callable: no crash, no C++ text.

Each callable of quorvane.__all__ (functions, constructors, methods of the
classes) is called with argument lists drawn from a fixed set of hostile values:
wrong types, huge reported lengths, NUL paths, deep and shared expressions.
Every call runs under a short wall budget. Whatever it raises must be an
ordinary Python error with a sentence of its own: a RuntimeError is an internal
error and fails the test, as does any text of the C++ runtime. The memory peak
of the whole run must stay within 2 GiB of where it started.
"""
import inspect
import random
import resource
import zlib

import pytest

import quorvane as q

_CXX_TEXTS = ("std::", "vector::", "basic_string", "bad_alloc", "length_error", "_M_", "terminate", "what()")
_SKIP = {"push_budget", "pop_budget", "request_cancel", "clear_cancel", "_note_context_push", "_note_context_pop"}


class HugeLength:
    """A sequence whose reported length is far beyond what it holds."""

    def __len__(self):
        return 2**62

    def __iter__(self):
        return iter(())

    def __getitem__(self, i):
        raise IndexError(i)


def _hostile_values(pool):
    x = pool.symbol("x")
    shared = x
    for _ in range(60):
        shared = shared * (shared + 1)
    squares = x
    for _ in range(60):
        squares = squares * squares
    deep = x
    for i in range(3000):
        deep = q.sin(deep) if i % 2 else deep + 1
    return [None, 0, -1, 2**64, 1.5, float("nan"), "a\x00b.qp", "", b"\x00", [], [x, 2**70], HugeLength(),
            {x: 2}, {"x": object()}, object(), x, shared, squares, deep, pool.rational(1, 3), q.ArbBall(0.5)]


def _callables():
    for name in q.__all__:
        if name in _SKIP:
            continue
        obj = getattr(q, name)
        if inspect.isclass(obj):
            if issubclass(obj, BaseException):
                continue
            yield name, obj
            for attr, member in vars(obj).items():
                if not attr.startswith("_") and callable(member):
                    yield f"{name}.{attr}", member
        elif callable(obj):
            yield name, obj


def _check(name, error):
    text = str(error)
    assert not isinstance(error, (RuntimeError, SystemError)), f"{name}: {type(error).__name__}: {text[:300]}"
    assert not any(t in text for t in _CXX_TEXTS), f"{name}: {text[:300]}"


def _argument_lists(name, values, x):
    rng = random.Random(zlib.crc32(name.encode()))
    lists = [()] + [(v,) for v in values] + [(v, x) for v in values] + [(x, v) for v in values]
    lists += [tuple(rng.choice(values) for _ in range(k)) for k in (2, 3) for _ in range(8)]
    return lists


def test_hostile_arguments_to_every_callable(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # a path argument that is accepted writes here
    peak_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB
    pool = q.ExprPool()
    values = _hostile_values(pool)
    x = values[15]
    receivers = {"ExprPool": pool, "Expr": x, "ArbBall": values[-1]}
    for name, fn in _callables():
        owner = name.split(".")[0]
        self_args = [receivers[owner]] if "." in name and owner in receivers else []
        for args in _argument_lists(name, values, x):
            q.push_budget(wall_ms=50)
            try:
                fn(*self_args, *args)
            except (KeyboardInterrupt, pytest.fail.Exception):
                raise
            except BaseException as e:  # noqa: BLE001 - every error is inspected
                _check(name, e)
            finally:
                q.pop_budget()
                q.clear_cancel()
    # A shared expression spread into its tree would pass this by gigabytes,
    # even where the budget or a MemoryError ends the call in the end.
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak_before < 2 << 20
