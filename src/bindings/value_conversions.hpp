#pragma once
// Conversions shared by the calculus and evaluation bindings: binding values
// read exactly or as complex pairs, expression-like arguments, the depth
// guard, and the coded errors of differentiation and evaluation.
#include <gmpxx.h>

#include <optional>
#include <string>

#include "bindings/py.hpp"
#include "derivative/diff_error.hpp"
#include "eval/eval_error.hpp"
#include "eval/evaluate.hpp"
#include "kernel/pool.hpp"

namespace quorvane::py {

// An int (or anything with __index__) or a fractions.Fraction, exactly: ints
// travel as hex, so no size limit applies. Other objects are read through
// their `numerator` and `denominator` attributes. TypeError "exact bindings
// must be int or fractions.Fraction[, got {type}]" or ValueError "exact
// binding denominator must be non-zero" otherwise.
mpq_class extract_exact_binding(PyObject* value);

// A complex, or a tuple of exactly two float-convertible items; never raises.
std::optional<ComplexF64> parse_complex_binding(PyObject* value);

// An id of the pool object's pool: an Expr or a DerivedResult of that pool
// (another pool is PoolError), an int or Fraction exactly, a float as a
// 53-bit Float node, else the object's text read as a decimal integer
// (OverflowError "integer literal out of range or invalid: {}").
ExprId expr_like_in(PyObject* pool_object, PyObject* o);

// Raises a differentiation failure: DiffError, or DepthLimitError for the depth guard.
[[noreturn]] void raise_diff_error(const DiffError& e);

// The code that `evaluate` reports for a failure (E-EVAL-001..011). The depth
// guard is not an evaluation outcome: it is raised as DepthLimitError.
std::string eval_error_code(const EvalError& e);

// "module.name" of an object's type ("builtins.float"), or "<unknown>".
std::string py_type_name(PyObject* o);

}  // namespace quorvane::py
