#pragma once
// The Series class: a truncated expansion held as one expression of a pool,
// remainder term included.
#include "bindings/py.hpp"
#include "kernel/pool.hpp"

namespace quorvane::py {

PyObject* series_type();  // borrowed; created on first use
Ref new_series(PyObject* pool_object, ExprId id);

}  // namespace quorvane::py
