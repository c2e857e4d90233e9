// The Laplace, Fourier and Z transforms and their inverses from Python.
#include "bindings/areas.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "transform/fourier.hpp"
#include "transform/laplace.hpp"
#include "transform/z_transform.hpp"

namespace quorvane::py {

namespace {

// The sequence supplies the pool, and both variables must resolve in it. The core takes the index
// variable first, then the transform variable, the same order as the Python arguments.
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

// The variables are swapped against z_transform_py: z, the variable of the input, comes first and
// n, that of the result, second. Swapping them would still compile, since both are ExprId.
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

// (expr, var1, var2) of one pool, the first depth-guarded.
struct TransformArgs {
  // Borrowed from the first argument without taking a reference, so it is good only while the
  // call's arguments live.
  PyObject* pool_object;
  // v1 is the variable the input is written in and v2 the one of the result, in both directions:
  // (t, s) for Laplace and (s, t) for its inverse.
  ExprId e, v1, v2;
};
// Shared front part of the Laplace and Fourier wrappers. names must hold three entries in argument
// order; they label the arguments for error reports and do not affect the ids.
TransformArgs transform_args(const CallArgs& a, const char* names[3]) {
  PyObject* first = expr_arg(a[0], names[0]);
  PyObject* pool_object = as_expr(first)->pool;
  // Braced initializers are evaluated left to right, so a bad second argument is reported before a
  // bad third one.
  TransformArgs out{pool_object, expr_id_of(first), expr_arg_in(pool_object, a[1], names[1]),
                    expr_arg_in(pool_object, a[2], names[2])};
  require_depth(kernel_pool(pool_object), out.e);
  return out;
}

// args.v1 is t and args.v2 is s.
PyObject* laplace_transform_py(const CallArgs& a) {
  const char* names[3] = {"f", "t", "s"};
  const TransformArgs args = transform_args(a, names);
  auto r = laplace_transform(args.e, args.v1, args.v2, kernel_pool(args.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(args.pool_object, *r).release();
}

// args.v1 is now s, the variable of the input, and args.v2 is t.
PyObject* inverse_laplace_transform_py(const CallArgs& a) {
  const char* names[3] = {"big_f", "s", "t"};
  const TransformArgs args = transform_args(a, names);
  auto r = inverse_laplace_transform(args.e, args.v1, args.v2, kernel_pool(args.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(args.pool_object, *r).release();
}

// args.v1 is x and args.v2 is xi, the frequency variable of the result.
PyObject* fourier_transform_py(const CallArgs& a) {
  const char* names[3] = {"f", "x", "xi"};
  const TransformArgs args = transform_args(a, names);
  auto r = fourier_transform(args.e, args.v1, args.v2, kernel_pool(args.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(args.pool_object, *r).release();
}

// args.v1 is xi and args.v2 is x, the reverse of the forward transform.
PyObject* inverse_fourier_transform_py(const CallArgs& a) {
  const char* names[3] = {"g", "xi", "x"};
  const TransformArgs args = transform_args(a, names);
  auto r = inverse_fourier_transform(args.e, args.v1, args.v2, kernel_pool(args.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(args.pool_object, *r).release();
}

// The wrappers share one signature, so the compiler cannot notice a name bound to the wrong one;
// keep each name beside its own wrapper.
constexpr FunctionBinding kFunctions[] = {
    bind<"fourier_transform", fourier_transform_py>(),
    bind<"inverse_fourier_transform", inverse_fourier_transform_py>(),
    bind<"laplace_transform", laplace_transform_py>(
        "Experimental: the unilateral Laplace transform L{f}(s) by a table of rules."),
    bind<"inverse_laplace_transform", inverse_laplace_transform_py>(),
    bind<"z_transform", z_transform_py>("The unilateral Z transform Z{a[n]}(z) = sum over n >= 0 of a[n]*z**(-n)."),
    bind<"inverse_z_transform", inverse_z_transform_py>(),
};

}  // namespace

// Hands out the static table; this area has functions but no classes.
AreaBindings transform_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
