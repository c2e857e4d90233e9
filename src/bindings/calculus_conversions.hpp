#pragma once
// Small conversions between core values and Python objects shared by the
// calculus functions and the classes that hand back calculus results. No
// state, no lock of their own; called with the interpreter lock held.
#include "bindings/py.hpp"
#include "kernel/pool.hpp"

namespace quorvane::py {

// A new tuple of two new Expr objects, in the given order.
PyObject* expr_pair_to_pytuple(PyObject* first_pool, ExprId first, PyObject* second_pool, ExprId second);

}  // namespace quorvane::py
