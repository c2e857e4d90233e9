// One module function per built-in function name: each builds the Func node
// of that name over its Expr arguments, in parameter order, in the pool of the
// first argument. Nothing is simplified or looked up; arguments of another
// pool are refused.
#include "bindings/areas.hpp"
#include "bindings/expr_objects.hpp"

namespace quorvane::py {

namespace {

// Builds Node over the given (present) parameters, all in the first one's pool.
template <FixedName Node>
PyObject* build(const CallArgs& a, size_t count) {
  PyObject* first = expr_arg(a[0], a.param(0).name);
  PyObject* pool_object = as_expr(first)->pool;
  std::vector<ExprId> args{expr_id_of(first)};
  for (size_t i = 1; i < count; ++i) args.push_back(expr_arg_in(pool_object, a[i], a.param(i).name));
  return new_expr(pool_object, kernel_pool(pool_object).func(Node.view(), std::move(args))).release();
}

template <FixedName Node>
PyObject* unary(const CallArgs& a) { return build<Node>(a, 1); }
template <FixedName Node>
PyObject* binary(const CallArgs& a) { return build<Node>(a, 2); }
template <FixedName Node>
PyObject* ternary(const CallArgs& a) { return build<Node>(a, 3); }

// E(m) without a second argument (or with None), E(phi, m) with one.
PyObject* elliptic_e(const CallArgs& a) { return build<"EllipticE">(a, a.optional(1) ? 2 : 1); }

PyObject* piecewise(const CallArgs& a) {
  PyObject* pool_object = as_expr(expr_arg(a[1], "default"))->pool;
  PyObject* branches = a[0];
  if (PyUnicode_Check(branches)) argument_error("branches", "Can't extract `str` to `Vec`");
  if (!PySequence_Check(branches))
    argument_error("branches", "'" + type_name(branches) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(branches);
  if (n < 0) throw_error_set();
  std::vector<std::pair<ExprId, ExprId>> pairs;
  pairs.reserve(reserve_hint(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(branches, i));
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2)
      argument_error("branches", "'" + type_name(item.get()) + "' object cannot be converted to 'PyTuple'");
    const ExprId cond = expr_arg_in(pool_object, PyTuple_GetItem(item.get(), 0), "branches");
    const ExprId value = expr_arg_in(pool_object, PyTuple_GetItem(item.get(), 1), "branches");
    pairs.emplace_back(cond, value);
  }
  const ExprId fallback = expr_id_of(a[1]);
  return new_expr(pool_object, kernel_pool(pool_object).piecewise(std::move(pairs), fallback)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"sin", unary<"sin">>(),
    bind<"cos", unary<"cos">>(),
    bind<"exp", unary<"exp">>(),
    bind<"log", unary<"log">>(),
    bind<"sqrt", unary<"sqrt">>(),
    bind<"conjugate", unary<"conjugate">>(),
    bind<"re", unary<"re">>(),
    bind<"im", unary<"im">>(),
    bind<"arg", unary<"arg">>(),
    bind<"tan", unary<"tan">>(),
    bind<"sinh", unary<"sinh">>(),
    bind<"cosh", unary<"cosh">>(),
    bind<"tanh", unary<"tanh">>(),
    bind<"asin", unary<"asin">>(),
    bind<"acos", unary<"acos">>(),
    bind<"atan", unary<"atan">>(),
    bind<"asinh", unary<"asinh">>(),
    bind<"acosh", unary<"acosh">>(),
    bind<"atanh", unary<"atanh">>(),
    bind<"erf", unary<"erf">>(),
    bind<"erfc", unary<"erfc">>(),
    bind<"exp_integral_ei", unary<"Ei">>(),
    bind<"log_integral", unary<"li">>(),
    bind<"sin_integral", unary<"Si">>(),
    bind<"cos_integral", unary<"Ci">>(),
    bind<"sinh_integral", unary<"Shi">>(),
    bind<"cosh_integral", unary<"Chi">>(),
    bind<"abs", unary<"abs">>(),
    bind<"sign", unary<"sign">>(),
    bind<"floor", unary<"floor">>(),
    bind<"ceil", unary<"ceil">>(),
    bind<"round", unary<"round">>(),
    bind<"gamma", unary<"gamma">>(),
    bind<"lambert_w", unary<"lambert_w">>(),
    bind<"digamma", unary<"digamma">>(),
    bind<"bessel_j0", unary<"bessel_j0">>(),
    bind<"bessel_j1", unary<"bessel_j1">>(),
    bind<"trigamma", unary<"trigamma">>(),
    bind<"fresnels", unary<"fresnels">>(),
    bind<"fresnelc", unary<"fresnelc">>(),
    bind<"dilog", unary<"dilog">>(),
    bind<"heaviside", unary<"heaviside">>(),
    bind<"dirac_delta", unary<"diracdelta">>(),
    bind<"atan2", binary<"atan2">>(),
    bind<"min", binary<"min">>(),
    bind<"max", binary<"max">>(),
    bind<"elliptic_k", unary<"EllipticK">>(),
    bind<"elliptic_e", elliptic_e>(),
    bind<"elliptic_f", binary<"EllipticF">>(),
    bind<"elliptic_pi", ternary<"EllipticPi">>(),
    bind<"piecewise", piecewise>(),
};

}  // namespace

AreaBindings function_constructors_area() { return {kFunctions}; }

}  // namespace quorvane::py
