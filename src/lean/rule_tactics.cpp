/*
 * Chooses the Lean proof text, and the hypotheses it needs, for one recorded rewrite. Control runs
 * from specific cases to general ones: the double-angle rule, cancellation of equal bases, double
 * reciprocals, a guard on vanishing reciprocals, rules resting on positive symbols, and last a
 * table keyed by rule name. An early stage can end the search with nothing, so the order decides
 * which steps are refused. Hypothesis names are built beside the tactic that cites them, and the
 * two must keep matching.
 */
#include "lean/rule_tactics.hpp"

#include <map>

#include <fmt/format.h>

#include "lean/lean_expr.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

std::optional<LeanTactic> double_angle(LeanScope& scope, const RewriteStep& step) {
  auto factors = mul_factors(scope.pool(), step.before);
  if (!factors) return std::nullopt;
  for (ExprId f : *factors) {
    auto app = unary_application(scope.pool(), f);
    if (app && app->first == Head::sin)
      return LeanTactic{"", fmt::format("by rw [mul_comm ({} : ℝ) (2 : ℝ), Real.sin_two_mul]; ring",
                                        lean_expr(scope, app->second))};
  }
  return std::nullopt;
}

// The hypothesis that a cancelled base is non-zero: a symbol, sin, cos or
// exp of a symbol, or any base the step itself states to be non-zero.
// `std::nullopt` for any other base.
std::optional<std::pair<std::string, std::string>> nonzero_hypothesis(LeanScope& scope, ExprId b,
                                                                      const std::vector<SideCondition>& conds) {
  const ExprPool& pool = scope.pool();
  // The pair holds the binder and the bare name that the tactic cites: a symbol written x gives
  // "(hnz_x : x ≠ 0)" and "hnz_x", and sin of x gives "hnz_sin_x".
  if (pool.kind(b) == NodeKind::Symbol) {
    const std::string v = scope.name_of(b);
    return std::pair{fmt::format("(hnz_{0} : {0} ≠ 0)", v), "hnz_" + v};
  }
  auto app = unary_application(pool, b);
  if (app && pool.kind(app->second) == NodeKind::Symbol &&
      (app->first == Head::sin || app->first == Head::cos || app->first == Head::exp)) {
    const std::string v = scope.name_of(app->second);
    return std::pair{fmt::format("(hnz_{1}_{0} : Real.{1} {0} ≠ 0)", v, head_name(app->first)),
                     fmt::format("hnz_{}_{}", head_name(app->first), v)};
  }
  // Other bases, such as a sum, pass only when the step lists this same node id as non-zero. A
  // condition name is drawn from the scope only after a match.
  for (const SideCondition& c : conds) {
    if (c.kind != SideCondition::Kind::NonZero || c.expr != b) continue;
    const std::string name = scope.next_condition_name();
    return std::pair{fmt::format("({} : {} ≠ 0)", name, lean_expr(scope, b)), name};
  }
  return std::nullopt;
}

// NoMatch lets the caller go on to later stages, while Refuse ends the search without a tactic.
enum class Outcome { NoMatch, Refuse, Tactic };

Outcome cancellation(LeanScope& scope, const RewriteStep& step, LeanTactic& out) {
  const ExprPool& pool = scope.pool();
  const auto* m = std::get_if<node::Mul>(&pool.node(step.before));
  if (!m || m->children.size() != 2) return Outcome::NoMatch;
  auto [b0, e0] = split_integer_power(pool, m->children[0]);
  auto [b1, e1] = split_integer_power(pool, m->children[1]);
  // Without a negative exponent nothing is divided away, so no non-zero hypothesis is needed and
  // later stages handle the step.
  if (b0 != b1 || (e0 >= 0 && e1 >= 0)) return Outcome::NoMatch;
  // Two 64-bit exponents can overflow when added, so the sum is widened. For x^-1 * x^3 it is 2,
  // and the result must then be x^2.
  const __int128 s = __int128(e0) + e1;
  bool after_ok;
  if (s == 0) {
    // The result must be the Integer node 1; a Rational node equal to 1 does not match.
    after_ok = is_one_value(pool, step.after) && pool.kind(step.after) == NodeKind::Integer;
  } else if (s == 1) {
    after_ok = step.after == b0 || (integer_power(pool, step.after) &&
                                     integer_power(pool, step.after)->first == b0 &&
                                     integer_power(pool, step.after)->second == 1);
  } else {
    auto ap = integer_power(pool, step.after);
    after_ok = ap && ap->first == b0 && __int128(ap->second) == s;
  }
  if (!after_ok) return Outcome::NoMatch;
  auto hyp = nonzero_hypothesis(scope, b0, step.side_conditions);
  if (!hyp) return Outcome::Refuse;
  // With s equal to 0 both sides should reduce to 1 and field_simp is left to finish alone,
  // because Lean rejects a further tactic once no goal remains.
  out = LeanTactic{hyp->first, s != 0 ? fmt::format("by\n    field_simp [{}]\n    ring", hyp->second)
                                      : fmt::format("by field_simp [{}]", hyp->second)};
  return Outcome::Tactic;
}

// Base → sorted exponents of the non-numeric factors of a product.
std::map<uint32_t, std::vector<int64_t>> exponent_map(const ExprPool& pool, ExprId id) {
  // For x^-1 * 3 * x^2 the map is x → [-1, 2]. A recorded base has at least one exponent, so
  // front() is valid and is the smallest.
  std::map<uint32_t, std::vector<int64_t>> out;
  for (ExprId f : factors_of(pool, id)) {
    auto [b, n] = split_integer_power(pool, f);
    const NodeKind k = pool.kind(b);
    if (k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float) continue;
    out[raw(b)].push_back(n);
  }
  for (auto& [b, v] : out) std::sort(v.begin(), v.end());
  return out;
}

// A product of three or more factors may drop a reciprocal only into a new one.
bool division_guard(const ExprPool& pool, const RewriteStep& step) {
  if (factors_of(pool, step.before).size() < 3) return true;
  const auto before = exponent_map(pool, step.before), after = exponent_map(pool, step.after);
  for (const auto& [b, exps] : before) {
    const int64_t m = exps.front();
    if (m >= 0) continue;
    if (auto it = after.find(b); it != after.end()) {
      // The base survives, but its lowest exponent may not rise: x^-1 * x^2 * y becoming x * y
      // goes from -1 to 1 and is refused.
      if (it->second.front() > m) return false;
    } else {
      // The base is gone, so some base absent before must now carry a negative exponent, as when
      // x^-1 * y^-1 * z becomes (x * y)^-1 * z.
      bool fresh = false;
      for (const auto& [ab, aexps] : after)
        if (!before.contains(ab) && aexps.front() < 0) fresh = true;
      if (!fresh) return false;
    }
  }
  return true;
}

std::optional<LeanTactic> positivity_rule(LeanScope& scope, const RewriteStep& step) {
  if (step.side_conditions.empty()) return std::nullopt;
  auto symbols = positive_symbols(scope.pool(), step.side_conditions);
  if (!symbols) return std::nullopt;
  std::vector<std::string> v;
  for (ExprId s : *symbols) v.push_back(scope.name_of(s));
  // Names follow the order of the side conditions, and log_of_quotient relies on it: the first
  // symbol is the numerator, the second the inverted denominator. A rule with the wrong number of
  // symbols falls through to the table.
  std::string tactic;
  const std::string_view r = step.rule;
  if (r == "abs_of_positive" && v.size() == 1) tactic = fmt::format("by rw [abs_of_pos hpos_{}]", v[0]);
  else if (r == "exp_of_log" && v.size() == 1) tactic = fmt::format("by rw [Real.exp_log hpos_{}]", v[0]);
  else if ((r == "sum_of_logs" || r == "log_of_product" || r == "log_of_product_positive") && v.size() == 2)
    tactic = fmt::format("by rw [Real.log_mul (ne_of_gt hpos_{}) (ne_of_gt hpos_{})]", v[0], v[1]);
  else if (r == "log_of_quotient" && v.size() == 2)
    tactic = fmt::format("by rw [Real.log_mul (ne_of_gt hpos_{}) (inv_ne_zero (ne_of_gt hpos_{})), Real.log_inv]; ring",
                         v[0], v[1]);
  else
    return std::nullopt;
  std::string hyps;
  for (const std::string& n : v) hyps += fmt::format("{}(hpos_{} : 0 < {})", hyps.empty() ? "" : " ", n, n);
  return LeanTactic{hyps, tactic};
}

std::optional<LeanTactic> table_tactic(std::string_view rule) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"add_zero", "by simp [add_zero]"},
      {"mul_one", "by simp [mul_one]"},
      {"mul_zero", "by simp [mul_zero]"},
      {"pow_zero", "by simp [pow_zero]"},
      {"pow_one", "by simp [pow_one]"},
      {"sin_neg", "by simp [Real.sin_neg]"},
      {"cos_neg", "by simp [Real.cos_neg]"},
      {"sin_sq_plus_cos_sq", "by simp [Real.sin_sq_add_cos_sq, Real.cos_sq_add_sin_sq]"},
      {"tan_expand", "by rw [Real.tan_eq_sin_div_cos, div_eq_mul_inv]"},
      {"log_of_exp", "by simp [Real.log_exp]"},
      {"log_of_pow", "by simp [Real.log_pow]"},
      {"product_of_exps", "by simp only [← Real.exp_add]"},
      {"const_fold", "by ring"},
      {"flatten_add", "by ring"},
      {"flatten_mul", "by ring"},
      {"collect_add_terms", "by ring"},
      {"collect_mul_factors", "by ring"},
      {"canonical_order", "by ring"},
      {"expand_mul", "by ring"},
      {"constant_rule", "by ring"},
      {"constant_multiple_rule", "by ring"},
      {"sum_rule", "by ring"},
      {"power_rule", "by ring"},
  };
  // Rules whose step needs an argument no single tactic gives.
  static constexpr std::string_view kUnprovable[] = {
      "int_sin", "int_cos", "int_exp", "log_rule", "exp_of_log", "sum_of_logs", "log_of_product",
      "log_of_quotient", "abs_of_positive", "log_of_product_positive",
  };
  // Several of these names also appear in positivity_rule; they get here only when it declined,
  // for instance because a condition is not on a plain symbol.
  for (std::string_view u : kUnprovable)
    if (u == rule) return std::nullopt;
  for (const auto& [name, tactic] : kTable)
    if (name == rule) return LeanTactic{"", std::string(tactic)};
  // An unknown rule gets a generic attempt, and this is the one place here that sets the third
  // field.
  return LeanTactic{"", "by ring_nf; simp", true};
}

}  // namespace

std::optional<LeanTactic> lean_tactic_for_rule(LeanScope& scope, const RewriteStep& step) {
  const ExprPool& pool = scope.pool();
  if (step.rule == "sin_double_angle") return double_angle(scope, step);
  LeanTactic t;
  switch (cancellation(scope, step, t)) {
    case Outcome::Tactic: return t;
    case Outcome::Refuse: return std::nullopt;
    case Outcome::NoMatch: break;
  }
  // Lean defines 0⁻¹ as 0, so inv_inv holds for zero too and needs no hypothesis.
  if (auto b = double_reciprocal_base(pool, step.before)) {
    auto ap = integer_power(pool, step.after);
    if (step.after == *b || (ap && ap->first == *b && ap->second == 1)) return LeanTactic{"", "by simp [inv_inv]"};
  }
  // This must precede the name-based stages. Since 0⁻¹ is 0 in Lean, x⁻¹ * x * y = y is false at x
  // = 0, whatever the rule is called.
  if (!division_guard(pool, step)) return std::nullopt;
  if (auto p = positivity_rule(scope, step)) return p;
  auto tactic = table_tactic(step.rule);
  // Lean's sorry closes a goal without proving it, so an entry using it is refused.
  if (tactic && tactic->tactic.find("sorry") != std::string::npos) return std::nullopt;
  return tactic;
}

}  // namespace quorvane::lean
