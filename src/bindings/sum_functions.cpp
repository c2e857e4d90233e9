// Summation, products and the order-one-and-two recurrences from Python:
// sum_indefinite, product_indefinite, product_definite and
// solve_linear_recurrence_homogeneous. The interpreter lock stays held; the
// cores poll the caller's budget.
#include <limits>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/py_numbers.hpp"
#include "lean/shapes.hpp"
#include "simplify/entry_points.hpp"
#include "sum/linear_recurrence.hpp"
#include "sum/product_definite.hpp"
#include "sum/product_term.hpp"
#include "sum/rsolve.hpp"
#include "sum/sum_definite.hpp"
#include "sum/wz_pair.hpp"
#include "sum/sum_indefinite.hpp"

namespace quorvane::py {

namespace {

// The pool of expr serves the whole call: k is resolved against it and the result is built in it.
// The payload keeps the summand and the index with nullopt for the bounds, which is how it differs
// from the payload of sum_definite_py, where the pair (lo, hi) is stored.
PyObject* sum_indefinite_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId k = expr_arg_in(pool_object, a[1], "k");
  const ExprId e = expr_id_of(expr);
  // The depth check comes before the core call, so an expression nested too deeply is refused
  // before the summation starts on it.
  require_depth(kernel_pool(pool_object), e);
  auto r = sum_indefinite(kernel_pool(pool_object), e, k);
  // raise_coded does not return, so *r below is reached only when r holds a value.
  if (!r) raise_coded(r.error().coded());
  return new_claim_result(pool_object, std::move(*r), SumPayload{e, k, std::nullopt}).release();
}

// Same path as sum_indefinite_py up to the end: the result goes back as a plain derived result,
// with no payload stating a claim about the term and index.
PyObject* product_indefinite_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId k = expr_arg_in(pool_object, a[1], "k");
  const ExprId e = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), e);
  auto r = product_indefinite(kernel_pool(pool_object), e, k);
  if (!r) raise_coded(r.error().coded());
  return new_derived_result(pool_object, std::move(*r)).release();
}

// The index and both bounds must resolve in the pool of expr, because the core gets one pool and
// four ids. The payload carries both bounds, so the claim describes the full product and not only
// its term.
PyObject* product_definite_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId k = expr_arg_in(pool_object, a[1], "k");
  const ExprId lo = expr_arg_in(pool_object, a[2], "lo");
  const ExprId hi = expr_arg_in(pool_object, a[3], "hi");
  const ExprId e = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), e);
  auto r = product_definite(kernel_pool(pool_object), e, k, lo, hi);
  if (!r) raise_coded(r.error().coded());
  return new_claim_result(pool_object, std::move(*r), ProductPayload{e, k, lo, hi}).release();
}

// One (numerator, denominator) pair of signed 64-bit ints, as an exact rational.
mpq_class coefficient_pair(PyObject* item) {
  // Tuples and their subclasses pass; a two-element list is refused.
  if (!PyTuple_Check(item) || PyTuple_Size(item) != 2)
    argument_error("coeffs", "each coefficient must be a (numerator, denominator) tuple of ints");
  // PyTuple_GetItem lends its reference, so nothing is released here; the caller's hold on item
  // keeps both numbers alive.
  const int64_t n = to_i64(PyTuple_GetItem(item, 0), "coeffs");
  const int64_t d = to_i64(PyTuple_GetItem(item, 1), "coeffs");
  // This has to precede canonicalize, which divides by the greatest common divisor and cannot work
  // with a zero denominator.
  if (d == 0) argument_error("coeffs", "coefficient denominator must be non-zero");
  // Decimal text carries the full 64-bit range into GMP even where long has only 32 bits.
  mpq_class q(mpz_class(std::to_string(n)), mpz_class(std::to_string(d)));
  // GMP arithmetic and comparison expect lowest terms and a positive denominator: (2, -4) becomes
  // -1/2.
  q.canonicalize();
  return q;
}

// Here the index n, not an expression to be solved, supplies the pool. Coefficients are plain
// rationals and need no pool; the initial values are expressions and must resolve in the pool of
// n. Coefficients are converted first, so a bad one is reported before a bad initial value.
PyObject* solve_linear_recurrence_homogeneous_py(const CallArgs& a) {
  PyObject* n_obj = expr_arg(a[0], "n");
  PyObject* pool_object = as_expr(n_obj)->pool;
  const Py_ssize_t count = sequence_arg_length(a[1], "coeffs");
  std::vector<mpq_class> coeffs;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // PySequence_GetItem gives a new reference; item holds it until the rational has been built,
    // then drops it at the end of the iteration.
    Ref item = Ref::check(PySequence_GetItem(a[1], i));
    coeffs.push_back(coefficient_pair(item.get()));
  }
  const std::vector<ExprId> initials = expr_list_arg_in(pool_object, a[2], "initials");
  auto r = solve_linear_recurrence_homogeneous(kernel_pool(pool_object), expr_id_of(n_obj), coeffs, initials);
  if (!r) raise_coded(r.error().coded());
  return new_expr(pool_object, *r).release();
}

// Arguments are checked in the order expr, k, lo, hi, then depth, then the kind of k. The kind of
// the result depends on the bounds, not on what the core did.
PyObject* sum_definite_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId k = expr_arg_in(pool_object, a[1], "k");
  const ExprId lo = expr_arg_in(pool_object, a[2], "lo");
  const ExprId hi = expr_arg_in(pool_object, a[3], "hi");
  const ExprId e = expr_id_of(expr);
  ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, e);
  // A compound index such as k + 1 is a valid expression of the pool, so it passes expr_arg_in and
  // has to be refused here.
  if (pool.kind(k) != NodeKind::Symbol) raise(PyExc_TypeError, "argument 'k': the summation index must be a symbol");
  auto r = sum_definite(pool, e, k, lo, hi);
  if (!r) raise_coded(r.error().coded());
  // A series (a bound at infinity) is not a finite sum; its log alone speaks for it.
  if (lean::is_or_contains_infinity(pool, lo) || lean::is_or_contains_infinity(pool, hi))
    return new_derived_result(pool_object, std::move(*r)).release();
  // Reached only when neither bound is or contains infinity, so the stored pair describes a finite
  // sum.
  return new_claim_result(pool_object, std::move(*r), SumPayload{e, k, std::pair{lo, hi}}).release();
}

// True or False when decided exactly; None when undecided.
PyObject* verify_wz_pair_py(const CallArgs& a) {
  PyObject* f = expr_arg(a[0], "f");
  PyObject* pool_object = as_expr(f)->pool;
  const ExprId g = expr_arg_in(pool_object, a[1], "g");
  const ExprId n = expr_arg_in(pool_object, a[2], "n");
  const ExprId k = expr_arg_in(pool_object, a[3], "k");
  ExprPool& pool = kernel_pool(pool_object);
  // Both members of the pair are depth-checked, since both are handed to the core.
  require_depth(pool, expr_id_of(f));
  require_depth(pool, g);
  auto v = verify_wz_pair(pool, expr_id_of(f), g, n, k);
  // This tests whether there is a verdict, not what it says: a decided false passes on to the next
  // line and comes back as False, not None.
  if (!v) return none().release();
  return boolean(*v).release();
}

// The equation supplies the pool, and the unknown sequence is given by name as text. The solution
// is returned as a plain expression.
PyObject* rsolve_py(const CallArgs& a) {
  PyObject* equation = expr_arg(a[0], "equation");
  PyObject* pool_object = as_expr(equation)->pool;
  const ExprId n = expr_arg_in(pool_object, a[1], "n");
  const std::string sequence = to_string(a, 2);
  std::optional<InitialValues> initials;
  // Without the argument initials stays nullopt; an empty dict gives an engaged but empty map, so
  // the core can tell the two apart.
  if (PyObject* given = a.optional(3)) {
    if (!PyDict_Check(given)) raise(PyExc_TypeError, "initials must be dict[int, Expr] or None");
    initials.emplace();
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    // PyDict_Next lends key and value and needs pos to start at 0. The dict must not change size
    // during the loop.
    while (PyDict_Next(given, &pos, &key, &value)) {
      // The key is the position of the initial value and must fit a signed 64-bit integer; the
      // value must resolve in the equation's pool.
      const int64_t k = to_i64(key, "initials");
      (*initials)[k] = expr_arg_in(pool_object, value, "initials");
    }
  }
  ExprPool& pool = kernel_pool(pool_object);
  auto r = rsolve(pool, expr_id_of(equation), n, sequence, initials);
  if (!r) raise_coded(r.error().coded());
  // The solution is simplified before it is wrapped, and only the value member of the simplifier's
  // result is kept.
  return new_expr(pool_object, simplify(*r, pool).value).release();
}

// Pairs each Python name with its wrapper at compile time; a wrapper without an entry here cannot
// be called from Python. The optional string is the help text.
constexpr FunctionBinding kFunctions[] = {
    bind<"sum_indefinite", sum_indefinite_py>(),
    bind<"product_indefinite", product_indefinite_py>(),
    bind<"product_definite", product_definite_py>(),
    bind<"solve_linear_recurrence_homogeneous", solve_linear_recurrence_homogeneous_py>(),
    bind<"rsolve", rsolve_py>(),
    bind<"sum_definite", sum_definite_py>(),
    bind<"verify_wz_pair", verify_wz_pair_py>("True or False when the WZ equation F(n+1,k) - F(n,k) = G(n,k+1) - G(n,k) is decided exactly; None when undecided."),
};

}  // namespace

// kFunctions has static storage, so it outlives this call.
AreaBindings sum_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
