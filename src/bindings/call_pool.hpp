#pragma once
// One pool per call. The ids of an Expr mean something only in its own pool,
// so every object of a pool among a call's arguments (also inside lists,
// tuples and dicts, at any depth) and a method's receiver must belong to one
// ExprPool. The argument parser checks this once for every entry point, before
// any argument is converted.
#include <span>
#include <string_view>

#include "bindings/py.hpp"

namespace quorvane::py {

// The ExprPool object `o` belongs to: an Expr's or a DerivedResult's pool, the
// pool of a value object made with one, or an ExprPool itself; NULL otherwise.
PyObject* pool_object_of(PyObject* o);

// Notes a class whose objects are ValueObjects that may hold a pool.
void note_pooled_value_type(PyObject* type);

// Raises the mixing error of `function` unless `pool` (may be NULL) and every
// object of a pool in `objects` belong to one pool. NULL entries are skipped.
void require_one_pool(PyObject* pool, std::span<PyObject* const> objects, std::string_view function);

}  // namespace quorvane::py
