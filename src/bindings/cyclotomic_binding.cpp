// `cyclotomic_polynomial`: Φ_d as an expression in a symbol of the pool.
#include "bindings/areas.hpp"
#include "bindings/context_frames.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "qholonomic/cyclotomic.hpp"

namespace quorvane::py {

namespace {

// Walks the coefficients of Φ_d from the constant term up and makes one term for each nonzero one.
// For d = 6 the coefficients 1, -1, 1 give the terms 1, -1 times var, and var to the power 2.
PyObject* cyclotomic_polynomial_py(const CallArgs& a) {
  PyObject* pool_object = a[0];
  PyObject* pools = pool_type();
  if (!pools) throw_error_set();
  if (!PyObject_TypeCheck(pool_object, reinterpret_cast<PyTypeObject*>(pools)))
    argument_error("pool", "'" + type_name(pool_object) + "' object cannot be converted to 'ExprPool'");
  const int64_t d = to_i64(a, 1);
  // The range is checked while d is still signed, so the narrowing to uint32_t below cannot change
  // its value.
  if (d < 1) raise(PyExc_ValueError, "the order of a root of unity must be at least 1");
  if (d > 512) raise(PyExc_ValueError, "the order must be at most 512, got " + std::to_string(d));
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId var = a.optional(2) ? expr_arg_in(pool_object, a[2], "var")
                                   : pool.intern(node::Symbol{"q", ambient_domain(), true});
  const QPoly phi = qholonomic::cyclotomic_polynomial(uint32_t(d));
  std::vector<ExprId> terms;
  for (size_t i = 0; i < phi.size(); ++i) {
    if (phi[i] == 0) continue;
    const ExprId c = pool.from_rational(phi[i]);
    // Powers 0 and 1 get no power node, and past the constant term a coefficient of 1 gets no
    // product: d = 1 gives just -1 and var.
    if (i == 0) terms.push_back(c);
    else if (i == 1) terms.push_back(phi[i] == 1 ? var : pool.mul({c, var}));
    else {
      const ExprId p = pool.pow(var, pool.integer_i64(int64_t(i)));
      terms.push_back(phi[i] == 1 ? p : pool.mul({c, p}));
    }
  }
  const ExprId out = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return new_expr(pool_object, out).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"cyclotomic_polynomial", cyclotomic_polynomial_py>(
        "The d-th cyclotomic polynomial (1 <= d <= 512) as an expression in ``var`` (default: the symbol q),\n"
        "built by exact division of x**k - 1 over the rationals."),
};

}  // namespace

// This area has functions only; the empty braces stand for its classes.
AreaBindings cyclotomic_area() { return {kFunctions, {}}; }

}  // namespace quorvane::py
