#include "solver/homotopy_univariate.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "budget/budget.hpp"
#include "poly/real_roots.hpp"

namespace quorvane::solver {

namespace {

// f times the lcm of its denominators: the same roots, integer coefficients.
FmpzPoly cleared(const ideal::GbPoly& f) {
  mpz_class lcm = 1;
  for (const auto& [e, c] : f.terms) mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), c.get_den_mpz_t());
  std::map<uint32_t, mpz_class> coefficients;
  for (const auto& [e, c] : f.terms) coefficients[e.empty() ? 0 : e[0]] = c.get_num() * (lcm / c.get_den());
  return FmpzPoly::from_degree_map(coefficients);
}

// Bisection narrows to an absolute width of 2^-bits; a root far below 1 needs
// more bits for its double to be right to the last bit.
RootInterval narrowed(const UniPoly& factor, const RootInterval& iv, uint32_t bits) {
  RootInterval n = narrow_root(factor, iv, bits);
  auto wide = [](const RootInterval& r) {
    const mpq_class a = abs(r.lo), b = abs(r.hi);
    mpq_class tolerance = a < b ? a : b;
    mpq_div_2exp(tolerance.get_mpq_t(), tolerance.get_mpq_t(), 60);
    return r.hi - r.lo > tolerance;
  };
  while (wide(n) && bits < 4096) {
    budget_poll();
    bits *= 2;
    n = narrow_root(factor, n, bits);
  }
  return n;
}

// The root's double, rounded to nearest from the middle of its narrowed
// interval, and a ball over the whole interval.
void set_ball(ExactRealRoot& r, const RootInterval& n, uint32_t bits) {
  Mpfr lo(bits), hi(bits), mid(53);
  mpfr_set_q(lo.get(), n.lo.get_mpq_t(), MPFR_RNDD);
  mpfr_set_q(hi.get(), n.hi.get_mpq_t(), MPFR_RNDU);
  const mpq_class middle = (n.lo + n.hi) / 2;
  mpfr_set_q(mid.get(), middle.get_mpq_t(), MPFR_RNDN);
  r.ball = ArbBall::from_endpoints_outward(lo.get(), hi.get(), bits);
  r.coordinate = mpfr_get_d(mid.get(), MPFR_RNDN);
  r.interval = n;
}

}  // namespace

std::optional<ExactUnivariateRoots> exact_univariate_roots(const ideal::GbPoly& f, uint32_t prec) {
  for (const auto& [e, c] : f.terms)
    if (!e.empty() && e[0] >= kMaxDenseLength) return std::nullopt;
  const FmpzPoly p = cleared(f);
  auto factors = factor_squarefree(p);
  if (!factors) return std::nullopt;
  ExactUnivariateRoots out;
  const uint32_t bits = std::max<uint32_t>(prec, 128);
  for (const auto& [g, m] : factors->factors) {
    budget_poll();
    // The factors are square-free and pairwise coprime: a root isolated for
    // one of them is a root of f of exactly that multiplicity.
    out.factors.emplace_back(g.clone(), ExprId{});
    const UniPoly& factor = out.factors.back();
    auto intervals = isolate_real_roots(factor);
    if (!intervals) return std::nullopt;
    if (m > 1) out.on_multiple_roots += uint64_t(m) * uint64_t(g.degree());
    for (const RootInterval& iv : *intervals) {
      ExactRealRoot r{ArbBall::small_int(bits, 0), 0, m, out.factors.size() - 1, iv};
      set_ball(r, narrowed(factor, iv, bits), bits);
      out.real.push_back(std::move(r));
    }
  }
  std::sort(out.real.begin(), out.real.end(),
            [](const ExactRealRoot& a, const ExactRealRoot& b) { return a.coordinate < b.coordinate; });
  return out;
}

void narrow_exact_root(const ExactUnivariateRoots& roots, ExactRealRoot& root, uint32_t bits) {
  set_ball(root, narrow_root(roots.factors[root.factor], root.interval, bits), bits);
}

}  // namespace quorvane::solver
