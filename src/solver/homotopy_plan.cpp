/*
 * Prepares a homotopy run without tracking any path. Equations become polynomials, their degrees
 * give the Bézout number, and the seed fixes γ. The polyhedral start is tried first where it is
 * preferred, and the total-degree start covers the remaining cases. On either route the path limit
 * is tested and the tracking cost charged before start points are built, so an oversized system is
 * refused early.
 */
#include "solver/homotopy_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "budget/budget.hpp"
#include "budget/budget_step.hpp"
#include "solver/ideal_failure.hpp"
#include "solver/polyhedral.hpp"

namespace quorvane::solver {

Cx homotopy_gamma(std::optional<uint64_t> seed) {
  uint64_t z = seed.value_or(31415926535897ULL) + 1469580727ULL;
  z ^= z >> 12;
  z ^= z << 25;
  z ^= z >> 27;
  // The top 53 bits fill a double's mantissa exactly, so u lies in [0, 1) and theta in [0, 2π).
  // The same seed gives the same γ, which makes runs repeatable.
  const double u = double(z >> 11) * 0x1.0p-53;
  const double theta = u * 6.283185307179586;
  return {std::cos(theta), std::sin(theta)};
}

uint64_t total_degree(const ideal::GbPoly& p) {
  uint64_t d = 0;
  for (const auto& [e, c] : p.terms) d = std::max(d, ideal::total_degree(e));
  return d;
}

namespace {

constexpr uint64_t kOverflow = std::numeric_limits<uint64_t>::max();

CxVec roots_of_unity(uint32_t d) {
  CxVec r;
  r.reserve(d);
  for (uint32_t k = 0; k < d; ++k) {
    const double phi = ((double(k) * 2) / double(d)) * M_PI;
    r.push_back({std::cos(phi), std::sin(phi)});
  }
  return r;
}

// Every combination of the roots, the first variable's index varying slowest.
std::vector<CxVec> start_points(const std::vector<uint32_t>& degrees, uint64_t count) {
  std::vector<CxVec> roots;
  for (uint32_t d : degrees) roots.push_back(roots_of_unity(d));
  const size_t n = degrees.size();
  std::vector<CxVec> points;
  points.reserve(count);
  std::vector<uint32_t> index(n, 0);
  for (uint64_t k = 0; k < count; ++k) {
    budget_poll();
    CxVec p(n);
    for (size_t j = 0; j < n; ++j) p[j] = roots[j][index[j]];
    points.push_back(std::move(p));
    // Counts like an odometer from the last variable: degrees {2, 3} give (0,0), (0,1), (0,2),
    // (1,0) and so on. The count passed in must be the product of the degrees, or points would be
    // missing or repeated.
    for (size_t j = n; j-- > 0;) {
      if (++index[j] < degrees[j]) break;
      index[j] = 0;
    }
  }
  return points;
}

// Every step of a path evaluates the system, and a system of high degree
// takes more steps per path: the whole tracking is priced paths · terms ·
// degree / 64 budget steps (1024 paths on a dense polynomial of degree 1024
// are a third of a second; 4096 on degree 4096 half a minute) and refused past
// the step limit before the first path.
void charge_tracking(uint64_t paths, const std::vector<ideal::GbPoly>& target, const std::vector<uint32_t>& degrees) {
  // Doubles keep the product from wrapping: 6 paths, 5 terms in all and degree 3 cost 6 · 5 · 3 /
  // 64, about 1.4 steps.
  double terms = 0, degree = 1;
  for (const auto& p : target) terms += double(p.terms.size());
  for (uint32_t d : degrees) degree = std::max(degree, double(d));
  charge_unstoppable_call_or_throw(double(paths) * terms * degree / 64);
}

}  // namespace

std::expected<HomotopyPlan, HomotopyError> plan_homotopy(const std::vector<ExprId>& equations,
                                                         const std::vector<ExprId>& vars, const ExprPool& pool,
                                                         const HomotopyOpts& opts) {
  if (equations.size() != vars.size())
    return std::unexpected(HomotopyError::wrap({ideal::SolveError::Kind::EquationCountMismatch, {}, 0}));
  HomotopyPlan plan;
  for (ExprId e : equations) {
    auto p = ideal::expr_to_gbpoly(pool, e, vars);
    if (!p) {
      if (auto* s = std::get_if<ideal::SolveError>(&p.error())) return std::unexpected(HomotopyError::wrap(*s));
      try {
        // unwind rethrows the failure as an exception. Only a refusal becomes a conversion error
        // here; anything else it throws passes on to the caller.
        unwind(std::get<ideal::GbFailure>(p.error()));
      } catch (const IdealRefusal& r) {
        return std::unexpected(HomotopyError::wrap(ideal::SolveError::not_polynomial(r.text)));
      }
    }
    plan.target.push_back(std::move(*p));
  }
  uint64_t bezout = 1;
  for (const auto& p : plan.target) {
    const uint64_t d = std::max<uint64_t>(total_degree(p), 1);
    // Dividing before multiplying catches a product beyond 64 bits, which is then reported as the
    // largest count. The floor of 1 above keeps a constant equation from making the product 0.
    if (d > UINT32_MAX || (bezout != 0 && d > kOverflow / bezout)) return std::unexpected(HomotopyError::budget(kOverflow));
    bezout *= d;
    plan.degrees.push_back(uint32_t(d));
  }
  plan.gamma = homotopy_gamma(opts.gamma_angle_seed);
  if (polyhedral_preferred(plan.target)) {
    const uint64_t m = *mixed_volume(plan.target);
    if (opts.max_bezout_paths < m) return std::unexpected(HomotopyError::budget(m));
    charge_tracking(m, plan.target, plan.degrees);
    const uint64_t seed = opts.gamma_angle_seed.value_or(31415926535897ULL);
    // When no cells come back, control falls through to the total-degree start, which checks and
    // charges its own, separate path count.
    if (auto cells = polyhedral_start(plan.target[0], plan.target[1], m, seed)) {
      plan.start = std::move(*cells);
      return plan;
    }
  }
  if (opts.max_bezout_paths < bezout) return std::unexpected(HomotopyError::budget(bezout));
  charge_tracking(bezout, plan.target, plan.degrees);
  TotalDegreeStart td;
  const size_t n = vars.size();
  for (size_t i = 0; i < n; ++i) {
    // Degree 3 in the first variable gives x³ − 1, whose roots are the points roots_of_unity(3)
    // supplies. System and points must use the same degrees.
    ideal::Exponents e(n, 0);
    e[i] = plan.degrees[i];
    td.system.push_back(ideal::GbPoly::sub(ideal::GbPoly::monomial(std::move(e)), ideal::GbPoly::constant(1, n)));
  }
  td.points = start_points(plan.degrees, bezout);
  plan.start = std::move(td);
  return plan;
}

}  // namespace quorvane::solver
