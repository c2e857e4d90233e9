/*
 * Builds the pair from two temporary Expr references; PyTuple_Pack takes its own, so both
 * temporaries are released on return.
 */
#include "bindings/calculus_conversions.hpp"

#include "bindings/expr_objects.hpp"

namespace quorvane::py {

PyObject* expr_pair_to_pytuple(PyObject* first_pool, ExprId first, PyObject* second_pool, ExprId second) {
  Ref a = new_expr(first_pool, first);
  Ref b = new_expr(second_pool, second);
  return Ref::check(PyTuple_Pack(2, a.get(), b.get())).release();
}

}  // namespace quorvane::py
