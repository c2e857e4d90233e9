"""Fixtures shared by the Python tests: a fresh pool and its first symbols.

The suite leaves the checkout as it found it, and runs where the working
directory cannot be written: Hypothesis keeps its example database in memory
and its other files in a temporary folder removed at exit (by default both go
to <cwd>/.hypothesis), and no bytecode is written beside the test files, by
this interpreter or by the child interpreters tests start (scripts/test.sh
also keeps the interpreter from writing this file's own)."""
import atexit
import os
import shutil
import sys
import tempfile

import pytest
from hypothesis import configuration, settings
from hypothesis.database import InMemoryExampleDatabase

import quorvane as q

sys.dont_write_bytecode = True
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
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
