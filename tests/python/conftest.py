"""Fixtures shared by the Python tests: a fresh pool and its first symbols."""
import pytest

import quorvane as q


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
