"""quorvane: exact computer algebra in a native module.

Everything public lives in the native module; this package only re-exports
it, in the module's own registration order, beside the small pure-Python
helpers the native code imports (``quorvane._context``).
"""
from . import quorvane as _native
from .quorvane import *  # noqa: F401,F403

__all__ = list(_native.__all__)
