/*
 * Integrates f·dx when its single square root is over a quadratic that is positive only between
 * two real roots. The entry point centres the quadratic and rewrites f in the placeholders w
 * (shifted variable), s (scaled root) and amp (scale), then multiplies by s so that what remains
 * must be a polynomial in w. MomentForm removes even powers of s and collects coefficients by
 * degree; the moment recurrence turns these into a closed form. Only after that are the
 * placeholders replaced by expressions in x, and the candidate must pass certification before it
 * is returned. A shape that fails any stage gives a decline.
 */
#include "integrate/algebraic/parametrize/arcsine.hpp"

#include <absl/container/flat_hash_map.h>

#include <map>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/euler.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/parametrize/sqrt_rewrite.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Σ c_k·w^k by degree.
using TermMap = std::map<int64_t, ExprId>;

// Highest moment the reduction builds: ∫x^(10¹²)/√(1 − x²) is refused here.
constexpr int64_t kMaxMoment = kMaxSubstitutedPower;

// Both passes memoise by expression id, so a shared subexpression is processed once. The memos
// hold only for the w, s and q given at construction, so another substitution needs its own
// instance.
class MomentForm {
 public:
  MomentForm(ExprId w, ExprId s, ExprId q, ExprPool& pool) : w_(w), s_(s), q_(q), pool_(pool) {}

  // e with every s^(2j) written as q^j.
  ExprId even_powers_reduced(ExprId e) {
    if (auto it = reduced_.find(e); it != reduced_.end()) return it->second;
    const ExprId r = reduce(e);
    reduced_.emplace(e, r);
    return r;
  }

  // e as a polynomial in w with coefficients free of w.
  std::optional<TermMap> terms(ExprId e) {
    if (auto it = terms_.find(e); it != terms_.end()) return it->second;
    std::optional<TermMap> r = convert(e);
    terms_.emplace(e, r);
    return r;
  }

 private:
  ExprId reduce(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const auto* s = std::get_if<node::Add>(&d)) return pool_.add(reduced_all(s->children));
    if (const auto* m = std::get_if<node::Mul>(&d)) return pool_.mul(reduced_all(m->children));
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (w->base == s_) {
        // Negative even exponents pass this test too: s^(−2) becomes q^(−1), which convert later
        // refuses because a negative power of w is no polynomial. An odd power such as s^3 stays
        // whole, and the caller then declines because s is still present.
        const auto* k = std::get_if<node::Integer>(&pool_.node(w->exp));
        if (k && k->value.fits_i64() && k->value.to_i64() % 2 == 0)
          return pool_.pow(q_, pool_.integer_i64(k->value.to_i64() / 2));
        return e;
      }
      return pool_.pow(even_powers_reduced(w->base), w->exp);
    }
    if (const auto* call = std::get_if<node::Func>(&d)) return pool_.func(call->name, reduced_all(call->args));
    return e;
  }

  std::vector<ExprId> reduced_all(const std::vector<ExprId>& operands) {
    std::vector<ExprId> out;
    out.reserve(operands.size());
    for (ExprId c : operands) out.push_back(even_powers_reduced(c));
    return out;
  }

  std::optional<TermMap> convert(ExprId e) {
    budget_poll();
    if (e == w_) return TermMap{{1, pool_.integer_i32(1)}};
    // Anything without w becomes one degree-0 coefficient, whatever its form. That is why amp^(−1)
    // is accepted here while a negative power of w is refused below.
    if (is_free_of_rec(e, w_, pool_, free_memo_)) return TermMap{{0, e}};
    const ExprData& d = pool_.node(e);
    if (const auto* s = std::get_if<node::Add>(&d)) {
      TermMap sum;
      for (ExprId c : s->children) {
        const auto t = terms(c);
        if (!t) return std::nullopt;
        for (const auto& [k, coeff] : *t) add_into(sum, k, coeff);
      }
      return sum;
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      TermMap product{{0, pool_.integer_i32(1)}};
      for (ExprId c : m->children) {
        const auto t = terms(c);
        if (!t) return std::nullopt;
        auto next = times(product, *t);
        if (!next) return std::nullopt;
        product = std::move(*next);
      }
      return product;
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool_.node(w->exp));
      // The exponent is bounded before the loop, which multiplies once per unit of the exponent;
      // exponent 0 leaves the constant 1.
      if (!k || !k->value.fits_i64() || k->value.to_i64() < 0 || k->value.to_i64() > kMaxMoment) return std::nullopt;
      const auto base = terms(w->base);
      if (!base) return std::nullopt;
      TermMap power{{0, pool_.integer_i32(1)}};
      for (int64_t i = 0; i < k->value.to_i64(); ++i) {
        auto next = times(power, *base);
        if (!next) return std::nullopt;
        power = std::move(*next);
      }
      return power;
    }
    return std::nullopt;
  }

  // Equal degrees merge by adding coefficients. An entry whose coefficients cancel is not erased,
  // so the top degree can exceed the true degree, which costs extra moments but leaves the sum
  // unchanged.
  void add_into(TermMap& m, int64_t k, ExprId c) {
    auto [it, inserted] = m.try_emplace(k, c);
    if (!inserted) it->second = pool_.add({it->second, c});
  }

  // None past the highest moment.
  std::optional<TermMap> times(const TermMap& a, const TermMap& b) {
    TermMap out;
    for (const auto& [ka, ca] : a) {
      for (const auto& [kb, cb] : b) {
        budget_poll();
        // The bound is tested on each product of terms, so a product of several allowed powers
        // cannot pass it either.
        if (ka + kb > kMaxMoment) return std::nullopt;
        add_into(out, ka + kb, pool_.mul({ca, cb}));
      }
    }
    return out;
  }

  ExprId w_, s_, q_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, ExprId> reduced_;
  absl::flat_hash_map<ExprId, std::optional<TermMap>> terms_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

// Σ c_k·I_k with I_k = ∫ w^k/√(r² − w²) dw written in s = √(r² − w²):
// I_0 = asin(w/r), I_1 = −s, I_k = −w^(k−1)·s/k + (k − 1)·r²/k·I_(k−2).
ExprId arcsin_moment_integral(const TermMap& terms, ExprId w, ExprId s, const mpq_class& r2, ExprPool& pool) {
  // The map is ordered by degree, so its last key is the highest moment needed.
  const int64_t top = terms.empty() ? 0 : terms.rbegin()->first;
  const ExprId rho = pool.func("sqrt", {pool.from_rational(r2)});
  std::vector<ExprId> moments;
  moments.push_back(pool.func("asin", {pool.mul({w, pool.pow(rho, pool.integer_i32(-1))})}));
  // I_1 is stored even when only I_0 is needed, so moments[k] is I_k throughout and moments[k - 2]
  // exists from k = 2 on.
  moments.push_back(pool.mul({pool.integer_i32(-1), s}));
  for (int64_t k = 2; k <= top; ++k) {
    // With r² = 4 and k = 2 this gives −w·s/2, and the tail gives (1/2)·4·I_0 = 2·asin(w/2).
    const ExprId head = pool.mul({pool.from_rational(mpq_class(-1, k)), pool.pow(w, pool.integer_i64(k - 1)), s});
    mpq_class factor = mpq_class(k - 1, k) * r2;
    factor.canonicalize();
    const ExprId tail = pool.mul({pool.from_rational(factor), moments[k - 2]});
    moments.push_back(pool.add({head, tail}));
  }
  std::vector<ExprId> sum;
  for (const auto& [k, c] : terms) sum.push_back(pool.mul({c, moments[k]}));
  return sum.size() == 1 ? sum[0] : pool.add(std::move(sum));
}

}  // namespace

StrategyOutcome integrate_arcsin_quadratic(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  const auto q = quadratic_radicand(f, x, ctx.pool);
  if (!q || q->a >= 0) return Declined{};
  ExprPool& pool = ctx.pool;
  // R = a·(r² − (x − h)²) with a = −c2 > 0.
  const mpq_class a = -q->a;
  // For R = 3 + 2x − x², a = 1, h = 1 and r² = (4 + 12)/4 = 4, so the roots are 1 ± 2.
  const mpq_class h = -q->b / (2 * q->a);
  const mpq_class r2 = (q->b * q->b - 4 * q->c * q->a) / (4 * q->a * q->a);
  // Zero means a double root and a negative value no real root; in both cases R is positive
  // nowhere.
  if (r2 <= 0) return Declined{};

  const ExprId w = placeholder(pool, "$arcsin_w$");
  const ExprId s = placeholder(pool, "$arcsin_s$");
  // The scale √a stays a symbol until the end, so the moment passes carry it as a plain
  // coefficient.
  const ExprId amp = placeholder(pool, "$arcsin_amp$");
  const ExprId big_x = pool.add({w, pool.from_rational(h)});
  const auto g = rewrite_sqrt_split(f, x, q->p, amp, s, big_x, pool);
  if (!g) return Declined{};
  // dx = dw and √R = amp·s, so ∫ f dx = ∫ (g·s)/s dw.
  const ExprId w2 = pool.pow(w, pool.integer_i32(2));
  const ExprId q_w = pool.add({pool.from_rational(r2), pool.mul({pool.integer_i32(-1), w2})});
  MomentForm form(w, s, q_w, pool);
  // For f = √R, g·s is amp·s², which becomes amp·(r² − w²): coefficient amp·r² at degree 0 and
  // −amp at degree 2. For f = 1/√R only 1/amp is left.
  const ExprId cleared = form.even_powers_reduced(simplify(pool.mul({*g, s}), pool).value);
  // A remaining s means that f has a part without the root, or holds the root where it cannot be
  // cleared, and the moments do not cover that.
  if (!is_free_of(cleared, s, pool)) return Declined{};
  const auto terms = form.terms(cleared);
  if (!terms) return Declined{};
  const ExprId moments = arcsin_moment_integral(*terms, w, s, r2, pool);

  const ExprId sqrt_a = pool.func("sqrt", {pool.from_rational(a)});
  // s stands for √(r² − w²), which is √R/√a, so the root is written back with the radicand as it
  // appears in f.
  const ExprId root = pool.mul({pool.func("sqrt", {q->radicand}), pool.pow(sqrt_a, pool.integer_i32(-1))});
  const SubsMap back{{w, pool.add({x, pool.from_rational(-h)})}, {amp, sqrt_a}, {s, root}};
  const ExprId F = simplify(subs(moments, back, pool), pool).value;
  if (!certify_candidate(F, f, q->radicand, x, pool)) return Declined{};
  return substitution_answer(F, f, x, pool, "algebraic_arcsin_quadratic");
}

}  // namespace quorvane
