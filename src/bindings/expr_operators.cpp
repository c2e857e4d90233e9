/*
 * Implements Python arithmetic on expressions by building new nodes in the pool of an Expr
 * operand. The four basic binary operators hand a small builder function to a shared dispatcher,
 * which coerces the other operand into that pool and wraps the resulting id; power follows the
 * same path on its own. Subtraction, division and negation are expressed through sums, products,
 * powers and the constant -1. An operand that cannot be coerced gives NotImplemented, while mixing
 * pools raises an error.
 */
#include "bindings/expr_operators.hpp"

#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/py_numbers.hpp"

namespace quorvane::py {

namespace {

// The significand width of a C double, the type in which float operands arrive.
constexpr uint32_t kOperandFloatPrecision = 53;

using BinaryOp = ExprId (*)(ExprPool&, ExprId, ExprId);

// Tries the left operand as the Expr side, then the right one; a, b keep source order.
PyObject* binary(PyObject* left, PyObject* right, BinaryOp op) {
  // Python calls the same slot for both operand orders. For 2 - x the left side is no Expr, so the
  // second branch coerces 2 into x's pool and calls the builder with 2 first, which keeps the
  // result from becoming x - 2.
  return slot([&]() -> PyObject* {
    if (is_expr(left)) {
      PyObject* pool_object = as_expr(left)->pool;
      if (auto b = coerce_arith_operand(pool_object, right))
        return new_expr(pool_object, op(kernel_pool(pool_object), expr_id_of(left), *b)).release();
    }
    if (is_expr(right)) {
      PyObject* pool_object = as_expr(right)->pool;
      if (auto a = coerce_arith_operand(pool_object, left))
        return new_expr(pool_object, op(kernel_pool(pool_object), *a, expr_id_of(right))).release();
    }
    return Py_NewRef(Py_NotImplemented);
  });
}

ExprId sum(ExprPool& pool, ExprId a, ExprId b) { return pool.add({a, b}); }
ExprId product(ExprPool& pool, ExprId a, ExprId b) { return pool.mul({a, b}); }

// Builds a + (-1)*b, so x - y becomes the sum of x and the product of -1 and y.
ExprId difference(ExprPool& pool, ExprId a, ExprId b) {
  const ExprId minus_one = pool.integer_i64(-1);
  const ExprId negated = pool.mul({minus_one, b});
  return pool.add({a, negated});
}

ExprId quotient(ExprPool& pool, ExprId a, ExprId b) {
  // Tested before anything is built, so a refused division adds no reciprocal to the pool.
  if (is_zero_literal(pool, b)) raise(PyExc_ZeroDivisionError, "division by zero");
  const ExprId minus_one = pool.integer_i64(-1);
  const ExprId reciprocal = pool.pow(b, minus_one);
  return pool.mul({a, reciprocal});
}

}  // namespace

// The order of the tests keeps exact numbers exact. PyFloat_AsDouble would accept integers and
// fractions too, but would round them: 2**53 + 1 would turn into 2**53. Only what is left after
// the exact types is tried as a float.
std::optional<ExprId> coerce_arith_operand(PyObject* pool_object, PyObject* o) {
  ExprPool& pool = kernel_pool(pool_object);
  if (is_expr(o)) {
    require_same_pool(pool_object, as_expr(o)->pool);
    return expr_id_of(o);
  }
  if (PyLong_Check(o) || PyIndex_Check(o)) {
    Ref index = Ref::check(PyNumber_Index(o));
    return pool.integer(BigInt(mpz_from_pylong(index.get())));
  }
  if (is_fraction(o)) return pool.from_rational_owned(mpq_from_fraction(o));
  const double v = PyFloat_AsDouble(o);
  // -1.0 is both a valid value and the error marker, so the pending error decides. TypeError means
  // the object is no number and is cleared to let the operator decline; other errors, such as an
  // overflow, reach the user.
  if (v == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_set();
    PyErr_Clear();
    return std::nullopt;
  }
  return pool.float_(kOperandFloatPrecision, v);
}

PyObject* expr_add(PyObject* l, PyObject* r) { return binary(l, r, sum); }
PyObject* expr_subtract(PyObject* l, PyObject* r) { return binary(l, r, difference); }
PyObject* expr_multiply(PyObject* l, PyObject* r) { return binary(l, r, product); }
PyObject* expr_true_divide(PyObject* l, PyObject* r) { return binary(l, r, quotient); }

// `Expr ** exponent`, or `number ** Expr` (the reflected form, the number
// coerced as the other operators coerce it). The modulus of three-argument pow
// is ignored.
PyObject* expr_power(PyObject* base, PyObject* exponent, PyObject*) {
  return slot([&]() -> PyObject* {
    // Operands keep their places, so 2 ** x calls pow with 2 as the base, in the pool of x.
    if (is_expr(base)) {
      PyObject* pool_object = as_expr(base)->pool;
      auto e = coerce_arith_operand(pool_object, exponent);
      if (!e) return Py_NewRef(Py_NotImplemented);
      return new_expr(pool_object, kernel_pool(pool_object).pow(expr_id_of(base), *e)).release();
    }
    if (!is_expr(exponent)) return Py_NewRef(Py_NotImplemented);
    PyObject* pool_object = as_expr(exponent)->pool;
    auto b = coerce_arith_operand(pool_object, base);
    if (!b) return Py_NewRef(Py_NotImplemented);
    return new_expr(pool_object, kernel_pool(pool_object).pow(*b, expr_id_of(exponent))).release();
  });
}

// abs(x): the registered absolute value function.
PyObject* expr_absolute(PyObject* self) {
  return slot([&] {
    PyObject* pool_object = as_expr(self)->pool;
    return new_expr(pool_object, kernel_pool(pool_object).func("abs", {expr_id_of(self)})).release();
  });
}

PyObject* expr_negative(PyObject* self) {
  return slot([&] {
    PyObject* pool_object = as_expr(self)->pool;
    ExprPool& pool = kernel_pool(pool_object);
    // The same product that difference builds for its right operand, so x - y and x + (-y) make
    // the same pool calls.
    const ExprId minus_one = pool.integer_i64(-1);
    return new_expr(pool_object, pool.mul({minus_one, expr_id_of(self)})).release();
  });
}

}  // namespace quorvane::py
