#pragma once
// The arithmetic of `Expr`: operand coercion and the number slots. Nothing
// simplifies; sums and products go through the canonical constructors.
#include <optional>

#include "bindings/py.hpp"
#include "kernel/pool.hpp"

namespace quorvane::py {

// The other operand as an id of `pool_object`'s pool, in this order: an Expr
// of that pool (another pool is PoolError); an int of any size or anything
// with __index__, exactly; a fractions.Fraction, exactly; anything the float
// conversion accepts, as a 53-bit Float node; otherwise nullopt.
std::optional<ExprId> coerce_arith_operand(PyObject* pool_object, PyObject* o);

PyObject* expr_add(PyObject* left, PyObject* right);
PyObject* expr_subtract(PyObject* left, PyObject* right);
PyObject* expr_multiply(PyObject* left, PyObject* right);
PyObject* expr_true_divide(PyObject* left, PyObject* right);
PyObject* expr_power(PyObject* base, PyObject* exponent, PyObject* modulus);
PyObject* expr_negative(PyObject* self);
PyObject* expr_absolute(PyObject* self);

}  // namespace quorvane::py
