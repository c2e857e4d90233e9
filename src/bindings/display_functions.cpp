/*
 * Turns an Expr into a Python str through two templates that take the renderer as a template
 * argument, one behind the module function plot_dot and one behind the two Expr text methods.
 */
#include "bindings/display_functions.hpp"

#include "bindings/areas.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "kernel/display_dot.hpp"
#include "kernel/display.hpp"

namespace quorvane::py {

namespace {

template <std::string (*Render)(const ExprPool&, ExprId)>
PyObject* render_checked(PyObject* expr) {
  const ExprPool& pool = kernel_pool(as_expr(expr)->pool);
  const ExprId id = expr_id_of(expr);
  // Comes before Render, so a too-deep expression raises instead of being walked.
  require_depth(pool, id);
  return str(Render(pool, id)).release();
}

template <PrintFn Print>
PyObject* whole_text_of(PyObject* expr) {
  return str(whole_text(Print, kernel_pool(as_expr(expr)->pool), expr_id_of(expr))).release();
}

PyObject* py_plot_dot(const CallArgs& a) { return render_checked<expr_to_dot>(expr_arg(a[0], "expr")); }

constexpr FunctionBinding kFunctions[] = {bind<"plot_dot", py_plot_dot>()};

}  // namespace

// `self` is already an Expr here, so expr_arg is not needed.
PyObject* expr_display_unicode(PyObject* self) { return whole_text_of<unicode_print>(self); }
PyObject* expr_display_latex(PyObject* self) { return whole_text_of<latex_print>(self); }

AreaBindings display_area() { return {kFunctions}; }

}  // namespace quorvane::py
