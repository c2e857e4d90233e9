// The Z transform and its inverse from Python.
#include "bindings/areas.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "transform/z_transform.hpp"

namespace quorvane::py {

namespace {

PyObject* z_transform_py(const CallArgs& a) {
  PyObject* seq = expr_arg(a[0], "a");
  PyObject* pool_object = as_expr(seq)->pool;
  const ExprId n = expr_arg_in(pool_object, a[1], "n");
  const ExprId z = expr_arg_in(pool_object, a[2], "z");
  const ExprId e = expr_id_of(seq);
  require_depth(kernel_pool(pool_object), e);
  auto r = z_transform(e, n, z, kernel_pool(pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(pool_object, *r).release();
}

PyObject* inverse_z_transform_py(const CallArgs& a) {
  PyObject* big_x = expr_arg(a[0], "big_x");
  PyObject* pool_object = as_expr(big_x)->pool;
  const ExprId z = expr_arg_in(pool_object, a[1], "z");
  const ExprId n = expr_arg_in(pool_object, a[2], "n");
  const ExprId e = expr_id_of(big_x);
  require_depth(kernel_pool(pool_object), e);
  auto r = inverse_z_transform(e, z, n, kernel_pool(pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(pool_object, *r).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"z_transform", z_transform_py>("The unilateral Z transform Z{a[n]}(z) = sum over n >= 0 of a[n]*z**(-n)."),
    bind<"inverse_z_transform", inverse_z_transform_py>(),
};

}  // namespace

AreaBindings transform_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
