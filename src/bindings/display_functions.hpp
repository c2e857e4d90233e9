#pragma once
// Unicode, LaTeX and DOT renderings of an expression for Python, each after
// the depth check (DepthLimitError above 2048 levels).
#include "bindings/py.hpp"

namespace quorvane::py {

// The Expr methods display_unicode() and display_latex().
PyObject* expr_display_unicode(PyObject* self);
PyObject* expr_display_latex(PyObject* self);

}  // namespace quorvane::py
