/*
 * Finds the branches y(x) of a curve above x = 0 one term at a time, and factors rational
 * polynomials. The curve is a sparse map sorted by x-exponent. It is shifted by each rational root
 * of F(0, y); then a recursion takes an exponent from an edge of the Newton polygon and a
 * coefficient from a rational root of that edge's polynomial, and substitutes the term to get the
 * curve for the next one. Where a coefficient would be irrational, the branch is left out. Zero
 * entries must be gone before the lowest x-exponent or the polygon is read.
 */
#include "poly/puiseux.hpp"

#include <algorithm>

#include "base/internal_error.hpp"

namespace quorvane {

namespace {

using Key = std::pair<mpq_class, uint32_t>;

struct EdgePoint {
  mpq_class i;
  uint32_t j;
  mpq_class coeff;
};

// All points share one value of i + mu·j, so with y = c·x^mu their terms fall on the same power of
// x and have to cancel among themselves.
struct NewtonEdge {
  mpq_class mu;
  std::vector<EdgePoint> points;
};

using Partial = std::pair<std::vector<PuiseuxTerm>, bool>;

// Bounded by the recursion depth cap of 64 levels.
constexpr uint32_t kMaxDepth = 64;

void remove_zeros(PuiseuxPoly& P) { std::erase_if(P, [](const auto& kv) { return kv.second == 0; }); }

// A sum may come to zero and stays in the map; callers run remove_zeros afterwards.
void add_entry(PuiseuxPoly& P, const Key& k, const mpq_class& v) {
  auto [it, inserted] = P.try_emplace(k, v);
  if (!inserted) it->second += v;
}

PuiseuxPoly strip_x_power(PuiseuxPoly P) {
  if (P.empty() || P.begin()->first.first == 0) return P;
  const mpq_class m = P.begin()->first.first;
  PuiseuxPoly out;
  for (auto& [k, v] : P) out.emplace(Key{k.first - m, k.second}, std::move(v));
  return out;
}

// Powers of a coprime numerator and denominator stay coprime, so the result needs no canonicalize.
mpq_class power(const mpq_class& c, uint32_t e) {
  mpq_class r;
  mpz_pow_ui(r.get_num_mpz_t(), c.get_num_mpz_t(), e);
  mpz_pow_ui(r.get_den_mpz_t(), c.get_den_mpz_t(), e);
  return r;
}

// Σ a·C(j, s)·c^(j−s) into (i', s) for every entry ((i, j), a), i' = i + mu·j.
PuiseuxPoly expand_y(const PuiseuxPoly& P, const mpq_class& mu, const mpq_class& c) {
  PuiseuxPoly out;
  for (const auto& [k, a] : P) {
    const mpq_class i2 = k.first + mu * k.second;
    for (uint32_t s = 0; s <= k.second; ++s) {
      mpq_class v = a * mpq_class(binomial_integer(k.second, s)) * power(c, k.second - s);
      if (v != 0) add_entry(out, Key{i2, s}, v);
      // Stops before ++s, which would wrap to 0 for a y-exponent of UINT32_MAX.
      if (s == k.second) break;
    }
  }
  remove_zeros(out);
  return out;
}

// Lower convex hull of the lowest x-exponent at each y-degree, scanned by rising degree. For y^2 −
// x^3 the points (i, j) are (3, 0) and (0, 2), giving mu = (3 − 0)/(2 − 0) = 3/2.
std::vector<NewtonEdge> newton_polygon(const PuiseuxPoly& W) {
  std::map<uint32_t, mpq_class> lowest;
  for (const auto& [k, a] : W) {
    auto [it, inserted] = lowest.try_emplace(k.second, k.first);
    if (!inserted && k.first < it->second) it->second = k.first;
  }
  std::vector<NewtonEdge> edges;
  if (lowest.size() < 2) return edges;
  struct Pt {
    mpq_class i;
    uint32_t j;
  };
  std::vector<Pt> hull;
  for (const auto& [j, i] : lowest) {
    while (hull.size() >= 2) {
      const Pt& A = hull[hull.size() - 2];
      const Pt& B = hull.back();
      const mpq_class cross = mpq_class(int64_t(B.j) - int64_t(A.j)) * (i - B.i) -
                              mpq_class(int64_t(j) - int64_t(B.j)) * (B.i - A.i);
      // Collinear middle points are dropped too, so one slope gives one edge; the scan of W below
      // picks them up again.
      if (cross <= 0) {
        hull.pop_back();
      } else {
        break;
      }
    }
    hull.push_back({i, j});
  }
  for (size_t h = 0; h + 1 < hull.size(); ++h) {
    const Pt& A = hull[h];
    const Pt& B = hull[h + 1];
    const mpq_class mu = (A.i - B.i) / mpq_class(int64_t(B.j) - int64_t(A.j));
    // Only terms that vanish at x = 0 are wanted here; the constant term comes from the roots of
    // F(0, y).
    if (mu <= 0) continue;
    const mpq_class beta = A.i + mu * A.j;
    NewtonEdge e{mu, {}};
    for (const auto& [k, a] : W)
      if (k.first + mu * k.second == beta) e.points.push_back({k.first, k.second, a});
    edges.push_back(std::move(e));
  }
  return edges;
}

QPoly dense_in_y(const std::map<uint32_t, mpq_class>& m) {
  if (m.empty()) return {};
  QPoly out(size_t(m.rbegin()->first) + 1);
  for (const auto& [d, c] : m) out[d] = c;
  return out;
}

// Rational roots of Σ coeff·z^deg; a degree too large to hold densely has none reported.
std::vector<mpq_class> roots_of(const std::map<uint32_t, mpq_class>& m) {
  if (!m.empty() && m.rbegin()->first >= kMaxDenseLength) return {};
  return qpoly_rational_roots(dense_in_y(m));
}

// E is the order still to be covered, and returned exponents are relative to the caller's term.
// For y^2 − x^3, mu = 3/2 and c = 1 turn W into x^3·(y^2 + 2y); with x^3 stripped, y divides the
// rest, so x^(3/2) is an exact branch.
std::vector<Partial> branches(PuiseuxPoly W, const mpq_class& E, uint32_t depth) {
  remove_zeros(W);
  if (W.empty()) return {Partial{{}, true}};
  if (depth > kMaxDepth) return {Partial{{}, false}};
  std::vector<Partial> out;
  uint32_t d = UINT32_MAX;
  for (const auto& [k, a] : W) d = std::min(d, k.second);
  // y^d divides W, so y = 0 solves it exactly. It is reported once whatever d is, and the quotient
  // is searched for the other branches.
  if (d > 0) {
    out.push_back(Partial{{}, true});
    PuiseuxPoly shifted;
    for (auto& [k, a] : W) shifted.emplace(Key{k.first, k.second - d}, a);
    W = std::move(shifted);
  }
  for (const auto& edge : newton_polygon(W)) {
    std::map<uint32_t, mpq_class> phi;
    for (const auto& pt : edge.points) phi[pt.j] += pt.coeff;
    for (const auto& c : roots_of(phi)) {
      // An edge that starts above y-degree 0 has z = 0 as a spurious root.
      if (c == 0) continue;
      const mpq_class rem = E - edge.mu;
      // The full exponent of this term is at least the requested order, so puiseux_expansions
      // erases it but keeps the branch as a truncated one.
      if (rem <= 0) {
        out.push_back(Partial{{PuiseuxTerm{edge.mu, c}}, false});
        continue;
      }
      PuiseuxPoly W2 = strip_x_power(expand_y(W, edge.mu, c));
      for (auto& [terms, exact] : branches(std::move(W2), rem, depth + 1)) {
        std::vector<PuiseuxTerm> t{PuiseuxTerm{edge.mu, c}};
        for (auto& term : terms) t.push_back({edge.mu + term.exponent, term.coefficient});
        out.push_back(Partial{std::move(t), exact});
      }
    }
  }
  return out;
}

PuiseuxPoly shift_y(const PuiseuxPoly& P, const mpq_class& r) {
  if (r == 0) return P;
  return expand_y(P, 0, r);
}

}  // namespace

mpz_class binomial_integer(uint32_t n, uint32_t k) {
  if (k > n) return 0;
  mpz_class r;
  mpz_bin_uiui(r.get_mpz_t(), n, k);
  return r;
}

std::vector<PuiseuxBranch> puiseux_expansions(const std::vector<CurveTerm>& terms, uint32_t order) {
  PuiseuxPoly P;
  for (const auto& t : terms)
    if (t.coeff != 0) add_entry(P, Key{mpq_class(t.x_exp), t.y_exp}, t.coeff);
  remove_zeros(P);
  std::vector<PuiseuxBranch> out;
  if (P.empty()) return out;
  P = strip_x_power(std::move(P));
  const mpq_class E(order);
  std::map<uint32_t, mpq_class> f0;
  for (const auto& [k, a] : P)
    if (k.first == 0) f0[k.second] += a;
  for (const auto& r : roots_of(f0)) {
    for (auto& [terms_, exact] : branches(shift_y(P, r), E, 0)) {
      std::vector<PuiseuxTerm> t = std::move(terms_);
      if (r != 0) t.insert(t.begin(), PuiseuxTerm{0, r});
      if (!exact) std::erase_if(t, [&](const PuiseuxTerm& x) { return x.exponent >= E; });
      std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.exponent < b.exponent; });
      mpz_class ram = 1;
      // Least common denominator of the kept exponents: 3/2 and 5/3 give 6, and a branch without
      // terms gives 1.
      for (const auto& x : t) mpz_lcm(ram.get_mpz_t(), ram.get_mpz_t(), x.exponent.get_den_mpz_t());
      out.push_back(PuiseuxBranch{std::move(t), ram.get_ui(), exact ? std::nullopt : std::optional<mpq_class>(E)});
    }
  }
  return out;
}

// The second member is the factor's degree; multiplicities are dropped. A power of x is divided
// out first and not reported. Zero, a monomial or a failed factorisation gives an empty list.
std::vector<std::pair<QPoly, uint64_t>> qpoly_factor_flint(const QPoly& c) {
  QPoly t = qpoly_trimmed(c);
  std::vector<std::pair<QPoly, uint64_t>> out;
  if (t.empty()) return out;
  size_t v = 0;
  while (t[v] == 0) ++v;
  if (t.size() - v <= 1) return out;
  mpz_class L = 1;
  for (size_t k = v; k < t.size(); ++k) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), t[k].get_den_mpz_t());
  FmpzPoly A;
  // L is a multiple of each denominator, so the division is exact: 1/3 + x/2 becomes 2 + 3x.
  for (size_t k = v; k < t.size(); ++k) A.set_coeff(k - v, mpz_class(L / t[k].get_den()) * t[k].get_num());
  auto f = factor(A);
  if (!f) return out;
  for (const auto& [g, m] : f->factors) {
    const int64_t d = g.degree();
    if (d <= 0) continue;
    out.emplace_back(qpoly_monic(g.coeffs_as_rationals(0, g.length())), uint64_t(d));
  }
  return out;
}

std::vector<std::pair<QPoly, uint64_t>> qpoly_factor(const QPoly& p) {
  auto F = qpoly_factor_flint(p);
  QPoly t = qpoly_trimmed(p);
  if (t.empty()) return F;
  // Restores the factor x that qpoly_factor_flint divides out.
  if (t[0] == 0) F.emplace_back(QPoly{0, 1}, 1);
  return F;
}

}  // namespace quorvane
