// Proof and solver exports: `to_lean` (Lean 4 certificates of derivations)
// and `to_smtlib` (SMT-LIB 2 scripts of formulas).
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "lean/rewrite_certificate.hpp"
#include "logic/smt_script.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::py {

namespace {

// Tries the derived-result path first: when it yields a text, even an empty one, that text is the
// answer. Otherwise the argument must be an expression, which is simplified here to obtain a
// derivation log to certify.
PyObject* to_lean_py(const CallArgs& a) {
  PyObject* arg = a[0];
  if (auto text = derived_result_lean_text(arg)) return str(*text).release();
  if (!is_expr(arg)) raise(PyExc_TypeError, "to_lean() expects an Expr or DerivedResult");
  PyObject* pool_object = as_expr(arg)->pool;
  // Holds a strong reference to the pool for the whole call, since the kernel reference taken
  // below points into that object and as_expr gives only a bare pointer.
  const Ref keep_pool = Ref::borrow(pool_object);
  ExprPool& pool = kernel_pool(pool_object);
  // The depth check comes before the simplifier walks the expression.
  require_depth(pool, expr_id_of(arg));
  DerivedExpr log = simplify(expr_id_of(arg), pool);
  // No steps means the simplifier changed nothing, so there is no rewrite to certify and the
  // result is the empty string, not an error.
  if (log.steps.empty()) return str("").release();
  return str(lean::lean_rewrite_certificate(log, pool, std::nullopt).text).release();
}

// Omitted optional arguments arrive as null and get their defaults here: logic "auto", check_sat
// and get_model both true. The exporter returns either a script or an error, and the error is
// raised as a Python exception with its code.
PyObject* to_smtlib_py(const CallArgs& a) {
  PyObject* formula = expr_arg(a[0], "formula");
  logic::SmtOptions options;
  const std::string name = a[1] ? to_string(a, 1) : "auto";
  // "auto" leaves options.logic at its initial value. Another name is passed on unchanged, so a
  // wrong one is not caught at this point.
  if (name != "auto") options.logic = name;
  options.check_sat = a[2] ? to_bool(a, 2) : true;
  options.get_model = a[3] ? to_bool(a, 3) : true;
  PyObject* pool_object = as_expr(formula)->pool;
  const Ref keep_pool = Ref::borrow(pool_object);
  const ExprPool& pool = kernel_pool(pool_object);
  // As in to_lean_py, depth is checked before the formula is traversed.
  require_depth(pool, expr_id_of(formula));
  auto script = logic::smtlib_export_script(expr_id_of(formula), pool, options);
  if (!script) raise_coded(script.error().coded());
  return str(*script).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"to_lean", to_lean_py>(
        "Generate a Lean 4 proof certificate from a derivation.\n\n"
        "An ``Expr`` is first simplified by the default simplifier and its\n"
        "derivation log certified; a ``DerivedResult`` from any simplifier has\n"
        "its recorded log (or its integration payload) certified directly.\n\n"
        "The result is the text of a complete ``.lean`` source file (Mathlib\n"
        "imports and one example per rewrite step), or ``\"\"`` when no sound\n"
        "certificate exists. Symbols appear under generated names (``v0``,\n"
        "``v1``, ...) listed in a comment; every symbol is a binder of the\n"
        "examples that use it, with its domain and the step's side conditions\n"
        "as hypotheses."),
    bind<"to_smtlib", to_smtlib_py>(
        "Export a predicate or quantified ``Expr`` as a complete, runnable\n"
        "SMT-LIB 2 script.\n\n"
        "``logic`` is ``\"auto\"`` (infer the weakest logic that fits) or one of\n"
        "QF_LIA, QF_NIA, QF_LRA, QF_NRA, QF_LIRA, QF_NIRA, their quantified\n"
        "counterparts (LIA, NIA, LRA, NRA, LIRA, NIRA), AUFLIRA, AUFNIRA or\n"
        "ALL; a named logic too weak for the formula is an error rather than a\n"
        "downgrade. Symbols are declared under generated names (``v0``, ...)\n"
        "listed in comments; a sub-expression used more than once is defined\n"
        "once with ``define-fun``. An atom that divides holds only where its\n"
        "denominators are non-zero: each is conjoined as ``(not (= d 0))``.\n\n"
        "Raises ``QuorvaneError`` with the stable code \"E-SMT-002\" when the\n"
        "formula is outside the exportable fragment or the script would be too\n"
        "large."),
};

}  // namespace

// This area has functions but no classes, so the class list is left out.
AreaBindings proof_export_area() { return {kFunctions}; }

}  // namespace quorvane::py
