// Source-text exports: `emit_c` and `horner` for integer polynomials,
// `emit_c_expr` and `emit_c_vec` for expressions, `to_stablehlo`.
#include <optional>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "jit/c_emit.hpp"
#include "jit/horner.hpp"
#include "stablehlo/stablehlo.hpp"

namespace quorvane::py {

namespace {

// One Expr as a one-element list, or a sequence (not str) of Expr; none otherwise.
std::optional<std::vector<PyObject*>> expr_or_sequence(PyObject* o, std::vector<Ref>& keep) {
  // A bare expression needs no entry in keep, since the caller's argument already holds it.
  if (PyObject* e = expr_like(o)) return std::vector<PyObject*>{e};
  // A str also passes PySequence_Check, so it has to be ruled out by name.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  const Py_ssize_t n = PySequence_Size(o);
  // A failing length counts as "not a sequence". The Python error is cleared so that the caller
  // can raise its own message without a stale one pending.
  if (n < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<PyObject*> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Here a Python error is passed on, in contrast to the length query above.
    Ref item = Ref::check(PySequence_GetItem(o, i));
    PyObject* e = expr_like(item.get());
    if (!e) return std::nullopt;
    out.push_back(e);
    // out holds bare pointers, while a sequence may create its items on the fly. The references in
    // keep hold such items alive, so keep must outlive the returned vector.
    keep.push_back(std::move(item));
  }
  return out;
}

// Checks the pool of each expression before taking its id, because an id has meaning only within
// its own pool. Order and duplicates are preserved, and empty input gives an empty list.
std::vector<ExprId> ids_in(PyObject* pool_object, const std::vector<PyObject*>& exprs) {
  std::vector<ExprId> ids;
  for (PyObject* e : exprs) {
    require_same_pool(pool_object, as_expr(e)->pool);
    ids.push_back(expr_id_of(e));
  }
  return ids;
}

// The C names of `vars`: from `var_names` when given, else each symbol's name ("v" otherwise).
std::vector<std::string> c_names(PyObject* var_names, const std::vector<ExprId>& vars, const ExprPool& pool) {
  std::vector<std::string> names;
  // An omitted argument (null) and an explicit None both fall back to the symbol names.
  if (var_names && var_names != Py_None) {
    // Tested before the sequence case because a str is a sequence too: "ab" is one name, not "a"
    // and "b".
    if (PyUnicode_Check(var_names)) {
      names.push_back(to_string(var_names, "var_names"));
    } else if (PySequence_Check(var_names)) {
      for (Py_ssize_t i = 0, n = sequence_arg_length(var_names, "var_names"); i < n; ++i) {
        Ref item = Ref::check(PySequence_GetItem(var_names, i));
        if (!PyUnicode_Check(item.get())) raise(PyExc_TypeError, "var_names must be a str or list of str");
        names.push_back(to_string(item.get(), "var_names"));
      }
    } else {
      raise(PyExc_TypeError, "var_names must be a str or list of str");
    }
  } else {
    for (ExprId v : vars) {
      const auto* s = std::get_if<node::Symbol>(&pool.node(v));
      names.push_back(s ? s->name : "v");
    }
  }
  // Names pair with variables by position. Two variables with var_names "x" give 2 against 1 and
  // raise ValueError. The fallback branch adds one name per variable, so only names given by the
  // caller can fail here.
  if (names.size() != vars.size())
    raise(PyExc_ValueError, "vars and var_names must have the same length (got " + std::to_string(vars.size()) +
                                " and " + std::to_string(names.size()) + ")");
  return names;
}

// The references in keep may end with this call because only ids leave it, not object pointers.
std::vector<ExprId> vars_arg(PyObject* pool_object, PyObject* o) {
  std::vector<Ref> keep;
  auto vars = expr_or_sequence(o, keep);
  if (!vars) raise(PyExc_TypeError, "vars must be an Expr or a list of Expr");
  return ids_in(pool_object, *vars);
}

// Picks the exception by the kind of failure: a conversion error keeps its own code, anything else
// becomes a plain ValueError carrying the text.
[[noreturn]] void raise_horner_error(const HornerError& e) {
  if (e.conversion) raise_coded(e.conversion->coded());
  raise(PyExc_ValueError, e.text);
}

// The variable that identifies the polynomial (a[1]) is separate from the name printed in the C
// text (a[2]). An omitted name becomes "x" whatever the symbol is called.
PyObject* emit_c_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  const std::string var_name = a[2] ? to_string(a[2], "var_name") : "x";
  const std::string fn_name = a[3] ? to_string(a[3], "fn_name") : "eval_poly";
  std::vector<Ref> keep;
  auto var = expr_or_sequence(a[1], keep);
  if (!var)
    raise(PyExc_TypeError,
          "var must be an Expr (the polynomial variable), or a one-element list/tuple containing one, e.g. "
          "emit_c(expr, x) or emit_c(expr, [x])");
  // Also rejects an empty list, with length 0 in the message, and so guarantees the element that
  // is read by index 0 below.
  if (var->size() != 1)
    raise(PyExc_TypeError, "var must be a single Expr (or a one-element list/tuple); got a sequence of length " +
                               std::to_string(var->size()) + ". emit_c only supports univariate polynomials.");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var_id = ids_in(pool_object, *var)[0];
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  auto text = emit_c_horner(kernel_pool(pool_object), expr_id_of(expr), var_id, var_name, fn_name);
  if (!text) raise_horner_error(text.error());
  return str(*text).release();
}

// Takes a single expression as the variable, not the one-element list that emit_c_py accepts. The
// result is a new expression in the pool of the input: 3x^2 + 2x + 1 takes the form 1 + x*(2 +
// x*3).
PyObject* horner_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  auto r = horner(kernel_pool(pool_object), expr_id_of(expr), var);
  if (!r) raise_horner_error(r.error());
  return new_expr(pool_object, *r).release();
}

PyObject* emit_c_expr_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  const std::string fn_name = a[3] ? to_string(a[3], "fn_name") : "f";
  PyObject* pool_object = as_expr(expr)->pool;
  // vars and names run in parallel from here on: the i-th name stands for the i-th variable, and
  // c_names has already enforced equal lengths.
  const std::vector<ExprId> vars = vars_arg(pool_object, a[1]);
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  const ExprPool& pool = kernel_pool(pool_object);
  const std::vector<std::string> names = c_names(a[2], vars, pool);
  auto text = emit_c_expr(pool, expr_id_of(expr), vars, names, fn_name);
  if (!text) raise(PyExc_ValueError, text.error().message());
  return str(*text).release();
}

PyObject* emit_c_vec_py(const CallArgs& a) {
  if (PyUnicode_Check(a[0])) argument_error("exprs", "Can't extract `str` to `Vec`");
  std::vector<Ref> keep;
  auto exprs = expr_or_sequence(a[0], keep);
  // expr_or_sequence would accept a bare expression as a list of one. This function insists on a
  // real sequence, so the is_expr test turns that case away.
  if (!exprs || is_expr(a[0])) argument_error("exprs", "'" + type_name(a[0]) + "' object cannot be converted to 'Vec<Expr>'");
  const std::string fn_name = a[3] ? to_string(a[3], "fn_name") : "eval_vec";
  // Has to come before the first element is read, since that element supplies the pool against
  // which the other expressions and the variables are checked.
  if (exprs->empty()) raise(PyExc_ValueError, "emit_c_vec requires at least one expression");
  PyObject* pool_object = as_expr((*exprs)[0])->pool;
  const std::vector<ExprId> ids = ids_in(pool_object, *exprs);
  // Each output expression is checked for depth on its own, before any text is generated.
  for (ExprId id : ids) require_depth(kernel_pool(pool_object), id);
  const std::vector<ExprId> vars = vars_arg(pool_object, a[1]);
  const ExprPool& pool = kernel_pool(pool_object);
  const std::vector<std::string> names = c_names(a[2], vars, pool);
  auto text = emit_c_vec(pool, ids, vars, names, fn_name);
  if (!text) raise(PyExc_ValueError, text.error().message());
  return str(*text).release();
}

PyObject* to_stablehlo_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  // The inputs must come from the pool of expr. They are read by the shared list converter, not by
  // vars_arg, so the rule that a lone expression counts as a list is not applied here.
  const std::vector<ExprId> inputs = expr_list_arg_in(pool_object, a[1], "inputs");
  const std::string fn_name = a[2] ? to_string(a[2], "fn_name") : "quorvane_fn";
  require_depth(kernel_pool(pool_object), expr_id_of(expr));
  auto text = to_stablehlo(kernel_pool(pool_object), expr_id_of(expr), inputs, fn_name);
  if (!text) raise(PyExc_ValueError, text.error());
  return str(*text).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"horner", horner_py>("The integer polynomial `expr` in `var` in Horner form a0 + x*(a1 + x*(...))."),
    bind<"emit_c", emit_c_py>(
        "Returns a `str` containing a complete C function definition that evaluates the\n"
        "integer polynomial `expr` in Horner form. `var` may be a one-element list or\n"
        "tuple: `[x]` is equivalent to `x`."),
    bind<"emit_c_expr", emit_c_expr_py>(
        "A C function `double fn_name(double ...)` evaluating `expr` with <math.h>\n"
        "functions (sin, cos, exp, log, sqrt, tan, atan2, erf, floor, ceil and more);\n"
        "compile it with `#include <math.h>`. Raises ValueError for a function with no\n"
        "<math.h> equivalent or a symbol not listed in `vars`."),
    bind<"emit_c_vec", emit_c_vec_py>(
        "Emits void fn_name(double x, double y, \u2026, double *out); writing out[i] = exprs[i]."),
    bind<"to_stablehlo", to_stablehlo_py>(
        "Complete MLIR text module in the StableHLO dialect evaluating `expr` over\n"
        "`inputs`; the empty string when the expression is outside the lowering."),
};

}  // namespace

// Only functions are registered; this area adds no Python classes.
AreaBindings source_export_area() { return {kFunctions}; }

}  // namespace quorvane::py
