/*
 * Turns a log of rewrite steps into Lean examples, one per step, and for a plain log whose steps
 * connect adds a calc proof of the whole chain. Each step goes through step_tactic for its proof
 * and hypotheses, then render_step for its statement, and example_text puts the pieces together.
 * The outcome is all or nothing: one step without a tactic, or a failed scope, withholds the
 * certificate. One LeanScope serves the whole file, so symbol names and condition numbers run on
 * from example to example.
 */
#include "lean/rewrite_certificate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lean/derivative_tactics.hpp"
#include "lean/lean_expr.hpp"
#include "lean/real_domains.hpp"
#include "lean/rule_tactics.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

// Rules that get no step certificate whatever their two sides look like; integration rules are
// caught by prefix, the rest by exact name.
bool refused_rule(std::string_view r) {
  static constexpr std::string_view kRefused[] = {
      "log_rule", "residue_theorem", "basel_zeta_even", "product_definite", "product_definite_zero",
      "product_definite_empty", "product_indefinite", "gosper_indefinite", "gosper_definite_telescope",
      "fundamental_theorem_of_calculus",
  };
  if (r.starts_with("int_") || r.starts_with("risch_")) return true;
  return std::find(std::begin(kRefused), std::end(kRefused), r) != std::end(kRefused);
}

bool derivative_step(const RewriteStep& step, std::optional<ExprId> var) {
  return var && is_derivative_rule(step.rule);
}

// The step's tactic, with the hypotheses that put every root, logarithm,
// real power and arcsine of its two sides where the Lean function is the
// principal value the step speaks of.
std::optional<LeanTactic> step_tactic(LeanScope& scope, const RewriteStep& step, std::optional<ExprId> var) {
  if (refused_rule(step.rule)) return std::nullopt;
  // Derivative steps have a different statement and bring their own hypotheses, so the domain
  // analysis below applies to plain equalities only.
  if (derivative_step(step, var)) return lean_derivative_tactic(scope, step, *var);
  const ExprPool& pool = scope.pool();
  const std::vector<ExprId> before = partial_applications(pool, step.before);
  const std::vector<ExprId> after = partial_applications(pool, step.after);
  std::vector<ExprId> nodes = before;
  nodes.insert(nodes.end(), after.begin(), after.end());
  std::sort(nodes.begin(), nodes.end());
  // Both sides often share nodes; the sorted union asks for each argument's hypothesis once.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  auto facts = domain_hypotheses(scope, nodes);
  // An argument known to lie outside its domain leaves no true hypothesis to state, so the step
  // has no certificate.
  if (!facts) return std::nullopt;
  auto tactic = lean_tactic_for_rule(scope, step);
  if (!tactic) return std::nullopt;
  // ring reads these functions as opaque atoms: a step that removes or
  // creates one ((x^(1/2))^2 = x) is an identity ring cannot see.
  if (before != after && tactic->tactic.starts_with("by ring")) return std::nullopt;
  // Appended after the rule's own hypotheses in one string, which render_step later treats as a
  // single binder group.
  for (const std::string& f : *facts) tactic->hypotheses += (tactic->hypotheses.empty() ? "" : " ") + f;
  return tactic;
}

struct RenderedStep {
  std::string statement, tactic;
  std::vector<std::string> hypotheses;  // binder groups after the symbol binders
  std::string conditions_comment;
  bool may_fail = false;
};

// Printing here also marks the symbols as used, so the caller must ask the scope for binders only
// after this returns.
std::optional<RenderedStep> render_step(LeanScope& scope, const RewriteStep& step, std::optional<ExprId> var) {
  auto tactic = step_tactic(scope, step, var);
  if (!tactic) return std::nullopt;
  RenderedStep out;
  out.tactic = tactic->tactic;
  out.may_fail = tactic->may_fail;
  if (!tactic->hypotheses.empty()) out.hypotheses.push_back(tactic->hypotheses);
  if (derivative_step(step, var)) {
    const std::string x = scope.name_or_x(*var);
    const bool uses = step.before == *var || occurs_in(scope.pool(), step.before, *var);
    // A function that does not mention the variable gets an underscored binder, as Lean expects
    // for an unused one: the derivative of 5 reads deriv (fun (_v0 : ℝ) => (5 : ℝ)) v0. The point
    // outside the lambda keeps the plain name.
    out.statement = fmt::format("deriv (fun ({} : ℝ) => {}) {} = {}", uses ? x : "_" + x,
                                lean_expr(scope, step.before), x, lean_expr(scope, step.after));
  } else {
    out.statement = lean_expr(scope, step.before) + " = " + lean_expr(scope, step.after);
  }
  // These hypotheses follow the tactic's own; the comment built below repeats the conditions for
  // the reader and has no effect on the proof.
  for (std::string& h : side_condition_hypotheses(scope, step.side_conditions)) out.hypotheses.push_back(std::move(h));
  if (!step.side_conditions.empty()) {
    std::vector<std::string> shown;
    for (const SideCondition& c : step.side_conditions) {
      const std::string e = lean_expr(scope, c.expr);
      shown.push_back(c.kind == SideCondition::Kind::NonZero    ? e + " ≠ 0"
                      : c.kind == SideCondition::Kind::Positive ? e + " > 0"
                                                                : e + " ∈ " + domain_name(c.domain));
    }
    out.conditions_comment = "\n  -- Side conditions: ";
    for (size_t i = 0; i < shown.size(); ++i) out.conditions_comment += (i ? ", " : "") + shown[i];
  }
  return out;
}

// The binders text is either empty or ends in a space, and each hypothesis adds its own, so the
// pieces join without further separators.
std::string example_text(std::string_view binders, const std::vector<std::string>& hyps, std::string_view statement,
                         std::string_view proof) {
  std::string head = "example " + std::string(binders);
  for (const std::string& h : hyps) head += h + " ";
  if (head == "example ") head = "example ";
  return fmt::format("{}: {} :=\n  {}", head, statement, proof);
}

// Tactic lines re-indented to sit under a calc step at column 6.
std::string calc_proof(std::string_view tactic) {
  std::string out;
  for (char c : tactic) {
    out += c;
    if (c == '\n') out += "      ";
  }
  return out;
}

// True when each step starts at the very expression the previous one ended with. A single step is
// no chain, since its own example already says everything.
bool forms_chain(const std::vector<RewriteStep>& steps) {
  if (steps.size() < 2) return false;
  for (size_t i = 0; i + 1 < steps.size(); ++i)
    if (steps[i].after != steps[i + 1].before) return false;
  return true;
}

}  // namespace

std::string_view plain_header() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
         "import Mathlib.Analysis.SpecialFunctions.Log.Basic\nimport Mathlib.Analysis.SpecialFunctions.Gamma.Basic\n"
         "import Mathlib.Algebra.Order.Group.Abs\n\nopen Real\n\n";
}

// Adds the calculus modules that statements about deriv and the derivative lemmas rely on.
std::string_view derivative_header() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.Calculus.Deriv.Basic\nimport Mathlib.Analysis.Calculus.Deriv.Add\n"
         "import Mathlib.Analysis.Calculus.Deriv.Pow\nimport Mathlib.Analysis.Calculus.Deriv.Mul\n"
         "import Mathlib.Analysis.Calculus.Deriv.Inv\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv\n"
         "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport Mathlib.Analysis.SpecialFunctions.Log.Deriv\n"
         "import Mathlib.Analysis.SpecialFunctions.Sqrt\n\nopen Real\n\n";
}

// Takes a finished body: the map lists the symbols named up to this call, so text printed later
// could use names it does not explain.
std::string assemble_file(std::string_view header, const LeanScope& scope, std::string_view body) {
  std::string map = scope.comment_map();
  if (!map.empty()) map = "-- Generated names of the symbols:\n" + map + "\n";
  return std::string(header) + map + std::string(body);
}

// Each condition becomes a named binder. Membership in the reals yields none, because the type of
// the term already says it.
std::vector<std::string> side_condition_hypotheses(LeanScope& scope, const std::vector<SideCondition>& conds) {
  std::vector<std::string> out;
  for (const SideCondition& c : conds) {
    const std::string e = lean_expr(scope, c.expr);
    std::string fact;
    using K = SideCondition::Kind;
    if (c.kind == K::NonZero) fact = e + " ≠ 0";
    else if (c.kind == K::Positive) fact = "0 < " + e;
    else if (c.domain == Domain::Positive) fact = "0 < " + e;
    else if (c.domain == Domain::NonNegative) fact = "0 ≤ " + e;
    else if (c.domain == Domain::NonZero) fact = e + " ≠ 0";
    else if (c.domain == Domain::Integer) fact = "∃ n : ℤ, (n : ℝ) = " + e;
    else if (c.domain == Domain::Complex) scope.fail();  // a claim about ℂ has no statement over ℝ
    if (!fact.empty()) out.push_back(fmt::format("({} : {})", scope.next_condition_name(), fact));
  }
  return out;
}

bool lean_step_certifiable(const RewriteStep& step, std::optional<ExprId> derivative_var, const ExprPool& pool) {
  // A scratch scope keeps this trial from using up names, condition numbers or text budget of the
  // real one.
  LeanScope scope(pool);
  return step_tactic(scope, step, derivative_var).has_value();
}

// Sets unchecked when a step's tactic may fail and never clears it, so the caller initialises it
// to false. Empty when any step cannot be certified.
std::optional<std::string> rewrite_examples(LeanScope& scope, const DerivedExpr& log,
                                            std::optional<ExprId> derivative_var, bool& unchecked) {
  const ExprPool& pool = scope.pool();
  // Checked for all steps first, so a hopeless log is dropped before any text is built.
  for (const RewriteStep& step : log.steps)
    if (!lean_step_certifiable(step, derivative_var, pool)) return std::nullopt;
  std::string body;
  // An empty log still yields a valid file: its value is stated equal to itself and closed by rfl.
  if (log.steps.empty()) {
    scope.begin_example();
    const std::string e = lean_expr(scope, log.value);
    body = "-- No rewrite steps recorded.\n" + example_text(scope.binders(), {}, e + " = " + e, "rfl") + "\n";
  }
  std::vector<RenderedStep> rendered;
  // A failed scope ends the loop early; the check at the end then discards the partial body.
  for (size_t i = 0; i < log.steps.size() && !scope.failed(); ++i) {
    scope.begin_example();
    auto r = render_step(scope, log.steps[i], derivative_var);
    if (!r) return std::nullopt;
    unchecked = unchecked || r->may_fail;
    body += fmt::format("-- Step {}: {}\n{}{}\n\n", i + 1, log.steps[i].rule,
                        example_text(scope.binders(), r->hypotheses, r->statement, r->tactic), r->conditions_comment);
    // The scope's charge only estimates the printed text, so the real size of the body is limited
    // too.
    if (body.size() > kMaxLeanText) return std::nullopt;
    rendered.push_back(std::move(*r));
  }
  // Derivative steps state deriv equations, which do not link before to after, so they are not
  // chained. The failed() test also ensures that rendered holds an entry for each step, which the
  // indexing below relies on.
  if (!derivative_var && forms_chain(log.steps) && !scope.failed()) {
    scope.begin_example();
    std::vector<std::string> hyps;
    std::string calc = "calc " + lean_expr(scope, log.steps.front().before);
    for (size_t i = 0; i < log.steps.size(); ++i) {
      // The chain needs the hypotheses of every step at once. Names drawn from the scope's counter
      // differ between steps, so they can stand together in one example.
      for (const std::string& h : rendered[i].hypotheses)
        if (std::find(hyps.begin(), hyps.end(), h) == hyps.end()) hyps.push_back(h);
      // The underscore stands for the previous right-hand side. For a → b → c the lines read calc
      // a, _ = b, _ = c, each closed by the tactic of its own step.
      calc += fmt::format("\n      _ = {} := {}", lean_expr(scope, log.steps[i].after), calc_proof(rendered[i].tactic));
    }
    // The tactics named symbols of their own when first rendered; declare them all.
    for (const RewriteStep& s : log.steps) {
      lean_expr(scope, s.before);
      lean_expr(scope, s.after);
    }
    const std::string statement = lean_expr(scope, log.steps.front().before) + " = " + lean_expr(scope, log.steps.back().after);
    body += "-- The whole chain as one equality.\n" + example_text(scope.binders(), hyps, statement, calc) + "\n\n";
  }
  if (scope.failed()) return std::nullopt;
  return body;
}

LeanCertificate lean_rewrite_certificate(const DerivedExpr& log, const ExprPool& pool,
                                         std::optional<ExprId> derivative_var) {
  // A derivative is stated in a variable; anything else has no binder to name.
  if (derivative_var && pool.kind(*derivative_var) != NodeKind::Symbol) return {};
  LeanScope scope(pool);
  bool unchecked = false;
  auto body = rewrite_examples(scope, log, derivative_var, unchecked);
  if (!body) return {};
  // The header follows the same variable that selects the statement form, so deriv examples get
  // the calculus imports.
  std::string text = assemble_file(derivative_var ? derivative_header() : plain_header(), scope, *body);
  // Last barrier: text that still holds the unprintable marker anywhere, comments included, is
  // dropped.
  if (!acceptable_certificate(text)) return {};
  return {std::move(text), unchecked};
}

}  // namespace quorvane::lean
