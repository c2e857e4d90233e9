// Module functions that transform one expression by one kernel operation:
// differentiation (diff, diff_forward, grad) and substitution (subs). Every
// Expr argument must come from the pool of `expr`; `expr` itself is refused
// when deeper than the depth guard, before anything is computed.
#include "bindings/areas.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "derivative/diff.hpp"
#include "kernel/subs.hpp"

namespace quorvane::py {

namespace {

using DiffFn = std::expected<DerivedExpr, DiffError> (*)(ExprId, ExprId, ExprPool&);

template <DiffFn Differentiate>
PyObject* derivative(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const ExprId e = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), e);
  auto r = Differentiate(e, var, kernel_pool(pool_object));
  if (!r) raise_diff_error(r.error());
  return new_derived_result(pool_object, std::move(*r), var).release();
}

PyObject* grad_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const std::vector<ExprId> vars = expr_list_arg_in(pool_object, a[1], "vars");
  const ExprId e = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), e);
  auto r = grad(e, vars, kernel_pool(pool_object));
  if (!r) raise_diff_error(r.error());
  return exprs_to_pylist(pool_object, *r).release();
}

PyObject* subs_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  PyObject* mapping = a[1];
  if (!PyDict_Check(mapping))
    argument_error("mapping", "'" + type_name(mapping) + "' object cannot be converted to 'PyDict'");
  // A snapshot: converting an entry may run Python code that changes the dict.
  Ref items = Ref::check(PyDict_Items(mapping));
  SubsMap map;
  const Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    const ExprId key = expr_like_in(pool_object, PyTuple_GetItem(pair, 0));
    const ExprId value = expr_like_in(pool_object, PyTuple_GetItem(pair, 1));
    map.insert_or_assign(key, value);
  }
  const ExprId e = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), e);
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId replaced = subs(e, map, pool);
  return new_expr(pool_object, fold_decided_conditions(replaced, pool)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"diff", derivative<diff>>(),
    bind<"diff_forward", derivative<diff_forward>>(),
    bind<"grad", grad_py>(),
    bind<"subs", subs_py>(),
};

}  // namespace

AreaBindings calculus_functions_area() { return {kFunctions}; }

}  // namespace quorvane::py
