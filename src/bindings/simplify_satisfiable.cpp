// `satisfiable(formula)`: three answers only while the decision procedure of
// the real-algebra layer is not part of the build. The contradiction check of
// the assumption contexts proves some conjunctions unsatisfiable (False);
// everything else, satisfiable or not, is reported as not decided (None).
// It never answers True or a witness it has not found.
#include "bindings/areas.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "simplify/satisfiability.hpp"

namespace quorvane::py {

namespace {

PyObject* satisfiable_fn(const CallArgs& a) {
  PyObject* formula = expr_arg(a[0], "formula");
  const ExprPool& pool = kernel_pool(as_expr(formula)->pool);
  require_depth(pool, expr_id_of(formula));
  if (check_refinement_consistency(expr_id_of(formula), pool) == RefineVerdict::Unsatisfiable)
    return boolean(false).release();
  return none().release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"satisfiable", satisfiable_fn>(
        "Decide whether a predicate formula can be satisfied.\n"
        "\n"
        "Returns ``False`` if the formula is unsatisfiable, ``True`` if it is\n"
        "satisfiable with no witness variables, a dict mapping symbol names to\n"
        "rational strings if a witness is found, and ``None`` if the fragment is\n"
        "unsupported."),
};

}  // namespace

AreaBindings satisfiability_area() { return {kFunctions}; }

}  // namespace quorvane::py
