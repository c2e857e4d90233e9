/*
 * Builds Lean proof texts for sums and products over integer ranges, returning an empty
 * certificate whenever the input leaves the supported fragment. For a sum, the summand and an
 * antidifference are first checked and printed by sum_shape, and the texts then go into a template
 * that proves the one-step difference and telescopes it. Without a range the claimed value is
 * itself the antidifference; with a range an antidifference is computed and the claimed value
 * becomes the right-hand side. One LeanScope supplies names throughout a certificate, and its
 * failure flag is read at the end, in finished.
 */
#include "lean/finset_certificate.hpp"

#include <fmt/format.h>

#include "lean/index_expr.hpp"
#include "lean/lean_expr.hpp"
#include "lean/rewrite_certificate.hpp"
#include "lean/shapes.hpp"
#include "sum/sum_indefinite.hpp"

namespace quorvane::lean {

namespace {

constexpr std::string_view kFinsetHeader =
    "import Mathlib.Tactic\n"
    "import Mathlib.Algebra.BigOperators.Intervals\n"
    "import Mathlib.Algebra.BigOperators.Group.Finset\n"
    "\n"
    "open Finset\n"
    "\n";

// Largest n whose n! the product certificate compares exactly.
constexpr int64_t kMaxFactorialArgument = 10000;

// The equality test covers an expression that is k itself, so the answer does not hang on whether
// occurs_in counts the root.
bool involves(const ExprPool& pool, ExprId id, ExprId k) { return id == k || occurs_in(pool, id, k); }

// Last gate for the three builders. It must run after the text is assembled, because a naming or
// printing problem is held in the scope and shows up here as an empty certificate.
LeanCertificate finished(std::string text, const LeanScope& scope, bool unchecked) {
  if (scope.failed() || !acceptable_certificate(text) || text.size() > kMaxLeanText) return {};
  return {std::move(text), unchecked};
}

// Printed pieces shared by both sum templates: F is written over k and G over t, since G becomes
// the body of "fun t". `den` and `power` select the proof script and are never both set.
struct SumShape {
  std::string F, G, binder;
  bool den = false, power = false;
};

// The summand and antidifference as texts, or none when the pair is outside
// the telescoping fragment.
std::optional<SumShape> sum_shape(const ExprPool& pool, ExprId F, ExprId G, ExprId k) {
  if (!is_rational_expr_in(pool, F, {k}) || !is_rational_expr_in(pool, G, {k})) return std::nullopt;
  SumShape s;
  s.den = occurs_in_denominator(pool, F, k) || occurs_in_denominator(pool, G, k);
  const bool expo = occurs_in_exponent(pool, F, k) || occurs_in_exponent(pool, G, k);
  // The proof scripts either clear denominators with field_simp or unfold powers with pow_succ;
  // none does both, so a pair such as 1/k with 2^k is refused.
  if (s.den && expo) return std::nullopt;
  if (expo && !(exponent_bases_are_integers(pool, F, k) && exponent_bases_are_integers(pool, G, k))) return std::nullopt;
  s.power = expo;
  auto g = lean_index_expr(pool, G, {{k, "t"}});
  auto f = lean_index_expr(pool, F, {{k, "k"}});
  if (!g || !f) return std::nullopt;
  s.G = std::move(*g);
  s.F = std::move(*f);
  // A summand free of k gets the binder "_k", which Lean accepts as deliberately unused.
  s.binder = involves(pool, F, k) ? "k" : "_k";
  return s;
}

// States the difference for an arbitrary natural k, then the telescoped sum over range n, which
// covers k = 0 to n - 1 and so equals G n - G 0.
LeanCertificate indefinite_sum(const SumShape& s, const LeanScope& scope) {
  // With k in an exponent, ring needs the successor power split first: pow_succ turns 2^(k+1) into
  // 2^k * 2. The `try` keeps the script going when simp has already removed that pattern.
  const std::string step = s.power ? "simp\n  try rw [pow_succ]\n  ring" : "simp\n  ring";
  const std::string proof = s.power ? "intro k\n    simp [G, pow_succ]\n    ring" : "intro k\n    simp [G]\n    ring";
  const std::string Gf = "(fun t : ℕ => " + s.G + ")";
  std::string body = fmt::format(
      "-- Gosper antidifference: G(k+1) − G(k) = F(k)\n"
      "example (k : ℕ) :\n    {0} (k + 1) - {0} k = {1} := by\n  {2}\n"
      "\n"
      "-- The difference telescopes on Finset.range.\n"
      "example (n : ℕ) :\n    ∑ {3} ∈ range n, {1} = {0} n - {0} 0 := by\n  let G : ℕ → ℝ := fun t => {4}\n"
      "  have hΔ : ∀ k : ℕ, G (k + 1) - G k = {1} := by\n    {5}\n  calc\n    ∑ {3} ∈ range n, {1}\n"
      "        = ∑ k ∈ range n, (G (k + 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm\n"
      "    _ = G n - G 0 := sum_range_sub G n\n    _ = {0} n - {0} 0 := by simp [G]\n",
      Gf, s.F, step, s.binder, s.G, proof);
  return finished(assemble_file(kFinsetHeader, scope, body), scope, s.power);
}

// Proves the sum over Icc lo hi as G(hi + 1) - G(lo), then leaves Lean to reduce that difference
// to the claimed C. The lower bound must be a literal; the upper may be a literal or a symbol.
LeanCertificate definite_sum(const SumShape& s, LeanScope& scope, ExprId k, ExprId lo, ExprId hi, ExprId C) {
  const ExprPool& pool = scope.pool();
  if (is_or_contains_infinity(pool, lo) || is_or_contains_infinity(pool, hi) || lo == k || hi == k) return {};
  const auto lb = product_bound(scope, lo);
  const auto hb = product_bound(scope, hi);
  if (!lb || !hb || !std::holds_alternative<int64_t>(*lb)) return {};
  const int64_t l = std::get<int64_t>(*lb);
  const auto* hn = std::get_if<BoundName>(&*hb);
  // A symbolic upper bound n may be 0. From 1 the empty sum still agrees with G(1) - G(1) = 0, but
  // from 5 it would be 0 against G(1) - G(5), so l is limited to 0 or 1. Two literals must satisfy
  // l <= hi.
  if (hn ? l > 1 : l > std::get<int64_t>(*hb)) return {};
  // The proof with denominators derives k ≠ 0 from membership in the range, which is possible only
  // when the range starts at 1 or later.
  if (s.den && l == 0) return {};
  std::optional<std::string> Ct;
  if (hn) {
    // The claimed value may mention the upper bound's symbol and no other. It is printed through
    // lean_index_expr so that the natural n appears cast to ℝ.
    if (!is_rational_expr_in(pool, C, {hn->symbol})) return {};
    Ct = lean_index_expr(pool, C, {{hn->symbol, hn->name}});
  } else {
    if (!is_rational_expr_in(pool, C, {})) return {};
    Ct = lean_expr(scope, C);
  }
  if (!Ct) return {};
  const std::string hi_text = bound_text(*hb);
  const std::string set = fmt::format("Icc ({} : ℕ) {}", l, hi_text);
  const std::string binder = hn ? fmt::format("example ({} : ℕ)", hn->name) : "example";
  const std::string upper = "G " + bound_plus_one(*hb), lower = fmt::format("G {}", l);
  std::string tel;
  // Icc 0 n is rewritten to Ico 0 (n + 1) and then to range (n + 1), where sum_range_sub applies
  // directly.
  if (l == 0) {
    tel = fmt::format("    rw [← Nat.Ico_succ_right, Nat.Ico_zero_eq_range]\n    exact sum_range_sub G ({})\n",
                      bound_plus_one(*hb));
  } else if (l == 1) {
    // Starting at 1, the sum is reindexed by i + 1 over range hi. For 1..4 that is four terms,
    // from G(1) to G(5).
    tel = fmt::format(
        "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    try simp only [Nat.succ_sub_one]\n"
        "    convert sum_range_sub (fun i => G (i + 1)) {} using 1\n    try simp [add_assoc, add_comm, add_left_comm]\n",
        hi_text);
  } else {
    // Reached only for l >= 2, where the check above has ruled out a symbolic upper bound, so
    // reading hi as an integer is valid. The term count is hi - l + 1: for 3..7 it is 5, and G(3 +
    // 5) is the required G(8).
    tel = fmt::format(
        "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    convert sum_range_sub (fun i => G ({} + i)) {} using 1\n"
        "    try simp [add_assoc, add_comm, add_left_comm]\n",
        l, std::get<int64_t>(*hb) - l + 1);
  }
  std::string statement, proof, congruence;
  if (s.den) {
    // The difference is claimed only for k in the range, and the congruence below must pass the
    // membership proof hk along to match.
    statement = fmt::format("∀ k ∈ {}, G (k + 1) - G k = {}", set, s.F);
    proof = "intro k hk\n    have hk0 : k ≠ 0 := by\n      rw [mem_Icc] at hk\n      omega\n    simp [G]\n"
            "    field_simp [hk0]\n    ring";
    congruence = "sum_congr rfl fun k hk => (hΔ k hk).symm";
  } else {
    statement = "∀ k : ℕ, G (k + 1) - G k = " + s.F;
    proof = s.power ? "intro k\n    simp [G, pow_succ]\n    ring" : "intro k\n    simp [G]\n    ring";
    congruence = "sum_congr rfl fun k _ => (hΔ k).symm";
  }
  std::string body = fmt::format(
      "-- Σ_{{k={0}..{1}}} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)\n"
      "{2} :\n    ∑ {3} ∈ {4}, {5} = {6} := by\n  let G : ℕ → ℝ := fun t => {7}\n  have hΔ : {8} := by\n    {9}\n"
      "  have htel : ∑ k ∈ {4}, (G (k + 1) - G k) = {10} - {11} := by\n{12}  calc\n    ∑ {3} ∈ {4}, {5}\n"
      "        = ∑ k ∈ {4}, (G (k + 1) - G k) := {13}\n    _ = {10} - {11} := htel\n    _ = {6} := by\n"
      "        simp [G]\n        try simp [pow_zero]\n        try field_simp\n        try ring\n        try norm_num\n",
      l, hi_text, binder, s.binder, set, s.F, *Ct, s.G, statement, proof, upper, lower, tel, congruence);
  // The closing arithmetic runs through catch-all tactics.
  return finished(assemble_file(kFinsetHeader, scope, body), scope, true);
}

// `claimed` is n! for the bound n: the integer itself, or Γ(n + 1) / factorial(n).
bool is_factorial_of(const ExprPool& pool, ExprId claimed, const ProductBound& hi) {
  if (const auto* n = std::get_if<int64_t>(&hi)) {
    const auto* c = std::get_if<node::Integer>(&pool.node(claimed));
    // The size limit is tested before the factorial is computed. The caller has already refused n
    // below 1, so the unsigned conversion keeps the value.
    if (!c || *n > kMaxFactorialArgument) return false;
    mpz_class f;
    mpz_fac_ui(f.get_mpz_t(), static_cast<unsigned long>(*n));
    return c->value.inner == f;
  }
  const ExprId s = std::get<BoundName>(hi).symbol;
  auto app = unary_application(pool, claimed);
  if (!app) return false;
  if (app->first == Head::factorial) return app->second == s;
  if (app->first != Head::gamma) return false;
  const auto* a = std::get_if<node::Add>(&pool.node(app->second));
  if (!a || a->children.size() != 2) return false;
  // The sum inside Γ may hold its two terms in either order, so both n + 1 and 1 + n are matched.
  return (a->children[0] == s && is_one_value(pool, a->children[1])) ||
         (a->children[1] == s && is_one_value(pool, a->children[0]));
}

}  // namespace

// Chooses between the two sum templates. The pool is mutable because sum_indefinite may need to
// build new expressions in it.
LeanCertificate lean_sum_certificate(ExprId F, ExprId k, std::optional<std::pair<ExprId, ExprId>> range,
                                     ExprId claimed, ExprPool& pool) {
  if (pool.kind(k) != NodeKind::Symbol) return {};
  LeanScope scope(pool);
  scope.begin_example();
  if (!range) {
    auto s = sum_shape(pool, F, claimed, k);
    // The indefinite statement ranges over every natural k including 0 and carries no k ≠ 0
    // hypothesis, so denominators in k are refused.
    if (!s || s->den) return {};
    return indefinite_sum(*s, scope);
  }
  // The telescoping needs an antidifference; the value stated is the one claimed.
  auto G = sum_indefinite(pool, F, k);
  if (!G) return {};
  auto s = sum_shape(pool, F, G->value, k);
  if (!s) return {};
  return definite_sum(*s, scope, k, range->first, range->second, claimed);
}

LeanCertificate lean_product_certificate(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprId claimed,
                                         const ExprPool& pool) {
  if (term != k || pool.kind(k) != NodeKind::Symbol) return {};
  if (is_or_contains_infinity(pool, lo) || is_or_contains_infinity(pool, hi) || lo == k || hi == k) return {};
  LeanScope scope(pool);
  scope.begin_example();
  const auto lb = product_bound(scope, lo);
  const auto hb = product_bound(scope, hi);
  if (!lb || !hb || !std::holds_alternative<int64_t>(*lb) || std::get<int64_t>(*lb) != 1) return {};
  // A literal upper bound below 1 is refused. A symbolic bound needs no such test: at n = 0 the
  // empty product is 1, which equals 0!.
  if (const auto* n = std::get_if<int64_t>(&*hb); n && *n < 1) return {};
  if (!is_factorial_of(pool, claimed, *hb)) return {};
  const std::string m = bound_text(*hb);
  const auto* name = std::get_if<BoundName>(&*hb);
  const std::string binder = name ? fmt::format("example ({} : ℕ)", name->name) : "example";
  std::string body = fmt::format(
      "-- ∏_{{k=1}}^{{n}} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n"
      "{} : ∏ k ∈ Icc (1 : ℕ) {}, k = Nat.factorial {} := by\n  rw [← Nat.Ico_succ_right]\n"
      "  exact prod_Ico_id_eq_factorial {}\n",
      binder, m, m, m);
  return finished(assemble_file(kFinsetHeader, scope, body), scope, false);
}

}  // namespace quorvane::lean
