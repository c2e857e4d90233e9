"""Module entry point, registration order and the exception classes."""
import pathlib
import subprocess
import sys

import pytest

import quorvane
from entry_points import expression_calls
from quorvane import quorvane as native

ORDER = (pathlib.Path(__file__).with_name("registration_order.txt").read_text().split())

EXCEPTIONS = ORDER[240:281]


def test_all_follows_the_registration_order():
    assert len(ORDER) == 293
    assert native.__all__ == [n for n in ORDER if n in native.__all__]
    assert quorvane.__all__ == native.__all__
    for name in native.__all__:
        # A derivation-producing function is wrapped so that context(simplify=True)
        # can post-process its result; everything else is the native object itself.
        exported = getattr(quorvane, name)
        if name in quorvane._DERIVATION_FUNCTIONS:
            assert exported.__wrapped__ is getattr(native, name)
            assert exported.__name__ == name and exported.__doc__ == getattr(native, name).__doc__
        else:
            assert exported is getattr(native, name)


def test_exception_names_bases_and_order():
    built = [n for n in native.__all__ if n in EXCEPTIONS]
    assert built == EXCEPTIONS
    for name in EXCEPTIONS:
        cls = getattr(quorvane, name)
        assert cls.__name__ == "Py" + name
        assert cls.__module__ == "quorvane"
        assert cls.__doc__ is None
        assert issubclass(cls, ValueError)
        if name != "QuorvaneError":
            assert issubclass(cls, quorvane.QuorvaneError)
    assert issubclass(quorvane.EigenError, quorvane.MatrixError)
    assert issubclass(quorvane.LinearAlgebraError, quorvane.MatrixError)
    assert not issubclass(quorvane.EigenError, quorvane.LinearAlgebraError)
    assert quorvane.QuorvaneError.__bases__ == (ValueError,)


@pytest.mark.parametrize("name", ["DaeError", "JitError", "CudaError", "ParseError"])
def test_unraised_classes_can_still_be_caught(name):
    cls = getattr(quorvane, name)
    with pytest.raises(quorvane.QuorvaneError):
        raise cls("x")


def test_text_signatures_come_from_the_registration_list():
    import inspect
    assert str(inspect.signature(quorvane.push_budget)) == "(wall_ms=None, max_steps=None, seed=None)"
    assert quorvane.push_budget.__module__ == "quorvane"
    with pytest.raises(TypeError):
        quorvane.is_budget_active(1)


def test_reimport_returns_the_same_module():
    import importlib
    again = importlib.import_module("quorvane.quorvane")
    assert again is native
    assert again.DiffError is quorvane.DiffError


def test_second_interpreter_is_refused():
    code = (
        "import quorvane, _xxsubinterpreters as si\n"
        "sid = si.create()\n"
        "try:\n"
        "    si.run_string(sid, 'import quorvane')\n"
        "except Exception as e:\n"
        "    print('refused', 'sub-interpreters' in str(e))\n"
        "import quorvane.quorvane as q; print('main ok', q.version())\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                         env={**__import__("os").environ})
    assert out.returncode == 0, out.stderr
    assert "refused True" in out.stdout
    assert "main ok 0.1.0" in out.stdout


# The few functions that keep their own ValueError text for mixed pools.
OWN_POOL_MESSAGES = {
    "And": "expressions must belong to the same ExprPool",
    "Or": "expressions must belong to the same ExprPool",
    "Forall": "expressions must belong to the same ExprPool",
    "Exists": "expressions must belong to the same ExprPool",
    "cad_project": "cad_project expects all Expr in the same ExprPool",
    "cad_lift": "cad_lift expects all Expr in the same ExprPool",
    "routh_hurwitz": "routh_hurwitz expects poly and var in the same ExprPool",
}


def self_holding_list(z):
    items = [z]
    items.append(items)
    return items


# Where a foreign expression may hide in an argument.
FOREIGN_SHAPES = [lambda z: z, lambda z: [z], lambda z: (1, [z]), lambda z: {z: 1}, lambda z: {"k": [z]},
                  self_holding_list]


def test_every_entry_point_refuses_an_expression_of_another_pool():
    """Each parameter of every native function and method gets an Expr of
    another pool (bare or inside containers) while the others, and the
    receiver, hold Exprs of one pool: the call must refuse before any work."""
    import inspect

    pool = quorvane.ExprPool()
    x = pool.symbol("x")
    z = quorvane.ExprPool().symbol("x")
    entry_points = [(name, getattr(native, name), None) for name in native.__all__]
    for receiver in (x, pool, quorvane.Matrix([[x, 1], [0, x]])):
        entry_points += [(f"{type(receiver).__name__}.{name}", getattr(receiver, name), receiver)
                         for name in dir(receiver) if not name.startswith("_")]
    wrong, walked = [], 0
    for name, f, receiver in entry_points:
        bound = receiver is not None
        # Static methods have no receiver whose pool could meet the argument's.
        if not inspect.isbuiltin(f) or (bound and getattr(f, "__self__", None) is not receiver):
            continue
        try:
            params = list(inspect.signature(f).parameters.values())
        except (TypeError, ValueError):
            continue
        if len(params) < (1 if bound else 2):
            continue  # nothing of the home pool to mix with
        for p in params:
            for shape in FOREIGN_SHAPES:
                args = {q.name: x for q in params}
                args[p.name] = shape(z)
                positional = [args[q.name] for q in params if q.kind == q.POSITIONAL_OR_KEYWORD]
                keywords = {q.name: args[q.name] for q in params if q.kind == q.KEYWORD_ONLY}
                walked += 1
                try:
                    f(*positional, **keywords)
                    wrong.append((name, p.name, "accepted"))
                except quorvane.PoolError as e:
                    if name in OWN_POOL_MESSAGES:
                        wrong.append((name, p.name, repr(e)))
                except ValueError as e:
                    if str(e) != OWN_POOL_MESSAGES.get(name):
                        wrong.append((name, p.name, repr(e)))
                except Exception as e:  # noqa: BLE001 - any other outcome is the fault
                    wrong.append((name, p.name, repr(e)))
    assert walked > 1000, walked
    assert wrong == []


# ---------------------------------------------------------------- depth-10^5 input at every entry point

def _deep_inputs():
    pool = quorvane.ExprPool()
    x, y, t = pool.symbol("x"), pool.symbol("y"), pool.symbol("t")
    functions = x
    for _ in range(10**5):
        functions = quorvane.sin(functions)
    fractions = x
    for _ in range(10**5):
        fractions = (fractions + 1) ** -1
    return pool, x, y, t, {"sin(sin(...))": functions, "1/(1 + 1/(1 + ...))": fractions}


def _deep_calls():
    pool, x, y, t, deep = _deep_inputs()
    return deep, expression_calls(pool, x, y, t)


def test_every_entry_point_answers_or_refuses_deep_input_with_a_code():
    # A walk over 10^5 levels that overflows, or runs out of stack segments,
    # must come back as the depth error (or any other coded refusal), never as
    # a plain RuntimeError or SystemError.
    deep, calls = _deep_calls()
    assert len(calls) > 120
    uncoded = []
    for shape, d in deep.items():
        for name, fn, arguments in calls:
            try:
                fn(*arguments(d))
            except quorvane.QuorvaneError as e:
                if not str(getattr(e, "code", "")).startswith("E-"):
                    uncoded.append((shape, name, repr(e)[:120]))
            except Exception as e:  # noqa: BLE001 - every other exception is the fault
                uncoded.append((shape, name, repr(e)[:120]))
    assert uncoded == []
