/*
 * Turns floating-point guesses at a Gram matrix into exact sums of squares. A search groups the
 * basis pairs by product monomial, then alternates between lifting the eigenvalues and restoring
 * p's coefficients. The result is rounded to fractions, corrected exactly and handed to ldl_psd,
 * so float error can lose a certificate but not falsify the identity. When no rounding passes, the
 * last float matrix goes back to the caller, which drops monomials with tiny diagonal entries and
 * searches again.
 */
#include "real/sos_float.hpp"

#include <cmath>
#include <map>

#include "budget/budget.hpp"
#include "real/sos_gram.hpp"
#include "real/sos_psd.hpp"

namespace quorvane::real {

// Builds convergents by p = a·p1 + p2 and q = a·q1 + q2. For 0.75 the quotients 0, 1, 3 give 0/1,
// 1/1 and 3/4, where the remainder falls below 1e-13.
std::optional<mpq_class> float_to_rational_cf(double x, int64_t max_denominator) {
  if (std::isnan(x) || std::isinf(x)) return std::nullopt;
  if (x == 0) return mpq_class(0);
  double b = std::fabs(x);
  int64_t p2 = 0, p1 = 1, q2 = 1, q1 = 0;
  auto result = [&](int64_t p, int64_t q) {
    mpq_class r(mpz_class(std::to_string(p)), mpz_class(std::to_string(q)));
    r.canonicalize();
    return x < 0 ? mpq_class(-r) : r;
  };
  for (int k = 1; k <= 40; ++k) {
    if (!std::isfinite(b)) break;
    const double fa = std::floor(b);
    // Keeps the cast to int64_t in range; the last convergent that fitted is returned instead.
    if (fa > 1e15) break;
    const int64_t a = int64_t(fa);
    int64_t p, q, t;
    if (__builtin_mul_overflow(a, p1, &t) || __builtin_add_overflow(t, p2, &p)) break;
    if (__builtin_mul_overflow(a, q1, &t) || __builtin_add_overflow(t, q2, &q)) break;
    // Breaking before the shift leaves the previous convergent in p1/q1: 2.5 with a bound of 1
    // yields 2.
    if (q > max_denominator || q <= 0) break;
    if (b - fa < 1e-13 || k == 40) return result(p, q);
    b = 1 / (b - fa);
    p2 = p1;
    p1 = p;
    q2 = q1;
    q1 = q;
  }
  // q1 is still 0 only when the very first quotient was rejected, as for magnitudes above 1e15.
  if (q1 == 0) return std::nullopt;
  return result(p1, q1);
}

namespace {

// Eigenvalues and eigenvectors (columns of v) of a symmetric matrix, by cyclic Jacobi sweeps.
void jacobi(std::vector<std::vector<double>> a, std::vector<double>& values, std::vector<std::vector<double>>& v) {
  const size_t m = a.size();
  v.assign(m, std::vector<double>(m, 0));
  for (size_t i = 0; i < m; ++i) v[i][i] = 1;
  for (int sweep = 0; sweep < 30; ++sweep) {
    double off = 0;
    for (size_t i = 0; i < m; ++i)
      for (size_t j = i + 1; j < m; ++j) off += a[i][j] * a[i][j];
    if (off < 1e-24) break;
    for (size_t p = 0; p < m; ++p) {
      budget_poll();
      for (size_t q = p + 1; q < m; ++q) {
        if (std::fabs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller root of t² + 2θt − 1 = 0, which zeroes a[p][q] with a turn of at most 45
        // degrees. θ = 0 counts as positive and gives t = 1; a sign of 0 there would mean no
        // rotation at all.
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Columns first, then rows: together they form JᵀAJ, which keeps the matrix symmetric and
        // its eigenvalues unchanged. Both old entries are saved because each new one needs both.
        for (size_t k = 0; k < m; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (size_t k = 0; k < m; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        // The same rotations gathered in v make column c the eigenvector of values[c]; the values
        // come out unsorted.
        for (size_t k = 0; k < m; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values.resize(m);
  for (size_t i = 0; i < m; ++i) values[i] = a[i][i];
}

struct Group {
  std::vector<std::pair<size_t, size_t>> entries;  // i ≤ j
  mpq_class weight;                                // one per diagonal entry, two per off-diagonal pair
  mpq_class target;
};

}  // namespace

namespace {

// One search over the basis B; `last` receives the final float Gram matrix.
std::optional<std::vector<WeightedSquare>> search_on_basis(const RatPoly& p, const std::vector<Exponents>& B,
                                                           std::vector<std::vector<double>>& last) {
  const size_t n = p.nvars;
  const size_t m = B.size();
  std::map<Exponents, Group> groups;
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i; j < m; ++j) {
      Exponents e(n);
      for (size_t v = 0; v < n; ++v) e[v] = B[i][v] + B[j][v];
      Group& g = groups[e];
      g.entries.emplace_back(i, j);
      g.weight += i == j ? 1 : 2;
    }
  for (const auto& [e, c] : p.terms) {
    auto it = groups.find(e);
    // No product of two basis monomials gives this term. Returning with `last` still empty tells
    // the caller that a smaller basis cannot help.
    if (it == groups.end()) return std::nullopt;
    it->second.target = c;
  }
  std::vector<std::vector<double>> Q(m, std::vector<double>(m, 0));
  auto project_affine = [&] {
    for (auto& [e, g] : groups) {
      double s = 0;
      for (auto [i, j] : g.entries) s += (i == j ? 1 : 2) * Q[i][j];
      // Spreads the error evenly over the group, which is the nearest point that matches the
      // coefficient. With entries (1,1) and (0,2), weight 3, target 6 and a zero matrix, delta is
      // 2 and 2 + 2·2 = 6.
      const double delta = (g.target.get_d() - s) / g.weight.get_d();
      for (auto [i, j] : g.entries) Q[i][j] = Q[j][i] = Q[i][j] + delta;
    }
  };
  project_affine();
  double scale = 0;
  for (const auto& [e, c] : p.terms) scale = std::max(scale, std::fabs(c.get_d()));
  const double margin = 1e-7 * (scale > 0 ? scale : 1);
  std::vector<double> values;
  std::vector<std::vector<double>> V;
  for (int it = 0; it < 60; ++it) {
    budget_poll();
    jacobi(Q, values, V);
    double low = values.empty() ? 0 : values[0];
    for (double x : values) low = std::min(low, x);
    if (low > margin) break;
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) {
        double s = 0;
        // Eigenvalues are raised to twice the margin while the test above asks for one margin,
        // which leaves room for the loss in the projection that follows.
        for (size_t c = 0; c < m; ++c) s += V[i][c] * std::max(values[c], 2 * margin) * V[j][c];
        Q[i][j] = s;
      }
    project_affine();
  }
  // Coarse denominators come first, for simpler fractions. Rounding is tried even if the loop
  // above ran out of iterations, since the exact test decides.
  for (int64_t bound : {int64_t(1) << 12, int64_t(1) << 20, int64_t(1) << 30}) {
    budget_poll();
    std::vector<std::vector<mpq_class>> R(m, std::vector<mpq_class>(m, 0));
    bool ok = true;
    for (size_t i = 0; i < m && ok; ++i)
      for (size_t j = i; j < m && ok; ++j) {
        auto r = float_to_rational_cf(Q[i][j], bound);
        if (!r) ok = false;
        else R[i][j] = R[j][i] = *r;
      }
    if (!ok) continue;
    // Back onto the affine family, exactly.
    for (auto& [e, g] : groups) {
      mpq_class s = 0;
      for (auto [i, j] : g.entries) s += (i == j ? 1 : 2) * R[i][j];
      const mpq_class delta = (g.target - s) / g.weight;
      for (auto [i, j] : g.entries) R[i][j] = R[j][i] = R[i][j] + delta;
    }
    // Each pivot d with vector l becomes the square d·(Σ l_i·B_i)², and these add up to p because
    // R matches p's coefficients exactly.
    auto f = ldl_psd(std::move(R));
    if (!f) continue;
    std::vector<WeightedSquare> out;
    for (size_t c = 0; c < f->first.size(); ++c) {
      RatPoly q{n, {}};
      for (size_t i = 0; i < m; ++i)
        if (f->first[c][i] != 0) q = RatPoly::add(q, RatPoly::monomial(n, B[i], f->first[c][i]));
      push_weighted_square(out, f->second[c], std::move(q));
    }
    return out;
  }
  last = std::move(Q);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<WeightedSquare>> float_gram_certificate(const RatPoly& p, uint32_t k) {
  std::vector<Exponents> B = pruned_basis(p, k);
  double scale = 0;
  for (const auto& [e, c] : p.terms) scale = std::max(scale, std::fabs(c.get_d()));
  // Face reduction: a monomial whose diagonal entry the search drives to zero
  // can carry no weight in any decomposition the search would find; the
  // family over the smaller basis is searched again (its exact check decides).
  for (int round = 0; round < 4; ++round) {
    if (B.empty() || B.size() > kMaxFloatGramBasis) return std::nullopt;
    std::vector<std::vector<double>> last;
    if (auto squares = search_on_basis(p, B, last)) return squares;
    if (last.empty()) return std::nullopt;
    std::vector<Exponents> kept;
    // The threshold is relative to the largest coefficient of p, so scaling p does not change
    // which monomials stay.
    for (size_t i = 0; i < B.size(); ++i)
      if (last[i][i] > 1e-5 * (scale > 0 ? scale : 1)) kept.push_back(B[i]);
    // With nothing dropped, another round would repeat the same search.
    if (kept.size() == B.size()) return std::nullopt;
    B = std::move(kept);
  }
  return std::nullopt;
}

}  // namespace quorvane::real
