// `dsolve`: the scalar ODE solver from Python. The lock is held for the whole
// call (the solver interns into the equation's pool); budgets and the cancel
// flag are polled inside the solver.
#include "bindings/areas.hpp"
#include "bindings/args.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/value_conversions.hpp"
#include "bindings/convert.hpp"
#include "ode/dsolve.hpp"
#include "ode/dsolve_types.hpp"
#include "ode/series_solve.hpp"

namespace quorvane::py {

namespace {

// Turns Python expression arguments into kernel ids, runs the scalar ODE solvers and rebuilds
// their results as plain Python lists and dicts. Both entry points take the pool from their first
// argument and read the other expressions against that same pool object, which later also wraps
// the expressions in the result. A solver can fail in two ways, with an error value or by throwing
// BudgetStop, and both end in raise_coded. Dict entries go through set_item: PyDict_SetItemString
// takes its own reference, so the Ref passed in can drop its own when the call returns.
void set_item(PyObject* dict, const char* key, Ref value) {
  if (PyDict_SetItemString(dict, key, value.get()) != 0) throw_error_set();
}

PyObject* dsolve_py(const CallArgs& a) {
  PyObject* equation = expr_arg(a[0], "equation");
  PyObject* pool_object = as_expr(equation)->pool;
  const ExprId x = expr_arg_in(pool_object, a[1], "x");
  const ExprId y = expr_arg_in(pool_object, a[2], "y");
  // A str is itself a Python sequence, so without this test it would reach the list conversion and
  // be taken apart character by character.
  if (PyUnicode_Check(a[3])) argument_error("derivs", "expected a sequence of Expr, not str");
  std::vector<ExprId> derivs = expr_list_arg_in(pool_object, a[3], "derivs");
  const ExprId eq = expr_id_of(equation);
  require_depth(kernel_pool(pool_object), eq);
  // Declared outside the try block so that the result outlives it. The code below relies on
  // raise_coded not returning, since r would otherwise be read without a solver result in it.
  ode::DsolveResult<std::vector<ode::DsolveSolution>> r;
  try {
    r = ode::dsolve(ode::DsolveProblem{std::move(derivs), x, y, eq}, kernel_pool(pool_object));
  } catch (const ode::BudgetStop& stop) {
    raise_coded(stop.coded);
  }
  if (!r) raise_coded(r.error().coded());
  // Starting empty and appending means that no solutions gives an empty list, not None.
  // PyList_Append takes its own reference, so each dict's Ref can let go at the end of its loop
  // pass, and a throw midway frees whatever was built.
  Ref list = Ref::check(PyList_New(0));
  for (const auto& s : *r) {
    Ref d = Ref::check(PyDict_New());
    set_item(d.get(), "y_of_x", new_expr(pool_object, s.y_of_x));
    set_item(d.get(), "constants", exprs_to_pylist(pool_object, s.constants));
    set_item(d.get(), "method", str(s.method));
    // Kinds other than Exact all get the label numerically_checked, so a new kind added to the
    // enum would silently be reported that way.
    const bool exact = s.verification.kind == ode::Verification::Kind::Exact;
    set_item(d.get(), "verification", str(exact ? "exactly_verified" : "numerically_checked"));
    // Every abscissa a Fraction, an integer one too.
    Ref points = Ref::check(PyList_New(0));
    for (const auto& p : s.verification.points)
      if (PyList_Append(points.get(), rational_to_pyfraction(p).get()) != 0) throw_error_set();
    set_item(d.get(), "check_points", std::move(points));
    if (PyList_Append(list.get(), d.get()) != 0) throw_error_set();
  }
  return list.release();
}

PyObject* series_solve_py(const CallArgs& a) {
  PyObject* xo = expr_arg(a[0], "x");
  PyObject* pool_object = as_expr(xo)->pool;
  const ExprId x = expr_id_of(xo);
  const ExprId p = expr_arg_in(pool_object, a[1], "p");
  const ExprId q = expr_arg_in(pool_object, a[2], "q");
  const ExprId r = expr_arg_in(pool_object, a[3], "r");
  const ExprId x0 = expr_arg_in(pool_object, a[4], "x0");
  const uint64_t order = to_u64(a[5], "order");
  ExprPool& pool = kernel_pool(pool_object);
  for (ExprId e : {p, q, r, x0}) require_depth(pool, e);
  // A default-constructed std::expected holds a value, not an error. If the catch block below ever
  // fell through, an empty result would pass the error test and be returned as a success.
  std::expected<ode::SeriesSolveResult, ode::SeriesSolveError> res;
  try {
    res = ode::series_solve(ode::SeriesProblem{x, p, q, r}, x0, order, pool);
  } catch (const ode::BudgetStop& stop) {
    raise_coded(stop.coded);
  }
  if (!res) raise_coded(res.error().coded());
  Ref d = Ref::check(PyDict_New());
  set_item(d.get(), "kind", str(res->regular_singular ? "regular_singular" : "ordinary"));
  // The order and x0 reported to Python are read back from the solver's result, not copied from
  // the arguments.
  set_item(d.get(), "order", from_u64(res->order));
  set_item(d.get(), "x0", new_expr(pool_object, res->x0));
  Ref solutions = Ref::check(PyList_New(0));
  for (const auto& s : res->solutions) {
    Ref sd = Ref::check(PyDict_New());
    set_item(sd.get(), "exponent", rational_to_pynumber(s.exponent));
    // A fresh list for each solution. The move below hands it over to the dict, so it must not be
    // used after that.
    Ref coeffs = Ref::check(PyList_New(0));
    for (const auto& c : s.coeffs)
      if (PyList_Append(coeffs.get(), rational_to_pynumber(c).get()) != 0) throw_error_set();
    set_item(sd.get(), "coeffs", std::move(coeffs));
    // None marks a missing logarithmic term, which keeps it distinct from a term whose coefficient
    // is a number, even zero.
    set_item(sd.get(), "log_coeff", s.log ? rational_to_pynumber(s.log->coeff) : none());
    // The solver returns exponent and coefficients; the printable expression is assembled here
    // from them, in the same pool as the inputs.
    set_item(sd.get(), "expr", new_expr(pool_object, ode::series_solve_solution_expr(s, x, res->x0, order, pool)));
    if (PyList_Append(solutions.get(), sd.get()) != 0) throw_error_set();
  }
  set_item(d.get(), "solutions", std::move(solutions));
  return d.release();
}

// The name in each bind is the one Python sees. The key names and labels quoted in these texts are
// string literals in the functions above, so a change to one needs the same change in the other.
constexpr FunctionBinding kFunctions[] = {
    bind<"dsolve", dsolve_py>(
        "`experimental.dsolve(equation, x, y, [y', y'', …])` — solve a scalar ODE.\n\n"
        "``equation`` is read as ``equation = 0`` in the independent variable ``x``,\n"
        "the unknown ``y`` and the derivative symbols ``derivs`` (``derivs[0] = y'``, …).\n"
        "The result is a list of solution dicts with keys ``y_of_x``, ``constants`` and\n"
        "``method``, and ``verification`` (``exactly_verified``: the residual simplifies\n"
        "to 0; ``numerically_checked``: the residual was enclosed within 2^-150 of 0 at\n"
        "the abscissae ``check_points``, with the constants at several values)."),
    bind<"series_solve", series_solve_py>(
        "`experimental.series_solve(x, p, q, r, x0, order)` — power-series / Frobenius\n"
        "solutions of ``p·y'' + q·y' + r·y = 0`` about the rational point ``x0``.\n\n"
        "The result is a dict with keys ``kind`` (``ordinary`` or ``regular_singular``),\n"
        "``order``, ``x0`` and ``solutions``; each solution has ``exponent``, ``coeffs``\n"
        "(exact numbers), ``log_coeff`` (None without a logarithmic term) and ``expr``\n"
        "(the truncated solution in ``x`` with its order term). Every solution's\n"
        "residual vanishes exactly through the computed order."),
};

}  // namespace

AreaBindings ode_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
