"""Per-thread context state read by the native module.

``ExprPool.symbol`` calls :func:`active_domain` while a context frame is
open, to learn the default domain of new symbols.
"""
import threading

_state = threading.local()


def _stack():
    stack = getattr(_state, "domains", None)
    if stack is None:
        stack = []
        _state.domains = stack
    return stack


def active_domain():
    """The domain set by the innermost open context of this thread, or None."""
    stack = _stack()
    return stack[-1] if stack else None
