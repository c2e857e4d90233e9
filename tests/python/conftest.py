"""Fixtures shared by the Python tests: a fresh pool and its first symbols.

The suite leaves the checkout as it found it, and runs where the working
directory cannot be written: Hypothesis keeps its example database in memory
and its other files in a temporary folder removed at exit (by default both go
to <cwd>/.hypothesis), and no bytecode is written, by this interpreter from
here on (the modules it imports next, the built package's among them) or by
the child interpreters tests start. This file's own bytecode, which pytest
writes before running it, has nowhere to go: a file named __pycache__ stands
where its folder would be."""
import os
import sys

sys.dont_write_bytecode = True
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"

import atexit  # noqa: E402
import shutil  # noqa: E402
import tempfile  # noqa: E402

import pytest  # noqa: E402
from hypothesis import configuration, settings  # noqa: E402
from hypothesis.database import InMemoryExampleDatabase  # noqa: E402

import quorvane as q  # noqa: E402

_HYPOTHESIS_HOME = tempfile.mkdtemp(prefix="quorvane-hypothesis-")
atexit.register(shutil.rmtree, _HYPOTHESIS_HOME, ignore_errors=True)
configuration.set_hypothesis_home_dir(_HYPOTHESIS_HOME)
settings.register_profile("quorvane", database=InMemoryExampleDatabase())
settings.load_profile("quorvane")


@pytest.fixture
def pool():
    return q.ExprPool()


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")


@pytest.fixture
def z(pool):
    return pool.symbol("z")
