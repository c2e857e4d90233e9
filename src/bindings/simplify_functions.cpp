// The simplification functions of the module. Each converts its arguments,
// checks the depth, runs one simplifier of the core and wraps the result into
// a DerivedResult. The three parallel simplifiers run with the interpreter
// lock released: they only read and extend the pool, which is safe to share.
#include <string>

#include "bindings/areas.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/egraph_config_class.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/simplify_objects.hpp"
#include "pattern/pattern_rule.hpp"
#include "simplify/egraph_simplify.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/parallel.hpp"

namespace quorvane::py {

namespace {

// Keeps an id together with the pool that gives it meaning, so the two travel as one value through
// the wrappers.
struct Subject {
  PyObject* pool_object;  // borrowed from the Expr argument, which the caller keeps alive
  ExprId id;
  ExprPool& pool() const { return kernel_pool(pool_object); }
};

// Converts without any depth check. A caller must add one before it starts a simplifier, either
// through simplify_subject or with require_depth.
Subject subject(PyObject* o) {
  PyObject* e = expr_arg(o, "expr");
  return {as_expr(e)->pool, expr_id_of(e)};
}

// Deep expressions are refused only where the assumption pass would walk them.
Subject simplify_subject(PyObject* o) {
  const Subject s = subject(o);
  // The check returns its error as a value, and raise_depth_limit turns it into the Python
  // exception; nothing has been rewritten by then.
  if (auto r = check_simplify_depth(s.pool(), s.id); !r) raise_depth_limit(r.error());
  return s;
}

// A run that the budget or a cancel stopped reports no error: it gives back
// what it had reached, every step of which is sound.
PyObject* result(const Subject& s, DerivedExpr core) { return new_derived_result(s.pool_object, std::move(core)).release(); }

// The simplifier is a template argument, so each instance is a plain function of the shape that
// bind expects and needs no wrapper of its own. It fits simplifiers that take just an id and a
// pool; those with facts, rules or a configuration have wrappers below.
template <DerivedExpr (*Core)(ExprId, ExprPool&)>
PyObject* sequential(const CallArgs& a) {
  // The depth is checked before the core runs, which here happens with the interpreter lock held
  // throughout.
  const Subject s = simplify_subject(a[0]);
  return result(s, Core(s.id, s.pool()));
}

// The counterpart of sequential for cores that may run without the interpreter lock. A core used
// here must not touch Python objects or reference counts, since other Python threads can run at
// the same time.
template <DerivedExpr (*Core)(ExprId, ExprPool&)>
PyObject* parallel(const CallArgs& a) {
  const Subject s = simplify_subject(a[0]);
  // Other threads may drop their references to the pool while the lock is released, so one is held
  // here for the whole call. It stands outside the inner scope because giving it back needs the
  // lock.
  const Ref keep_pool = Ref::borrow(s.pool_object);
  // Declared before the scope so that the derivation outlives it and can be wrapped once the lock
  // is held again.
  DerivedExpr core;
  {
    // A C++ exception leaving the core unwinds through this scope, so the lock
    // is held again before the trampoline converts it.
    ReleaseGil released;
    // The kernel pool is looked up inside the unlocked scope as well, so that lookup has to stay
    // free of interpreter calls.
    core = Core(s.id, s.pool());
  }
  // Wrapping creates Python objects and therefore has to wait until the scope above has ended.
  return result(s, std::move(core));
}

// Needs its own wrapper because of the optional facts, which are read against the pool of the
// expression.
PyObject* simplify_log_exp_fn(const CallArgs& a) {
  PyObject* e = expr_arg(a[0], "expr");
  // Stays empty when no assumptions are given, and the simplifier then works without extra facts.
  std::vector<SideCondition> facts;
  // Assumptions of another pool are refused here with PoolError, before the depth of the
  // expression is looked at.
  if (PyObject* assumptions = a.optional(1)) facts = assumption_facts_arg(as_expr(e)->pool, assumptions, "assumptions");
  const Subject s = subject(e);
  require_depth(s.pool(), s.id);
  return result(s, simplify_log_exp(s.id, s.pool(), facts));
}

// Runs the user's rules alone: no default rule is added on the way, so an empty list gives the
// simplifier nothing to apply.
PyObject* simplify_with_fn(const CallArgs& a) {
  PyObject* e = expr_arg(a[0], "expr");
  // The pairs are plain ids copied out of the rule objects. A wrong item or a rule of another pool
  // raises here, ahead of the depth check.
  const auto rules = rewrite_rules_arg(as_expr(e)->pool, a[1], "rules");
  // User rules are matched at every node, level after level: a deep input is
  // refused up front rather than rewritten one level per pass.
  const Subject s = subject(e);
  require_depth(s.pool(), s.id);
  // Turns the id pairs into the pattern rules of the core; the pairs keep the order in which the
  // caller listed them.
  return result(s, simplify_with_rules(s.id, s.pool(), pattern_rule_list(rules)));
}

// Uses the general depth check rather than the one in simplify_subject, which is meant for
// simplifiers that run the assumption pass.
PyObject* simplify_egraph_fn(const CallArgs& a) {
  const Subject s = subject(a[0]);
  require_depth(s.pool(), s.id);
  return result(s, simplify_egraph(s.id, s.pool()));
}

PyObject* simplify_egraph_with_fn(const CallArgs& a) {
  const Subject s = subject(a[0]);
  // Converted before the depth check, so a wrong configuration object is reported even for an
  // expression that is too deep.
  const EgraphConfig config = egraph_config_arg(a[1], "config");
  require_depth(s.pool(), s.id);
  return result(s, simplify_egraph_with(s.id, s.pool(), config));
}

// Applies the same depth check as simplify_auto, so an expression refused there for its depth is
// refused here too instead of getting an answer. No rewriting is done.
PyObject* simplify_strategy_fn(const CallArgs& a) {
  const Subject s = simplify_subject(a[0]);
  // True stands for the level-by-level scheduling of simplify_redex, false for the fork-join of
  // simplify_par.
  return str(prefer_level_scheduled(s.id, s.pool()) ? "level_scheduled" : "fork_join").release();
}

// Simplifies the value of an existing result and continues its derivation, so the new result still
// explains how the first value was reached. The result passed in is not modified; a new object is
// returned on both paths.
PyObject* context_simplify_fn(const CallArgs& a) {
  // The view is empty for an object of another type, which becomes the argument error below.
  // Otherwise it gives access to the pool, the derivation and the derivative variable of the
  // object.
  const auto dr = derived_result_view(a[0]);
  if (!dr) argument_error("dr", "'" + type_name(a[0]) + "' object cannot be converted to 'DerivedResult'");
  ExprPool& pool = kernel_pool(dr->pool_object);
  // Kept because it is needed twice after the call: to see whether anything changed and as the
  // starting point of the marker step.
  const ExprId old_value = dr->core->value;
  DerivedExpr simplified = simplify(old_value, pool);
  // Ids of one pool are compared, so this is a cheap test. An unchanged value keeps its derivation
  // as it was, without a marker step from an expression to itself.
  if (simplified.value == old_value) return new_derived_result(dr->pool_object, *dr->core, dr->derivative_var).release();
  // Starts from the earlier steps but already carries the new value; the steps that connect the
  // two are added next.
  DerivedExpr combined{dr->core->steps, simplified.value};
  // The marker goes after the old steps and before those of the simplifier, and it spans the whole
  // change: for a value whose id goes from 7 to 9 it records 7 as before and 9 as after, and the
  // steps that follow give the detail.
  push_step(combined.steps, RewriteStep{"context_simplify", old_value, simplified.value, {}});
  extend_steps(combined.steps, std::move(simplified.steps));
  // The derivative variable is carried over, as on the unchanged path, because simplifying does
  // not alter what the result was derived by.
  return new_derived_result(dr->pool_object, std::move(combined), dr->derivative_var).release();
}

// The second template argument decides how a call runs: sequential and the functions named with
// _fn keep the interpreter lock, while parallel releases it. An entry moved from sequential to
// parallel therefore needs a core that can share the pool with other threads.
constexpr FunctionBinding kFunctions[] = {
    bind<"_derived_result_context_simplify", context_simplify_fn>(
        "Post-process a :class:`DerivedResult` with algebraic :func:`simplify` when\n"
        "``context(simplify=True)`` is active (Python layer calls this)."),
    bind<"simplify", sequential<simplify>>(),
    bind<"simplify_egraph", simplify_egraph_fn>(),
    bind<"simplify_egraph_with", simplify_egraph_with_fn>(
        "Simplify using the e-graph backend with a custom [`EgraphConfig`].\n"
        "\n"
        "Use this when you want to disable specific rule sets (e.g. trig or log/exp\n"
        "rules) or tune the phase iteration counts."),
    bind<"simplify_with", simplify_with_fn>(
        "`quorvane.simplify_with(expr, rules)` \u2014 simplify using a custom rule list.\n"
        "\n"
        "`rules` is a list of `RewriteRule` objects (e.g. from `make_rule`).\n"
        "The default arithmetic rules are NOT included; combine with\n"
        "`quorvane.default_rules()` if needed."),
    bind<"simplify_expanded", sequential<simplify_expanded>>(
        "`quorvane.simplify_expanded(expr)` \u2014 simplify with distributive expansion.\n"
        "\n"
        "Applies `(a + b) * c \u2192 a*c + b*c` in addition to all default rules."),
    bind<"simplify_trig", sequential<simplify_trig>>(
        "`quorvane.simplify_trig(expr)` \u2014 simplify with trigonometric identities."),
    bind<"simplify_trig_normal_form", sequential<simplify_trig_normal_form>>(
        "`quorvane.simplify_trig_normal_form(expr)` \u2014 reduce to a trig normal form.\n"
        "\n"
        "Runs the full algebraic core *with bounded polynomial expansion* plus the\n"
        "sin/cos-polynomial trig identities \u2014 argument-sign normalization and the\n"
        "Pythagorean identity, including its multi-angle case \u2014 driven to a fixed\n"
        "point. Unlike :func:`simplify_trig` (trig identities only, no expansion),\n"
        "this composes product expansion, constant folding, like-term collection,\n"
        "and Pythagorean reduction into a single call.\n"
        "\n"
        "The headline use case is verifying orthogonality of a rotation\n"
        "(direction-cosine) matrix: every entry of ``R.T @ R - I`` collapses to ``0``.\n"
        "It reduces in the sin/cos monomial basis and does not introduce\n"
        "compound-angle (``sin(2u)``, ``sin(u+v)``, \u2026) forms. This bundle is heavier\n"
        "than :func:`simplify` and is opt-in."),
    bind<"simplify_log_exp", simplify_log_exp_fn>(
        "`quorvane.simplify_log_exp(expr, assumptions=None)` \u2014 simplify with log/exp identities.\n"
        "\n"
        "Unconditional rules: `log(exp(x))\u2192x`, `exp(x)\u00b7exp(y)\u2192exp(x+y)`.\n"
        "Branch-cut identities (`exp(log(x))\u2192x`, sum/power/quotient of logs) require\n"
        "positivity facts from ``assumptions`` or ``Domain.Positive`` symbols."),
    bind<"match_pattern", match_pattern_fn>(
        "`quorvane.match_pattern(pattern_expr, expr) -> list[dict[str, Expr]]`\n"
        "\n"
        "Find all AC-aware matches of `pattern_expr` anywhere in `expr`.\n"
        "Each match is returned as a dict mapping wildcard names to matched\n"
        "sub-expressions.  Wildcards are symbols whose names start with a\n"
        "lower-case letter.  Set `wildcards=False` to treat every symbol as a literal\n"
        "(e.g. when the pattern is a single variable like `x`)."),
    bind<"make_rule", make_rule_fn>(
        "`quorvane.make_rule(lhs, rhs)` \u2014 create a rewrite rule from two expressions.\n"
        "\n"
        "Symbols whose names start with a lower-case letter in `lhs` are wildcards\n"
        "that bind to any sub-expression; the same names in `rhs` are replaced by\n"
        "the bound values.\n"
        "\n"
        "Example::\n"
        "\n"
        "    rule = quorvane.make_rule(a*b + a*c, a*(b + c))  # factoring rule\n"
        "    result = quorvane.simplify_with(expr, [rule])"),
    bind<"simplify_par", parallel<simplify_par>>(
        "Simplify an expression using a recursive fork-join traversal.\n"
        "\n"
        "Requires the ``parallel`` feature at build time; without it this falls back\n"
        "to sequential :func:`simplify`, so the call is always available. Check\n"
        "``quorvane.capabilities()[\"features\"][\"parallel\"]`` to tell which you have.\n"
        "\n"
        "Fork-join keeps each subtree on one worker, which suits **wide** expressions\n"
        "\u2014 a large sum or product of independent terms. For deep, narrow expressions\n"
        "prefer :func:`simplify_redex`, or let :func:`simplify_auto` choose.\n"
        "\n"
        "The result matches :func:`simplify` exactly. The derivation log may vary in\n"
        "order between runs, because two workers can reach the same node\n"
        "concurrently; :func:`simplify_redex` does not have that property."),
    bind<"simplify_redex", parallel<simplify_redex>>(
        "Simplify an expression by scheduling independent rewrites level by level.\n"
        "\n"
        "Requires the ``parallel`` feature at build time; without it this falls back\n"
        "to sequential :func:`simplify`, so the call is always available.\n"
        "\n"
        "Nodes are bucketed by height, so every node at a given height is rewritten\n"
        "concurrently regardless of its type. That suits **deep** expressions, where\n"
        ":func:`simplify_par` finds no wide node to fork on and ends up running\n"
        "essentially sequentially. It also visits each node exactly once, so unlike\n"
        ":func:`simplify_par` the derivation log is **deterministic** \u2014 identical\n"
        "across runs and across CPU counts.\n"
        "\n"
        "The result matches :func:`simplify` exactly."),
    bind<"simplify_auto", parallel<simplify_auto>>(
        "Simplify in parallel, choosing the strategy from the expression's shape.\n"
        "\n"
        "Requires the ``parallel`` feature at build time; without it this falls back\n"
        "to sequential :func:`simplify`, so the call is always available.\n"
        "\n"
        "Dispatches to :func:`simplify_par` for wide expressions when enough CPU\n"
        "cores are available, and to :func:`simplify_redex` otherwise. Use\n"
        ":func:`simplify_strategy` to see which it would pick without running it.\n"
        "\n"
        "This is the one to reach for if you do not want to think about shape. The\n"
        "result matches :func:`simplify` exactly."),
    bind<"simplify_strategy", simplify_strategy_fn>(
        "Report which strategy :func:`simplify_auto` would use for ``expr``.\n"
        "\n"
        "Returns ``\"fork_join\"`` (:func:`simplify_par`), ``\"level_scheduled\"``\n"
        "(:func:`simplify_redex`), or ``\"sequential\"`` when the extension was built\n"
        "without the ``parallel`` feature and both parallel entry points fall back to\n"
        ":func:`simplify`.\n"
        "\n"
        "The answer depends on the number of worker threads available as well as the\n"
        "expression, so it can differ between machines."),
    bind<"collect_like_terms", sequential<collect_like_terms>>(
        "Collect like terms in an expression: `2*x + 3*x \u2192 5*x`.\n"
        "\n"
        "Runs the `SubSelf` (collect_add_terms) and `ConstFold` rewrite rules\n"
        "on `expr`.  This is a post-expansion pass \u2014 call after\n"
        "`simplify_expanded` if you want full polynomial simplification."),
    bind<"simplify_pauli", sequential<simplify_pauli>>(
        "Simplify with default arithmetic rules plus the Pauli product table on ``sx``, ``sy``, ``sz``."),
    bind<"simplify_clifford_orthogonal", sequential<simplify_clifford_orthogonal>>(
        "Simplify with default rules plus orthogonal Clifford anticommutation on ``cliff_e1``, ``cliff_e2``."),
};

// Holds functions instead of type objects, because the types are created on first use and do not
// exist yet when this constant is built.
constexpr ClassBinding kClasses[] = {
    {"EgraphConfig", egraph_config_type},
    {"Assumptions", assumptions_type},
    {"RewriteRule", rewrite_rule_type},
};

// Returns a new reference, which the receiver owns; the value does not depend on any build setting
// here.
PyObject* has_egraph() { return Py_NewRef(Py_True); }
constexpr ConstantBinding kConstants[] = {{"HAS_EGRAPH", has_egraph}};

}  // namespace

// The one function of this area that is visible outside: it hands the functions, classes and
// constants over together for registration.
AreaBindings simplify_area() { return {kFunctions, kClasses, kConstants}; }

}  // namespace quorvane::py
