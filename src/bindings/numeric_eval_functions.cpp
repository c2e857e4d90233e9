// `eval_expr`, the plain double evaluator that raises on failure, and
// `plot_svg`, which samples an expression with the same evaluator.
#include <cmath>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "eval/float_eval.hpp"
#include "jit/plot_svg.hpp"

namespace quorvane::py {

namespace {

// Text for a result that is infinite or not a number. For x/x at x = 0 the evaluator computes with
// the zero as it stands, although the limit is 1; cancelling first removes the division.
constexpr std::string_view kNonFiniteExplanation =
    "expression is undefined at this point: substituting the bindings produced a non-finite result (e.g. division "
    "by zero). This is not the same as a removable- singularity limit \u2014 if you want the limiting value, call "
    "cancel() first and evaluate the simplified expression.";

// Accepts an Expr or a derived result, from which it takes the value and its pool. Evaluation then
// runs on node ids, so each binding is reduced to an id and a double before the kernel is called.
PyObject* eval_expr_py(const CallArgs& a) {
  if (!PyDict_Check(a[1]))
    argument_error("bindings", "'" + type_name(a[1]) + "' object cannot be converted to 'PyDict'");
  PyObject* pool_object = nullptr;
  ExprId id{};
  if (auto dr = derived_result_view(a[0])) {
    pool_object = dr->pool_object;
    id = dr->core->value;
  } else if (is_expr(a[0])) {
    pool_object = as_expr(a[0])->pool;
    id = expr_id_of(a[0]);
  } else {
    raise(PyExc_TypeError, "'" + type_name(a[0]) + "' object cannot be converted to 'Expr'");
  }
  require_depth(kernel_pool(pool_object), id);
  // The items are taken once: float conversions may run Python code.
  Ref items = Ref::check(PyDict_Items(a[1]));
  // Keyed by node id. The pairs read below are borrowed from items, which keeps them alive even if
  // a float conversion changes the caller's dict.
  F64Bindings table;
  for (Py_ssize_t i = 0, n = PyList_Size(items.get()); i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    PyObject* raw_key = PyTuple_GetItem(pair, 0);
    PyObject* key = expr_like(raw_key);
    if (!key) raise(PyExc_TypeError, "'" + type_name(raw_key) + "' object cannot be converted to 'Expr'");
    // Ids are only unique within one pool; without this check a key from another pool could bind
    // an unrelated node.
    require_same_pool(pool_object, as_expr(key)->pool);
    const double v = PyFloat_AsDouble(PyTuple_GetItem(pair, 1));
    // -1.0 is a legal value as well as the failure mark, so only a pending exception tells the two
    // apart.
    if (v == -1.0 && PyErr_Occurred()) throw_error_set();
    // If two dict keys carry the same node id, the later item wins.
    table.insert_or_assign(expr_id_of(key), v);
  }
  auto r = eval_expr(id, table, kernel_pool(pool_object));
  if (r) return Ref::check(PyFloat_FromDouble(*r)).release();
  // A non-finite result gets a coded DomainError; the other failures share the ValueError below.
  if (r.error() == EvalExprError::NonFinite)
    raise_coded(errors::CodedError{errors::ExceptionClass::DomainError, "E-EVAL-009", std::string(kNonFiniteExplanation),
                                   "result is not finite"});
  raise(PyExc_ValueError, "expression could not be evaluated (unbound variable or unsupported node)");
}

// Rejects what a plain cast would wrap: 4294967296 would otherwise become 0.
uint32_t u32_arg(const CallArgs& a, size_t i) {
  const uint64_t v = to_u64(a, i);
  if (v > UINT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return uint32_t(v);
}

// Omitted options are null and fall back to 640 by 400, 300 points and padding 10.
PyObject* plot_svg_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* var = expr_arg(a[1], "var");
  const double lo = to_f64(a, 2), hi = to_f64(a, 3);
  const uint32_t width = a[4] ? u32_arg(a, 4) : 640;
  const uint32_t height = a[5] ? u32_arg(a, 5) : 400;
  const uint64_t n_pts = a[6] ? to_u64(a, 6) : 300;
  const uint32_t padding = a[7] ? u32_arg(a, 7) : 10;
  // Refuses excessive sample counts before any sampling starts. The limit is written out in the
  // message, so it has to be changed together with kMaxPlotPoints.
  if (n_pts > kMaxPlotPoints)
    raise(PyExc_ValueError, "n_pts must be at most 10000000 (got " + std::to_string(n_pts) + ")");
  PyObject* pool_object = as_expr(expr)->pool;
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  // The kernel takes the sizes before the range, unlike the Python signature, where lo and hi come
  // first.
  return str(plot_svg(kernel_pool(pool_object), expr_id_of(expr), expr_id_of(var), width, height, lo, hi, n_pts,
                      padding))
      .release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"eval_expr", eval_expr_py>("Evaluate a symbolic expression numerically using the interpreter.\n\n"
                                    "`bindings` is a dict mapping Expr \u2192 float."),
    bind<"plot_svg", plot_svg_py>(),
};

}  // namespace

AreaBindings numeric_eval_area() { return {kFunctions}; }

}  // namespace quorvane::py
