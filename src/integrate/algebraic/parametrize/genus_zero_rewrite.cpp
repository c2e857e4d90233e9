/*
 * Carries an integrand from x to t by a recursive walk over its expression. Subexpressions free of
 * x are kept, x itself becomes its expression in t, and powers of the radicand with a fractional
 * exponent become integer powers of the root. A node that fits none of these cases yields nullopt,
 * and powers pass such a failure upwards, so a partly rewritten integrand is not returned from
 * them.
 */
#include "integrate/algebraic/parametrize/genus_zero_rewrite.hpp"

#include <absl/container/flat_hash_map.h>

#include <cstdlib>
#include <vector>

#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/parametrize/sqrt_rewrite.hpp"
#include "integrate/base/memo_rewriter.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

class RadicalRewrite : public MemoRewriter<RadicalRewrite, std::optional<ExprId>> {
 public:
  RadicalRewrite(ExprId x, const RadicalSubstitution& sub, ExprPool& pool) : x_(x), sub_(sub), pool_(pool) {}

 private:
  friend MemoRewriter;

  std::optional<ExprId> compute(ExprId e) {
    if (e == x_) return sub_.big_x;
    // This test comes before the radical cases, so a constant such as √2 survives without having
    // to match the radicand.
    if (is_free_of_rec(e, x_, pool_, free_memo_)) return e;
    if (auto rebuilt = rewrite_sum_or_product(e, pool_)) return *rebuilt;
    const ExprData& d = pool_.node(e);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (const auto* k = std::get_if<node::Integer>(&pool_.node(w->exp))) {
        if (!k->value.fits_i64() || std::abs(k->value.to_i64()) > kMaxSubstitutedPower) return std::nullopt;
        // An integer power may have any base that can itself be rewritten, while a fractional
        // power below needs the radicand as its base.
        const auto base = rewrite(w->base);
        if (!base) return std::nullopt;
        return pool_.pow(*base, w->exp);
      }
      if (const auto* k = std::get_if<node::Rational>(&pool_.node(w->exp))) {
        const mpq_class& q = k->value.inner;
        if (!q.get_num().fits_slong_p() || !q.get_den().fits_slong_p()) return std::nullopt;
        return radical_power(w->base, q.get_num().get_si(), q.get_den().get_si());
      }
      return std::nullopt;
    }
    if (const auto* call = std::get_if<node::Func>(&d); call && call->args.size() == 1) {
      if (pool_.head(e) == Head::sqrt) return radical_power(call->args[0], 1, 2);
      if (pool_.head(e) == Head::cbrt) return radical_power(call->args[0], 1, 3);
    }
    return std::nullopt;
  }

  // R^(p/q) = root^(n·p/q) when b is R and q divides n·p.
  std::optional<ExprId> radical_power(ExprId b, int64_t p, int64_t q) {
    if (!matches_rational_function(b, x_, sub_.num, sub_.den, pool_)) return std::nullopt;
    // The product of two 64-bit values is formed in 128 bits so that it cannot overflow before the
    // range check. With index 6, R^(2/3) gives m = 12 and k = 4, so t⁴; with index 2, R^(1/3)
    // fails because 3 does not divide 2.
    const __int128 m = __int128(sub_.index) * p;
    if (m % q != 0) return std::nullopt;
    const __int128 k = m / q;
    if (k > kMaxSubstitutedPower || k < -kMaxSubstitutedPower) return std::nullopt;
    const ExprId exponent = pool_.integer_i64(int64_t(k));
    return pool_.pow(sub_.root, exponent);
  }

  ExprId x_;
  // Held by reference, so the substitution must outlive the rewriter; rewrite_radical uses it
  // within a single call.
  const RadicalSubstitution& sub_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

}  // namespace

std::optional<ExprId> rewrite_radical(ExprId e, ExprId x, const RadicalSubstitution& sub, ExprPool& pool) {
  return RadicalRewrite(x, sub, pool).rewrite(e);
}

}  // namespace quorvane
