// `integrate`: the integration cascade from Python. The core runs with the
// interpreter lock released on the calling thread, so the caller's budget
// frame applies and request_cancel() from another thread reaches it.
#include "bindings/areas.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "errors/kernel_codes.hpp"
#include "definite/driver/definite.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/residue/residue.hpp"

#include <cmath>

namespace quorvane::py {

namespace {

PyObject* integrate_py(const CallArgs& a) {
  const IntegrandArgs in = integrand_args(a);
  IntegrationResult r;
  {
    // A C++ exception leaving the core unwinds through this scope, so the lock
    // is held again before the trampoline converts it.
    ReleaseGil released;
    r = integrate(in.f, in.var, kernel_pool(in.pool_object));
  }
  if (auto* e = std::get_if<IntegrationError>(&r)) raise_coded(e->coded());
  return new_derived_result(in.pool_object, std::move(std::get<DerivedExpr>(r)), std::nullopt,
                            AntiderivativePayload{in.f, in.var})
      .release();
}

PyObject* integrate_definite_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const ExprId lower = expr_arg_in(pool_object, a[2], "lower");
  const ExprId upper = expr_arg_in(pool_object, a[3], "upper");
  const ExprId f = expr_id_of(expr);
  for (ExprId e : {f, lower, upper}) require_depth(kernel_pool(pool_object), e);
  IntegrationResult r = integrate_definite(f, var, lower, upper, kernel_pool(pool_object));
  if (auto* e = std::get_if<IntegrationError>(&r)) raise_coded(e->coded());
  return new_derived_result(pool_object, std::move(std::get<DerivedExpr>(r)), std::nullopt, std::nullopt,
                            IntegralPayload{f, var, lower, upper})
      .release();
}

// The point of `residue` as an exact Gaussian rational: a (re, im) pair of
// exact rationals, a complex with whole parts (converted exactly), or one
// exact rational; anything else is E-RESIDUE-005 naming its type.
GaussRational residue_point(PyObject* point) {
  auto exact = [](PyObject* o) -> std::optional<mpq_class> {
    try {
      return extract_exact_binding(o);
    } catch (const ErrorAlreadySet&) {
      PyErr_Clear();
      return std::nullopt;
    }
  };
  std::optional<GaussRational> z;
  if (PyTuple_Check(point)) {
    if (PyTuple_Size(point) == 2) {
      auto re = exact(PyTuple_GetItem(point, 0)), im = exact(PyTuple_GetItem(point, 1));
      if (re && im) z = GaussRational{*re, *im};
    }
  } else if (PyComplex_Check(point)) {
    const double re = PyComplex_RealAsDouble(point), im = PyComplex_ImagAsDouble(point);
    if (std::isfinite(re) && std::isfinite(im) && re == std::trunc(re) && im == std::trunc(im))
      z = GaussRational{mpq_class(re), mpq_class(im)};
  } else if (auto re = exact(point)) {
    z = GaussRational{*re, 0};
  }
  if (!z) {
    const std::string type = py_type_name(point);
    raise_coded(errors::coded(errors::kResidueErrors, 4, {type}));
  }
  return *z;
}

PyObject* residue_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  GaussRational point = residue_point(a[2]);
  const ExprId f = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), f);
  auto r = residue(f, var, std::move(point), kernel_pool(pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_expr(pool_object, *r).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"integrate", integrate_py>(
        "An antiderivative of ``expr`` in ``var`` with its derivation steps, or\n"
        "IntegrationError with a code when no strategy finds one.\n\n"
        "The interpreter lock is released for the duration of the core call so\n"
        "that a watchdog thread calling ``request_cancel()`` can reach a running\n"
        "call; the active ``Budget`` frame stays the caller's because the work\n"
        "stays on the calling thread. ``.verification`` reports how the answer\n"
        "was checked: ``exactly_verified`` (d/dx F - f simplifies to 0) or\n"
        "``numerically_checked`` (agreement at sample points)."),
    bind<"integrate_definite", integrate_definite_py>(),
    bind<"residue", residue_py>(),
};

}  // namespace

AreaBindings integrate_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
