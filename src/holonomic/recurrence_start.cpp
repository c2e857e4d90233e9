#include "holonomic/recurrence_start.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "holonomic/hyper_term.hpp"
#include "kernel/subs.hpp"
#include "poly/puiseux.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::holonomic {

namespace {

// Integers past the last exceptional point are confirmed by brute force too,
// so that a point the denominators do not show is still seen.
constexpr int64_t kConfirmedPast = 8;
// Exceptional points beyond this are not brute-forced: the recurrence is then
// stated past them.
constexpr int64_t kMaxBruteForceN = 64;
// Terms summed for one S(n) at most.
constexpr int64_t kMaxBruteForceTerms = 4096;

void push_integer_roots(const QPoly& p, std::vector<int64_t>& out) {
  if (p.size() <= 1) return;
  for (const mpq_class& r : qpoly_rational_roots(p))
    if (r.get_den() == 1 && r >= 0 && mpz_fits_slong_p(r.get_num_mpz_t())) out.push_back(r.get_num().get_si());
}

// The integers n >= 0 at which a coefficient of R's numerator or denominator
// (in k, over Q(n)) has a pole, or the leading coefficient of the denominator
// vanishes: there R(n, k) is not the specialisation of the certificate.
std::optional<std::vector<int64_t>> exceptional_points(const CertificateData& cert, ExprId n, ExprId k,
                                                       const ExprPool& pool) {
  auto r = expr_to_qnkfrac(pool, cert.certificate, n, k);
  if (!r) return std::nullopt;
  std::vector<int64_t> out;
  for (const QnPoly* p : {&r->num, &r->den})
    for (const RatUniFrac& c : p->c) {
      budget_poll();
      push_integer_roots(c.den, out);
    }
  if (!r->den.is_zero()) push_integer_roots(r->den.c[size_t(r->den.degree())].num, out);
  return out;
}

// F(m, j) exactly, when the term has a rational value there.
std::optional<mpq_class> term_at(ExprId term, ExprId n, ExprId k, int64_t m, int64_t j, ExprPool& pool) {
  const ExprId v = simplify(subs(term, SubsMap{{n, pool.integer_i64(m)}, {k, pool.integer_i64(j)}}, pool), pool).value;
  return eval_rational_constant(pool, v);
}

std::optional<mpq_class> sum_at(ExprId term, ExprId n, ExprId k, int64_t m, const IntegerRange& range,
                                ExprPool& pool) {
  const int64_t lo = range.lo_slope * m + range.lo_constant, hi = range.hi_slope * m + range.hi_constant;
  if (hi - lo > kMaxBruteForceTerms) return std::nullopt;
  mpq_class s = 0;
  for (int64_t j = lo; j <= hi; ++j) {
    budget_poll();
    auto v = term_at(term, n, k, m, j, pool);
    if (!v) return std::nullopt;
    s += *v;
  }
  return s;
}

// Whether the recurrence holds at n = m by exact sums; none when a value is missing.
std::optional<bool> holds_at(const CertificateData& cert, const BoundaryVerdict& verdict, ExprId term, ExprId n,
                             ExprId k, int64_t m, const IntegerRange& range, ExprPool& pool) {
  mpq_class lhs = 0;
  for (size_t i = 0; i < cert.coeffs.size(); ++i) {
    auto a = eval_rational_constant(pool, simplify(subs(cert.coeffs[i], SubsMap{{n, pool.integer_i64(m)}}, pool), pool).value);
    auto s = sum_at(term, n, k, m + int64_t(i), range, pool);
    if (!a || !s) return std::nullopt;
    lhs += *a * *s;
  }
  mpq_class rhs = 0;
  if (verdict.kind == BoundaryVerdict::Kind::Nonzero) {
    if (std::ranges::find(verdict.rhs_undefined_at, m) != verdict.rhs_undefined_at.end()) return false;
    auto b = eval_rational_constant(pool, simplify(subs(verdict.rhs, SubsMap{{n, pool.integer_i64(m)}}, pool), pool).value);
    if (!b) return std::nullopt;
    rhs = *b;
  }
  return lhs == rhs;
}

}  // namespace

int64_t recurrence_start(const CertificateData& cert, const BoundaryVerdict& verdict, ExprId term, ExprId n,
                         ExprId k, const IntegerRange& range, ExprPool& pool) {
  if (!verdict.implies_sum_recurrence()) return 0;
  auto points = exceptional_points(cert, n, k, pool);
  if (!points) return 0;
  for (int64_t p : verdict.rhs_undefined_at) points->push_back(p);
  // Below 0 the range may be empty or reversed; the sum is stated for n >= 0.
  const int64_t last = points->empty() ? -1 : *std::ranges::max_element(*points);
  if (last > kMaxBruteForceN) return last + 1;
  int64_t start = 0;
  for (int64_t m = 0; m <= last + kConfirmedPast; ++m) {
    const std::optional<bool> ok = holds_at(cert, verdict, term, n, k, m, range, pool);
    // Without exact values the exceptional points are passed over unchecked.
    if (!ok) return std::max(start, last + 1);
    if (!*ok) start = m + 1;
  }
  return start;
}

}  // namespace quorvane::holonomic
