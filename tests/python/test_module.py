"""Module entry point, registration order and the exception classes."""
import pathlib
import subprocess
import sys

import pytest

import quorvane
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
