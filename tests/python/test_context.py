"""quorvane.context: ambient domain, budgets and result simplification per thread."""
import threading

import pytest

import quorvane as q
from quorvane import _context


def test_domain_of_new_symbols(pool):
    real, integer = pool.symbol("n", "real"), pool.symbol("n", "integer")
    with q.context(domain=q.Domain.Integer):
        assert pool.symbol("n") == integer
        assert pool.symbol("n", "real") == real
        with q.context():  # no domain: the enclosing frame's stays
            assert pool.symbol("n") == integer
        with q.context(domain="positive"):
            assert pool.symbol("n") == pool.symbol("n", q.Domain.Positive)
        assert pool.symbol("n") == integer
    assert pool.symbol("n") == real
    assert _context.active_domain() is None


@pytest.mark.parametrize("refuse", [lambda pool: q.context(domain="Positiv"),
                                    lambda pool: pool.symbol("d", "Positiv")], ids=["context", "symbol"])
def test_an_unknown_domain_name_is_refused(pool, refuse):
    with pytest.raises(q.QuorvaneError, match="Positiv") as info:
        refuse(pool)
    assert info.value.code == "E-DOMAIN-001"
    assert pool.symbol("d") == pool.symbol("d", "real")  # no frame was left open


def test_frames_are_per_thread(pool):
    seen = []
    with q.context(domain="integer"):
        worker = threading.Thread(target=lambda: seen.append(pool.symbol("n")))
        worker.start()
        worker.join()
    assert seen == [pool.symbol("n", "real")]


def test_budget_frames(pool):
    with q.context(budget=q.Budget(max_steps=10, seed=7)):
        assert q.is_budget_active() and q.budget_seed() == 7
        with q.context(budget={"seed": 9}):
            assert q.budget_seed() == 9
        assert q.budget_seed() == 7
    assert not q.is_budget_active()
    with pytest.raises(KeyError):
        with q.context(budget=q.Budget()):
            raise KeyError("inside")
    assert not q.is_budget_active()


def test_refused_budget_opens_no_frame(pool, monkeypatch):
    calls = []
    monkeypatch.setattr(_context, "active_domain", lambda: calls.append(1))
    with pytest.raises(ValueError, match="wall_ms must be a finite, non-negative number of milliseconds"):
        with q.context(budget=q.Budget(wall_ms=-1)):
            pass
    with pytest.raises(TypeError):
        q.context(budget={"steps": 3})
    pool.symbol("n")
    assert calls == [] and not q.is_budget_active()  # the frame counter went back to zero


def test_simplify_flag_is_innermost():
    with q.context(simplify=True):
        assert _context.simplify_results()
        with q.context():
            assert not _context.simplify_results()
    assert not _context.simplify_results()
    assert _context.finish(5) == 5
