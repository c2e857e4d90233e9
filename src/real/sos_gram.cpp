/*
 * Chooses the monomials that may appear in the squares and looks for p as a non-negative
 * combination of simple squares over them. pruned_basis walks a box of halved degree ranges, then
 * removes monomials by an exact polytope test when the sizes allow it. dsos_search takes that
 * basis, expands single monomials and signed pairs into squares, and lets a linear program choose
 * their weights by matching coefficients. Each positive weight becomes one weighted square of the
 * result.
 */
#include "real/sos_gram.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "real/lp.hpp"

namespace quorvane::real {

namespace {

uint32_t total(const Exponents& e) {
  uint32_t s = 0;
  for (uint32_t x : e) s += x;
  return s;
}

// Extends cur by one exponent per level and restores it on return; left is the degree still
// available, so no vector exceeds the starting total.
void enumerate(size_t n, uint32_t left, Exponents& cur, std::vector<Exponents>& out) {
  if (cur.size() == n) {
    out.push_back(cur);
    return;
  }
  for (uint32_t e = 0; e <= left; ++e) {
    cur.push_back(e);
    enumerate(n, left - e, cur, out);
    cur.pop_back();
  }
}

// The ratio 1:1 must stay first, because dsos_search uses only the first entry for larger bases.
constexpr std::pair<int, int> kPairRatios[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 3}, {3, 2}, {1, 4}, {4, 1}};

}  // namespace

std::vector<Exponents> monomial_basis(size_t n, uint32_t h) {
  std::vector<Exponents> out;
  Exponents cur;
  enumerate(n, h, cur, out);
  std::stable_sort(out.begin(), out.end(), [](const Exponents& a, const Exponents& b) {
    const uint32_t ta = total(a), tb = total(b);
    return ta != tb ? ta < tb : a < b;
  });
  return out;
}

namespace {

// 2m ∈ conv(supp p), decided by an exact feasibility program over the
// convex weights of p's exponent vectors.
bool in_half_newton_polytope(const RatPoly& p, const Exponents& m) {
  const size_t n = p.nvars, t = p.terms.size();
  LinearProgram lp = LinearProgram::with_vars(t);
  // The first n rows weigh each variable's exponents against 2·m, and the extra row weighs the sum
  // against 1. For x⁴ + 1 and m = x, weights of 1/2 each give 4·1/2 = 2.
  for (size_t v = 0; v <= n; ++v) {
    LpRow row;
    row.coefficients.reserve(t);
    for (const auto& [e, c] : p.terms) row.coefficients.emplace_back(v < n ? e[v] : 1);
    row.rhs = v < n ? mpq_class(2 * m[v]) : mpq_class(1);
    lp.rows.push_back(std::move(row));
  }
  return lp.solve().has_value();
}

// Newton polytope tests are exact programs: only for moderate sizes.
constexpr size_t kMaxNewtonTerms = 300, kMaxNewtonBasis = 500;

}  // namespace

size_t monomial_count(size_t n, uint32_t h) {
  // C(n + h, n), saturating at SIZE_MAX.
  long double v = 1;
  for (size_t i = 1; i <= n; ++i) {
    // After step i, v is C(h + i, i). For n = 2 and h = 3 it goes 4, then 4·5/2 = 10.
    v = v * (long double)(h + i) / (long double)i;
    if (v > 1e18L) return SIZE_MAX;
  }
  return size_t(v + 0.5L);
}

std::optional<std::vector<Exponents>> pruned_basis(const RatPoly& p, uint32_t h) {
  const size_t n = p.nvars;
  std::vector<uint32_t> lo(n, UINT32_MAX), hi(n, 0);
  uint32_t tlo = UINT32_MAX, thi = 0;
  for (const auto& [e, c] : p.terms) {
    for (size_t i = 0; i < n; ++i) {
      lo[i] = std::min(lo[i], e[i]);
      hi[i] = std::max(hi[i], e[i]);
    }
    tlo = std::min(tlo, total(e));
    thi = std::max(thi, total(e));
  }
  std::vector<Exponents> out;
  // For the zero polynomial lo and tlo still hold their UINT32_MAX start, so it leaves before they
  // are used.
  if (p.terms.empty()) return out;
  // Only the box of half the per-variable and total degree ranges is walked.
  const uint32_t top = std::min<uint32_t>(h, thi / 2), bottom = (tlo + 1) / 2;
  Exponents cur(n, 0);
  bool over = false;
  auto walk = [&](auto& self, size_t i, uint32_t used) -> void {
    if (over) return;
    if (i == n) {
      if (used >= bottom) {
        // Overflow gives up the whole basis instead of returning a truncated one, which could miss
        // needed monomials.
        if (out.size() >= kMaxBasisCandidates) over = true;
        else out.push_back(cur);
      }
      return;
    }
    budget_poll();
    for (uint32_t e = (lo[i] + 1) / 2; e <= hi[i] / 2 && used + e <= top; ++e) {
      cur[i] = e;
      self(self, i + 1, used + e);
    }
    cur[i] = 0;
  };
  walk(walk, 0, 0);
  if (over) return std::nullopt;
  std::sort(out.begin(), out.end(), [](const Exponents& a, const Exponents& b) {
    const uint32_t ta = total(a), tb = total(b);
    return ta != tb ? ta < tb : a < b;
  });
  // Skipping the exact test only leaves the basis larger than necessary.
  if (p.terms.size() > kMaxNewtonTerms || out.size() > kMaxNewtonBasis) return out;
  std::erase_if(out, [&](const Exponents& m) {
    budget_poll();
    return !in_half_newton_polytope(p, m);
  });
  return out;
}

std::optional<std::vector<WeightedSquare>> dsos_search(const RatPoly& p, uint32_t k) {
  const size_t n = p.nvars;
  const auto pruned = pruned_basis(p, k);
  if (!pruned) return std::nullopt;
  const std::vector<Exponents>& B = *pruned;
  const size_t m = B.size();
  // The exact program grows with m²: larger bases are left to other routes.
  if (m == 0 || m > kMaxDsosBasis) return std::nullopt;
  // All nine ratios are used while the generators number at most 1200: m = 12 gives 12 + 18·66 =
  // 1200. For m = 13 only 1:1 is kept, giving 13 + 2·78 = 169.
  const size_t ratios = m + 18 * m * (m - 1) / 2 < 1201 ? 9 : 1;
  using Gen = std::vector<std::pair<size_t, int>>;
  std::vector<Gen> gens;
  for (size_t i = 0; i < m; ++i) gens.push_back({{i, 1}});
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i + 1; j < m; ++j)
      for (size_t r = 0; r < ratios; ++r) {
        const auto [a, b] = kPairRatios[r];
        gens.push_back({{i, a}, {j, b}});
        gens.push_back({{i, a}, {j, -b}});
      }
  std::vector<std::map<Exponents, mpq_class>> squares;
  std::map<Exponents, size_t> row_of;
  // Monomials of p get rows even if no square reaches them; such a row has only zero coefficients
  // and makes the program infeasible, as it should be.
  for (const auto& [e, c] : p.terms) row_of.emplace(e, 0);
  for (const Gen& g : gens) {
    budget_poll();
    std::map<Exponents, mpq_class> sq;
    for (const auto& [p1, c1] : g)
      for (const auto& [p2, c2] : g) {
        Exponents e(n);
        for (size_t i = 0; i < n; ++i) e[i] = B[p1][i] + B[p2][i];
        RatPoly::add_term(sq, e, mpq_class(c1 * c2));
      }
    // Monomials that p lacks need rows too, so that their contributions are forced to cancel.
    for (const auto& [e, c] : sq) row_of.emplace(e, 0);
    squares.push_back(std::move(sq));
  }
  size_t idx = 0;
  for (auto& [e, r] : row_of) r = idx++;
  LinearProgram lp = LinearProgram::with_vars(gens.size());
  lp.cost.assign(gens.size(), 1);
  lp.rows.resize(row_of.size());
  for (auto& [e, r] : row_of) {
    lp.rows[r].coefficients.assign(gens.size(), 0);
    lp.rows[r].relation = LpRelation::Eq;
    lp.rows[r].rhs = p.coeff(e);
  }
  for (size_t g = 0; g < gens.size(); ++g)
    for (const auto& [e, c] : squares[g]) lp.rows[row_of.at(e)].coefficients[g] = c;
  auto x = lp.solve();
  if (!x) return std::nullopt;
  std::vector<WeightedSquare> out;
  for (size_t g = 0; g < gens.size(); ++g) {
    if ((*x)[g] <= 0) continue;
    RatPoly q{n, {}};
    for (const auto& [pos, c] : gens[g]) q = RatPoly::add(q, RatPoly::monomial(n, B[pos], mpq_class(c)));
    push_weighted_square(out, (*x)[g], std::move(q));
  }
  return out;
}

}  // namespace quorvane::real
