"""Ambient settings of a block of Python code: ``quorvane.context(...)``.

A context frame may set the default domain of new symbols, a work budget for
the engines called inside it, and whether derivation results are simplified
before they are returned. Frames nest per thread; the innermost frame that
sets a value decides it.

The native module reads this module back: ``ExprPool.symbol`` calls
:func:`active_domain` while any frame is open (the module keeps a process-wide
count through ``_note_context_push``/``_note_context_pop``).
"""
from __future__ import annotations

import dataclasses
import functools
import threading
from typing import Any, Optional

_state = threading.local()


@dataclasses.dataclass(frozen=True)
class Budget:
    """Limits of one budget frame: wall-clock milliseconds, engine steps, and a seed."""

    wall_ms: Optional[float] = None
    max_steps: Optional[int] = None
    seed: Optional[int] = None


@dataclasses.dataclass(frozen=True)
class _Frame:
    domain: Any
    simplify: bool
    budget: bool


def _frames() -> list:
    frames = getattr(_state, "frames", None)
    if frames is None:
        frames = []
        _state.frames = frames
    return frames


def active_domain():
    """The domain set by the innermost open context of this thread, or None."""
    for frame in reversed(_frames()):
        if frame.domain is not None:
            return frame.domain
    return None


def simplify_results() -> bool:
    """Whether the innermost open context of this thread asks for simplified results."""
    frames = _frames()
    return bool(frames) and frames[-1].simplify


def _native():
    from . import quorvane as native
    return native


def _budget_fields(budget) -> dict:
    if isinstance(budget, dict):
        unknown = set(budget) - {"wall_ms", "max_steps", "seed"}
        if unknown:
            raise TypeError(f"unknown budget field(s): {', '.join(sorted(unknown))}")
        return dict(budget)
    if isinstance(budget, Budget):
        return dataclasses.asdict(budget)
    raise TypeError("budget must be a quorvane.Budget or a dict with wall_ms, max_steps and seed")


def _checked_domain(domain):
    """``domain`` once the parser of ``ExprPool.symbol`` has accepted it: a
    misspelt name is refused here, as ``symbol`` refuses it, rather than
    leaving the block's symbols Real without a word."""
    if domain is not None:
        _native().ExprPool().symbol("x", domain)
    return domain


class context:
    """Open a context frame for a ``with`` block on this thread.

    ``domain``: default domain of symbols built without one (a ``Domain`` or
    its name); ``None`` keeps the enclosing frame's. ``budget``: a ``Budget``
    (or a dict of its fields) pushed for the block and popped after it.
    ``simplify``: derivation results returned inside the block are passed
    through ``_derived_result_context_simplify``.
    """

    def __init__(self, *, domain=None, budget=None, simplify: bool = False):
        self._domain = _checked_domain(domain)
        self._budget = None if budget is None else _budget_fields(budget)
        self._simplify = bool(simplify)

    def __enter__(self):
        native = _native()
        if self._budget is not None:
            native.push_budget(**self._budget)
        native._note_context_push()
        _frames().append(_Frame(self._domain, self._simplify, self._budget is not None))
        return self

    def __exit__(self, exc_type, exc, tb):
        native = _native()
        frame = _frames().pop()
        native._note_context_pop()
        if frame.budget:
            native.pop_budget()
        return False


def finish(result):
    """A derivation result as the innermost context wants it returned."""
    native = _native()
    if simplify_results() and isinstance(result, native.DerivedResult):
        return native._derived_result_context_simplify(result)
    return result


def with_context_result(fn):
    """Wraps a derivation-producing function so its result passes through :func:`finish`."""
    @functools.wraps(fn)
    def wrapper(*args, **kwargs):
        return finish(fn(*args, **kwargs))
    # functools.wraps leaves the native text signature behind; help() and tools read it from here.
    wrapper.__text_signature__ = getattr(fn, "__text_signature__", None)
    return wrapper
