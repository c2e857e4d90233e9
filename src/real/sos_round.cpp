/*
 * Turns float solutions of the Gram search into exactly checked squares. psd_search_round converts
 * the family to floats, orthonormalises its directions, ranks candidates, maps their coordinates
 * back to the original directions and rounds these under growing denominator bounds.
 * verify_gram_params then builds X in rationals, factors it and compares the re-expanded squares
 * with the target, so acceptance rests on exact arithmetic alone.
 */
#include "real/sos_round.hpp"

#include <cmath>

#include "budget/budget.hpp"

namespace quorvane::real {

std::optional<mpq_class> rationalize_f64(double x, int64_t max_den) {
  if (std::isnan(x) || std::isinf(x)) return std::nullopt;
  if (x == 0) return mpq_class(0);
  double b = std::fabs(x);
  // Each step forms p = a·p1 + p2 and q = a·q1 + q2. For 0.75 the quotients 0, 1, 3 give 0/1, 1/1
  // and 3/4; with max_den = 3 the last is refused and 1/1 is returned.
  int64_t p2 = 0, p1 = 1, q2 = 1, q1 = 0;
  auto result = [&](int64_t p, int64_t q) {
    mpq_class r{mpz_class(static_cast<long>(p)), mpz_class(static_cast<long>(q))};
    r.canonicalize();
    return x < 0 ? mpq_class(-r) : r;
  };
  for (int k = 1; k <= 40; ++k) {
    if (!std::isfinite(b)) break;
    const double fa = std::floor(b);
    if (fa > 1e15) break;
    const int64_t a = int64_t(fa);
    int64_t p, q, t;
    if (__builtin_mul_overflow(a, p1, &t) || __builtin_add_overflow(t, p2, &p)) break;
    if (__builtin_mul_overflow(a, q1, &t) || __builtin_add_overflow(t, q2, &q)) break;
    if (q > max_den || q <= 0) break;
    // A remainder this small is treated as float noise; inverting it would give a huge false
    // quotient or divide by zero.
    if (b - fa < 1e-13 || k == 40) return result(p, q);
    b = 1 / (b - fa);
    p2 = p1;
    p1 = p;
    q2 = q1;
    q1 = q;
  }
  if (q1 == 0) return std::nullopt;
  return result(p1, q1);
}

QMatrix symmetric_from_upper(size_t n, const QVector& v) {
  QMatrix x(n, QVector(n, 0));
  size_t l = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j, ++l) x[i][j] = x[j][i] = v.at(l);
  return x;
}

QVector flatten_upper(const QMatrix& x) {
  QVector v;
  v.reserve(x.size() * (x.size() + 1) / 2);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = i; j < x.size(); ++j) v.push_back(x[i][j]);
  return v;
}

FMatrix to_float(const QMatrix& x) {
  FMatrix f(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) f(i, j) = x[i][j].get_d();  // truncates toward zero
  return f;
}

// Coefficients missing from s count as zero, so an empty s tests the offset itself.
std::optional<std::vector<WeightedSquare>> verify_gram_params(const GramFamily& family, const QVector& s) {
  QMatrix x = family.offset;
  const size_t n = x.size();
  for (size_t j = 0; j < std::min(family.directions.size(), s.size()); ++j) {
    if (sgn(s[j]) == 0) continue;
    budget_poll();
    const QMatrix& b = family.directions[j];
    for (size_t r = 0; r < n; ++r)
      for (size_t k = 0; k < n; ++k)
        if (sgn(b[r][k]) != 0) x[r][k] += s[j] * b[r][k];
  }
  auto ldl = ldl_psd(std::move(x));
  if (!ldl) return std::nullopt;
  std::vector<WeightedSquare> squares;
  // Each pair (d, l) stands for d·(lᵀ·m)², with l holding the coefficients over the basis.
  for (auto& [d, l] : *ldl) {
    RatPoly poly{family.nvars, {}};
    for (size_t j = 0; j < n; ++j)
      if (sgn(l[j]) != 0) RatPoly::add_term(poly.terms, family.basis[j], l[j]);
    push_weighted_square(squares, d, std::move(poly));
  }
  const RatPoly e = weighted_sum_of_squares(squares, family.nvars);
  if (e.nvars != family.target.nvars || e.terms != family.target.terms) return std::nullopt;
  return squares;
}

PsdSearchOutcome psd_search_round(const GramFamily& family) {
  const size_t c = family.directions.size();
  // Without directions the offset is the only member, so no float search is needed.
  if (c == 0) return {verify_gram_params(family, {}), {}};
  if (c > kMaxGramDirections) return {};
  std::vector<FMatrix> dirs;
  for (const QMatrix& b : family.directions) {
    budget_poll();
    dirs.push_back(to_float(b));
  }
  auto [q, r] = orthonormalize_directions(std::move(dirs));
  const SdpProblem problem(to_float(family.offset), std::move(q));
  const std::vector<GramCandidate> ranked = rank_candidates(problem);
  PsdSearchOutcome out;
  for (const GramCandidate& g : ranked) out.candidates.push_back(problem.point(g.coords));
  for (size_t i = 0; i < std::min<size_t>(6, ranked.size()); ++i) {
    // The coordinates refer to the orthonormalised directions, but the rounded parameters must
    // refer to the exact ones.
    auto s = direction_coordinates(r, ranked[i].coords);
    if (!s) continue;
    // Small bounds come first (1, 4, 16, up to 65536), so the simplest parameters that pass are
    // returned.
    for (int64_t bound = 1; bound <= 65536; bound *= 4) {
      budget_poll();
      QVector params;
      for (double v : *s) {
        auto rounded = rationalize_f64(v, bound);
        if (!rounded) break;
        params.push_back(std::move(*rounded));
      }
      // A shorter list means that some coordinate could not be rounded.
      if (params.size() != s->size()) continue;
      if (auto squares = verify_gram_params(family, params)) {
        out.squares = std::move(squares);
        return out;
      }
    }
  }
  return out;
}

}  // namespace quorvane::real
