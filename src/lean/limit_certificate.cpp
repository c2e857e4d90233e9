/*
 * Proves a limit by recognising the exact shape of f and L and pasting in the library lemma that
 * fits. The small predicates match stored node structure, in either factor order where a product
 * is involved, without simplifying anything. choose_tactic turns a match into a proof text and
 * notes whether it holds at 0 or at +∞; lean_limit_certificate compares that with the point asked,
 * prints the statement and assembles the file.
 */
#include "lean/limit_certificate.hpp"

#include <fmt/format.h>

#include "lean/lean_expr.hpp"
#include "lean/rewrite_certificate.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

// Opening Real and Filter lets the proofs below use short names such as cos_zero and
// tendsto_exp_atTop.
constexpr std::string_view kLimitHeader =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Pow.Real\n"
    "import Mathlib.Analysis.SpecialFunctions.Pow.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
    "import Mathlib.Analysis.Calculus.Deriv.Slope\n"
    "import Mathlib.Topology.Algebra.Order.LiminfLimsup\n"
    "\n"
    "open Real Filter Topology\n"
    "\n";

bool is_infinity_symbol(const ExprPool& pool, ExprId id) {
  const auto name = symbol_name(pool, id);
  return name && *name == "∞";
}

// Two-factor product as the pair of factors in stored order.
std::optional<std::pair<ExprId, ExprId>> two_factors(const ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  // A product of three or more factors is not regrouped, so it matches none of the two-factor
  // shapes.
  if (!m || m->children.size() != 2) return std::nullopt;
  return std::pair{m->children[0], m->children[1]};
}

// (-1)·x in either order.
bool is_neg_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto p = two_factors(pool, id);
  if (!p) return false;
  return (is_integer_value(pool, p->first, -1) && p->second == x) ||
         (p->first == x && is_integer_value(pool, p->second, -1));
}

bool is_exp_neg_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto app = unary_application(pool, id);
  return app && app->first == Head::exp && is_neg_var(pool, app->second, x);
}

bool is_sinc(const ExprPool& pool, ExprId f, ExprId x) {
  auto p = two_factors(pool, f);
  if (!p) return false;
  auto is_sin = [&](ExprId e) {
    auto app = application_of_var(pool, e, x);
    return app && *app == Head::sin;
  };
  auto is_recip = [&](ExprId e) { return reciprocal_base(pool, e) == x; };
  return (is_sin(p->first) && is_recip(p->second)) || (is_recip(p->first) && is_sin(p->second));
}

// (1 + a·x⁻¹)^x with a product of integers a: yields a.
std::optional<mpz_class> compound_limit_rate(const ExprPool& pool, ExprId f, ExprId x) {
  const auto* pw = std::get_if<node::Pow>(&pool.node(f));
  if (!pw || pw->exp != x) return std::nullopt;
  const auto* sum = std::get_if<node::Add>(&pool.node(pw->base));
  if (!sum || sum->children.size() != 2) return std::nullopt;
  // The 1 may be stored on either side of the sum; t becomes the other term.
  ExprId t = sum->children[1];
  if (is_one_value(pool, sum->children[1])) t = sum->children[0];
  else if (!is_one_value(pool, sum->children[0])) return std::nullopt;
  if (reciprocal_base(pool, t) == x) return mpz_class(1);
  const auto* m = std::get_if<node::Mul>(&pool.node(t));
  if (!m) return std::nullopt;
  // Integer factors multiply up while x⁻¹ must occur exactly once: 2·3·x⁻¹ yields 6. A factor of
  // any other kind, a second x⁻¹ or none at all rejects the term, since the lemma covers a
  // constant over x only.
  mpz_class a = 1;
  int reciprocals = 0;
  for (ExprId c : m->children) {
    if (const auto* n = std::get_if<node::Integer>(&pool.node(c))) a *= n->value.inner;
    else if (reciprocal_base(pool, c) == x) ++reciprocals;
    else return std::nullopt;
  }
  if (reciprocals != 1) return std::nullopt;
  return a;
}

// L has to be written as exp of that same integer: with a = 2 only exp(2) matches, not an equal
// value in another form.
bool is_exp_of_integer(const ExprPool& pool, ExprId L, const mpz_class& a) {
  auto app = unary_application(pool, L);
  if (!app || app->first != Head::exp) return false;
  const auto* n = std::get_if<node::Integer>(&pool.node(app->second));
  return n && n->value.inner == a;
}

struct Choice {
  std::string tactic;
  bool at_zero = false;
};

// The claimed limit L is part of each match, so a wrong L finds no tactic and no false statement
// is printed. The first match wins; only the sin x / x entry sets at_zero.
std::optional<Choice> choose_tactic(ExprId f, ExprId x, ExprId L, const ExprPool& pool) {
  // The slope of sin at 0 is sin x / x and its derivative there is cos 0 = 1, so the derivative
  // lemma, rewritten as a limit of slopes, is the claim.
  if (is_integer_value(pool, L, 1) && is_sinc(pool, f, x))
    return Choice{"by\n    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))\n"
                  "    simp only [cos_zero] at h\n    convert h using 1\n    ext x\n"
                  "    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]",
                  true};
  if (auto a = compound_limit_rate(pool, f, x); a && is_exp_of_integer(pool, L, *a))
    return Choice{fmt::format("by\n    simpa [div_eq_mul_inv, one_div, mul_comm] using tendsto_one_plus_div_rpow_exp ({} : ℝ)",
                              a->get_str())};
  const bool zero = is_integer_value(pool, L, 0);
  if (zero && is_exp_neg_var(pool, f, x)) return Choice{"tendsto_exp_neg_atTop_nhds_zero"};
  if (zero) {
    if (auto p = two_factors(pool, f)) {
      // Either factor may be the power. A bare x counts as n = 1, since it is not stored as a
      // power: x·exp(-x) uses the lemma with 1, x^3·exp(-x) with 3.
      for (auto [power, other] : {*p, std::pair{p->second, p->first}}) {
        const std::optional<int64_t> n = power == x ? std::optional<int64_t>(1) : var_power_1_to_64(pool, power, x);
        if (n && is_exp_neg_var(pool, other, x))
          return Choice{fmt::format("by\n    simpa [mul_comm] using tendsto_pow_mul_exp_neg_atTop_nhds_zero {}", *n)};
      }
    }
  }
  if (is_infinity_symbol(pool, L)) {
    if (auto app = application_of_var(pool, f, x); app && *app == Head::exp) return Choice{"tendsto_exp_atTop"};
    if (f == x) return Choice{"tendsto_id"};
    // The lemma wants a proof that the exponent is not zero, and Nat.succ_ne_zero k proves k + 1 ≠
    // 0; for x^3 the argument is therefore 2.
    if (auto n = var_power_1_to_64(pool, f, x)) return Choice{fmt::format("tendsto_pow_atTop (Nat.succ_ne_zero {})", *n - 1)};
  }
  if (zero) {
    auto p = two_factors(pool, f);
    // Also accepts 1/x stored as the product 1·x⁻¹.
    const bool one_over = p && is_one_value(pool, p->first) && reciprocal_base(pool, p->second) == x;
    if (reciprocal_base(pool, f) == x || one_over) return Choice{"by\n    simpa [mul_one] using tendsto_inv_atTop_zero"};
  }
  return std::nullopt;
}

}  // namespace

LeanCertificate lean_limit_certificate(ExprId f, ExprId x, ExprId L, LimitPoint point, const ExprPool& pool) {
  if (pool.kind(x) != NodeKind::Symbol) return {};
  const auto choice = choose_tactic(f, x, L, pool);
  // The certificate states the limit at the point asked, or nothing.
  if (!choice || choice->at_zero != (point == LimitPoint::Zero)) return {};
  LeanScope scope(pool);
  scope.begin_example();
  // The lambda binds x itself, so the example takes no binders; naming x first makes it v0.
  const std::string xs = scope.name_of(x);
  // The negation form prints (-1)·x as (-x), the shape in which the exponential lemmas state their
  // argument.
  const std::string ft = lean_expr(scope, f, true);
  std::string target = "Filter.atTop", value = "+∞";
  // The infinity symbol has no Lean term and would fail the scope, so that case keeps the filter
  // atTop and is never printed as an expression.
  if (!is_infinity_symbol(pool, L)) {
    value = lean_expr(scope, L);
    // A literal such as (1 : ℝ) brings its own parentheses; an application such as Real.exp (…)
    // needs a pair to be a single argument of nhds.
    target = value.starts_with("(") ? "(nhds " + value + ")" : "(nhds (" + value + "))";
  }
  if (scope.failed()) return {};
  // Inserted below as an argument, not used as a format string, so {0} reaches Lean unchanged as
  // the set holding zero; its complement punctures the neighbourhood.
  const std::string source = choice->at_zero ? "(nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ)" : "Filter.atTop";
  const std::string body = fmt::format(
      "-- Filter.Tendsto certificate: lim_{{{}}} f(x) = {}\n"
      "example : Filter.Tendsto (fun ({} : ℝ) => {}) {} {} :=\n  {}\n",
      choice->at_zero ? "x→0" : "x→+∞", value, xs, ft, source, target, choice->tactic);
  std::string text = assemble_file(kLimitHeader, scope, body);
  if (!acceptable_certificate(text)) return {};
  return {std::move(text), false};
}

}  // namespace quorvane::lean
