/*
 * Sends a rational root of a curve polynomial to infinity and carries a divisor's points along.
 * The polynomial is shifted to the root and its coefficients are reversed; the degree that remains
 * shows whether the root was simple. Each point is then mapped with a rational power that bounds
 * its result size before computing.
 */
#include "integrate/algebraic/curves/move_root.hpp"

#include <algorithm>
#include <string>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

std::optional<MovedCurve> move_root_to_infinity(const QPoly& p, const mpq_class& alpha,
                                                const std::vector<DivisorPoint>& points) {
  const int64_t d = qpoly_degree(p);
  if (d < 2) return std::nullopt;
  // S = P(x + α) by Horner's rule, then R = X^d·S(1/X): its top coefficient is
  // P(α), the next one P′(α).
  QPoly s;
  const QPoly shift{alpha, mpq_class(1)};
  for (int64_t i = d; i >= 0; --i) s = qpoly_add(qpoly_mul(s, shift), QPoly{p[size_t(i)]});
  QPoly r(size_t(d) + 1);
  for (size_t j = 0; j < s.size(); ++j) r[size_t(d) - j] = s[j];
  r = qpoly_trimmed(std::move(r));
  // Degree d means P(α) ≠ 0, and a degree below d − 1 means P′(α) = 0 as well, a multiple root.
  if (qpoly_degree(r) != d - 1) return std::nullopt;
  // For d = 2g + 2 this is g + 1, the power of X that scales y: d = 6 gives 3.
  const uint64_t m = uint64_t(d - 2) / 2 + 1;
  MovedCurve out{std::move(r), {}};
  for (const DivisorPoint& pt : points) {
    budget_poll();
    const mpq_class delta = pt.x - alpha;
    if (delta == 0) return std::nullopt;
    mpq_class x = 1 / delta;
    auto xm = rational_pow(x, int64_t(m));
    if (!xm) fatal("move_root_to_infinity: a power of a nonzero base");
    mpq_class y = pt.y * *xm;
    out.points.push_back({std::move(x), std::move(y), pt.coefficient});
  }
  return out;
}

std::expected<mpq_class, IntegrationError> rational_pow(const mpq_class& q, int64_t e) {
  if (q == 0 && e < 0) return std::unexpected(IntegrationError{IntegrationError::Kind::DivisionByZero});
  // |e| without the overflow of −INT64_MIN.
  const unsigned long mag = e < 0 ? (unsigned long)(0) - (unsigned long)(e) : (unsigned long)(e);
  const size_t bits = std::max(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
  // One bit means numerator and denominator are 0 or ±1, whose powers never grow. Dividing the cap
  // avoids overflow in mag · bits: with 4 bits, mag may reach 2^18.
  if (bits > 1 && mag > kMaxRationalPowerBits / bits)
    return std::unexpected(IntegrationError::not_implemented("a power of a rational with more than " +
                                                             std::to_string(kMaxRationalPowerBits) + " bits"));
  mpq_class r;
  // Powers of coprime integers stay coprime, so a canonical q gives a canonical r.
  mpz_pow_ui(r.get_num_mpz_t(), q.get_num_mpz_t(), mag);
  mpz_pow_ui(r.get_den_mpz_t(), q.get_den_mpz_t(), mag);
  if (e < 0) r = 1 / r;
  return r;
}

}  // namespace quorvane
