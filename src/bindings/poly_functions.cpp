// Module functions of the polynomial layer that take expressions: resultants,
// subresultant sequences, real-root isolation, rational normal forms and
// partial fractions, and the factorisation of a dense polynomial modulo a prime.
// Every Expr argument must come from the pool of the first one.
#include "bindings/arb_ball_class.hpp"
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/poly_objects.hpp"
#include "poly/cancel.hpp"
#include "poly/partial_fractions.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/resultant.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::py {

namespace {

struct TwoPolys {
  PyObject* pool_object;
  ExprId p, q, var;
};

// p, q and var, all of p's pool, with p and q within the depth limit.
TwoPolys two_polys(const CallArgs& a) {
  PyObject* p = expr_arg(a[0], "p");
  PyObject* pool_object = as_expr(p)->pool;
  const ExprId q = expr_arg_in(pool_object, a[1], "q");
  const ExprId var = expr_arg_in(pool_object, a[2], "var");
  require_depth(kernel_pool(pool_object), expr_id_of(p));
  require_depth(kernel_pool(pool_object), q);
  return {pool_object, expr_id_of(p), q, var};
}

PyObject* resultant_fn(const CallArgs& a) {
  const TwoPolys in = two_polys(a);
  auto r = resultant(in.p, in.q, in.var, kernel_pool(in.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_derived_result(in.pool_object, std::move(*r)).release();
}

PyObject* subresultant_prs_fn(const CallArgs& a) {
  const TwoPolys in = two_polys(a);
  auto r = subresultant_prs(in.p, in.q, in.var, kernel_pool(in.pool_object));
  if (!r) raise_coded(r.error().coded());
  return exprs_to_pylist(in.pool_object, r->first).release();
}

PyObject* real_roots_fn(const CallArgs& a) {
  PyObject* poly = expr_arg(a[0], "poly");
  PyObject* pool_object = as_expr(poly)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, expr_id_of(poly));
  auto roots = real_roots(expr_id_of(poly), var, pool);
  if (!roots) raise_coded(roots.error().coded());
  Ref list = Ref::check(PyList_New(Py_ssize_t(roots->size())));
  for (size_t i = 0; i < roots->size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i), new_root_interval(std::move((*roots)[i])).release()) < 0)
      throw_error_set();
  return list.release();
}

// Refines one isolating interval to a 53-bit ball. Coefficients must be
// integers here: unlike real_roots, rational ones are not cleared.
PyObject* refine_root_fn(const CallArgs& a) {
  PyObject* poly = expr_arg(a[0], "poly");
  PyObject* pool_object = as_expr(poly)->pool;
  const RootInterval& interval = root_interval_arg(a[1], "interval");
  const ExprId var = expr_arg_in(pool_object, a[2], "var");
  const ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, expr_id_of(poly));
  auto p = UniPoly::from_symbolic(expr_id_of(poly), var, pool);
  if (!p) raise_coded(RealRootErrorKind{RealRootErrorKind::NotPolynomial, p.error()}.coded());
  return new_arb_ball(refine_root(*p, interval, 53)).release();
}

PyObject* factor_univariate_mod_p_fn(const CallArgs& a) {
  PyObject* seq = a[0];
  const Py_ssize_t n = sequence_arg_length(seq, "coeffs");
  // The core refuses such lengths anyway; refusing before reading spares building them.
  if (uint64_t(n) > kMaxDenseLength) raise_coded(coded(FactorErrorKind::FlintFailure));
  std::vector<int64_t> coeffs;
  coeffs.reserve(reserve_hint(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(seq, i));
    coeffs.push_back(to_i64(item.get(), "coeffs"));
  }
  const uint64_t modulus = to_u64(a, 1);
  auto f = factor_univariate_mod_p(coeffs, modulus);
  if (!f) raise_coded(coded(f.error()));
  return new_value_object(unipoly_factor_mod_p_type(), std::move(*f)).release();
}

// The generator list: the given expressions in order, or the free symbols of expr by id.
using RationalNormal = std::expected<ExprId, ConversionErrorKind> (*)(ExprPool&, ExprId, std::vector<ExprId>);

template <RationalNormal Normal>
PyObject* rational_normal_fn(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  ExprPool& pool = kernel_pool(pool_object);
  std::vector<ExprId> vars;
  if (PyObject* given = a.optional(1)) vars = expr_list_arg_in(pool_object, given, "vars");
  require_depth(pool, expr_id_of(expr));
  if (!a.optional(1)) vars = sorted_free_symbols(pool, expr_id_of(expr));
  auto r = Normal(pool, expr_id_of(expr), std::move(vars));
  if (!r) raise_coded(r.error().coded());
  return new_expr(pool_object, *r).release();
}

PyObject* poly_normal_fn(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  ExprPool& pool = kernel_pool(pool_object);
  std::vector<ExprId> vars = expr_list_arg_in(pool_object, a[1], "vars");
  require_depth(pool, expr_id_of(expr));
  auto r = poly_normal(pool, expr_id_of(expr), std::move(vars));
  if (!r) raise_coded(r.error().coded());
  return new_expr(pool_object, *r).release();
}

PyObject* apart_fn(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, expr_id_of(expr));
  // Too large to expand is no "not a rational function": it gets the coded
  // size refusal cancel and together give the same input, at the cap of the
  // dense reader apart multiplies it out with.
  if (auto why = dense_read_refusal(expr_id_of(expr), var, pool)) raise_coded(why->coded());
  if (auto why = oversized_exponent_refusal(pool, expr_id_of(expr), {var})) raise_coded(why->coded());
  auto r = apart(expr_id_of(expr), var, pool);
  if (!r) raise(PyExc_ValueError, std::string(message(r.error())));
  return new_expr(pool_object, *r).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"apart", apart_fn>(),
    bind<"poly_normal", poly_normal_fn>(),
    bind<"cancel", rational_normal_fn<cancel>>(),
    bind<"together", rational_normal_fn<together>>(),
    bind<"resultant", resultant_fn>(),
    bind<"subresultant_prs", subresultant_prs_fn>(),
    bind<"real_roots", real_roots_fn>(),
    bind<"refine_root", refine_root_fn>(),
    bind<"factor_univariate_mod_p", factor_univariate_mod_p_fn>(),
};

constexpr ClassBinding kClasses[] = {
    {"UniPoly", unipoly_type},
    {"MultiPoly", multipoly_type},
    {"UniPolyFactorization", unipoly_factorization_type},
    {"MultiPolyFactorization", multipoly_factorization_type},
    {"UniPolyFactorModP", unipoly_factor_mod_p_type},
    {"RationalFunction", rational_function_type},
    {"RootInterval", root_interval_type},
};

}  // namespace

AreaBindings poly_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
