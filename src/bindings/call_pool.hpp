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

// The one pool of `pool` (may be NULL) and every object of a pool in
// `objects`, or NULL when there is none; the mixing error of `function` when
// two pools meet. NULL entries are skipped.
PyObject* one_pool_of(PyObject* pool, std::span<PyObject* const> objects, std::string_view function);

// The error for a call of `function` that combines two pools: PoolError, or
// the ValueError text that a few functions have always raised.
[[noreturn]] void raise_pool_mixing_in(std::string_view function);

}  // namespace quorvane::py
