// `dsolve`: the scalar ODE solver from Python. The lock is held for the whole
// call (the solver interns into the equation's pool); budgets and the cancel
// flag are polled inside the solver.
#include "bindings/areas.hpp"
#include "bindings/args.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/value_conversions.hpp"
#include "ode/dsolve.hpp"

namespace quorvane::py {

namespace {

void set_item(PyObject* dict, const char* key, Ref value) {
  if (PyDict_SetItemString(dict, key, value.get()) != 0) throw_error_set();
}

PyObject* dsolve_py(const CallArgs& a) {
  PyObject* equation = expr_arg(a[0], "equation");
  PyObject* pool_object = as_expr(equation)->pool;
  const ExprId x = expr_arg_in(pool_object, a[1], "x");
  const ExprId y = expr_arg_in(pool_object, a[2], "y");
  if (PyUnicode_Check(a[3])) argument_error("derivs", "expected a sequence of Expr, not str");
  std::vector<ExprId> derivs = expr_list_arg_in(pool_object, a[3], "derivs");
  const ExprId eq = expr_id_of(equation);
  require_depth(kernel_pool(pool_object), eq);
  auto r = ode::dsolve(ode::DsolveProblem{std::move(derivs), x, y, eq}, kernel_pool(pool_object));
  if (!r) raise_coded(r.error().coded());
  Ref list = Ref::check(PyList_New(0));
  for (const auto& s : *r) {
    Ref d = Ref::check(PyDict_New());
    set_item(d.get(), "y_of_x", new_expr(pool_object, s.y_of_x));
    set_item(d.get(), "constants", exprs_to_pylist(pool_object, s.constants));
    set_item(d.get(), "method", str(s.method));
    const bool exact = s.verification.kind == ode::Verification::Kind::Exact;
    set_item(d.get(), "verification", str(exact ? "exactly_verified" : "numerically_checked"));
    Ref points = Ref::check(PyList_New(0));
    for (const auto& p : s.verification.points)
      if (PyList_Append(points.get(), rational_to_fraction(p).get()) != 0) throw_error_set();
    set_item(d.get(), "check_points", std::move(points));
    if (PyList_Append(list.get(), d.get()) != 0) throw_error_set();
  }
  return list.release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"dsolve", dsolve_py>(
        "`experimental.dsolve(equation, x, y, [y', y'', …])` — solve a scalar ODE.\n\n"
        "``equation`` is read as ``equation = 0`` in the independent variable ``x``,\n"
        "the unknown ``y`` and the derivative symbols ``derivs`` (``derivs[0] = y'``, …).\n"
        "The result is a list of solution dicts with keys ``y_of_x``, ``constants`` and\n"
        "``method``, and ``verification`` (``exactly_verified``: the residual simplifies\n"
        "to 0; ``numerically_checked``: the residual was enclosed within 2^-150 of 0 at\n"
        "the abscissae ``check_points``, with the constants at several values)."),
};

}  // namespace

AreaBindings ode_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
