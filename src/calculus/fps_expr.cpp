/*
 * Turns an expression into a lazy rational series and writes a series back as a truncated
 * polynomial with its O term. The series side keeps a batch of Taylor coefficients and expands the
 * expression again, wider, when an index falls outside it.
 */
#include "calculus/fps_expr.hpp"

#include <algorithm>

#include "calculus/series.hpp"

namespace quorvane {

namespace {

// Coefficients fetched from the expansion engine in batches that at least
// double, so n coefficients cost O(log n) expansions.
class ExprRule final : public FpsRule {
 public:
  ExprRule(ExprPool& pool, ExprId expr, ExprId var) : pool_(pool), expr_(expr), var_(var) {}
  mpq_class coefficient(uint64_t n, std::span<const mpq_class>) override {
    if (n < cache_.size()) return cache_[n];
    // Batch sizes run 4, 8, 16 when coefficients are asked for in order; n + 1 covers a jump. Each
    // batch replaces the previous one from index 0.
    const uint64_t m = std::max<uint64_t>({4, 2 * cache_.size(), n + 1});
    auto r = rational_taylor_coefficients(expr_, var_, static_cast<uint32_t>(std::min<uint64_t>(m, kSeriesMaxWidth)),
                                          pool_);
    // A later batch that fails is an error of that coefficient, not zeros.
    if (!r) throw FpsCoefficientError(r.error().message());
    // The width is capped, so a batch can still end before n.
    if (r->size() <= n) throw FpsCoefficientError("series expansion failed: coefficient index beyond the expansion limit");
    cache_ = std::move(*r);
    return cache_[n];
  }

 private:
  ExprPool& pool_;
  ExprId expr_, var_;
  std::vector<mpq_class> cache_;
};

}  // namespace

std::expected<Fps, FpsError> fps_from_expr(ExprId expr, ExprId var, ExprPool& pool) {
  // Expanding one coefficient now reports an unsuitable expression as a returned error; failures
  // at higher indices can only be thrown later by coeff.
  auto probe = rational_taylor_coefficients(expr, var, 1, pool);
  if (!probe) return std::unexpected(probe.error());
  return Fps(std::make_shared<ExprRule>(pool, expr, var));
}

ExprId fps_to_expr(const Fps& f, ExprId var, uint32_t order, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (uint32_t j = 0; j < order; ++j) {
    const mpq_class c = f.coeff(j);
    // Zero terms are dropped, so a series that vanishes below order leaves just the O term. For
    // exp and order 3 the result is 1 + x + 1/2 x^2 + O(x^3).
    if (sgn(c) == 0) continue;
    const ExprId k = pool.from_rational(c);
    if (j == 0) {
      terms.push_back(k);
    } else if (j == 1) {
      terms.push_back(pool.mul({k, var}));
    } else {
      const ExprId e = pool.integer_i64(j);
      const ExprId p = pool.intern(node::Pow{var, e});
      terms.push_back(pool.mul({k, p}));
    }
  }
  const ExprId o = pool.integer_i64(order);
  const ExprId p = pool.intern(node::Pow{var, o});
  terms.push_back(pool.intern(node::BigO{p}));
  return pool.add(std::move(terms));
}

}  // namespace quorvane
