#pragma once
// From a real endpoint to a result: a damped real Newton polish, then a proof
// in balls. The Krawczyk operator
//   K(X) = x̃ − Y·F(x̃) + (I − Y·J(X))·(X − x̃),   Y ≈ J(x̃)⁻¹,
// evaluated in ball arithmetic over the box X around the polished point x̃;
// K(X) inside the interior of X proves that X holds exactly one root of F.
// Smale's alpha (from doubles) is kept as a diagnostic, it proves nothing.
#include <optional>
#include <span>
#include <vector>

#include "ideal/gbpoly.hpp"
#include "solver/homotopy_kernels.hpp"
#include "solver/homotopy_opts.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane::solver {

struct CertifiedSolution {
  std::optional<double> smale_alpha;  // absent when the Jacobian at the point is singular
  std::vector<double> coordinates;
  // The proven box when certified, or a ball proven to hold the root found
  // exactly (root_enclosed), else radius-1e-6 balls (no proof). A proven box
  // or ball holds the coordinates too.
  std::vector<ArbBall> enclosures;
  double max_residual = 0;
  bool smale_certified = false;  // the Krawczyk test succeeded on `enclosures`
  // The enclosures hold a true root: certified, or a root (of any
  // multiplicity) isolated exactly.
  bool root_enclosed = false;
};

using RealVec = std::vector<double>;
using RealMat = std::vector<RealVec>;
// A polynomial in the offsets h from a point, by exponents of h, with ball
// coefficients.
using ShiftedPoly = std::vector<std::pair<ideal::Exponents, ArbBall>>;

// Solves A·y = b in place; false when a pivot is below 1e-18.
bool real_linear_solve(RealMat& a, RealVec& b);

// The target with everything certification needs, derived once per call.
class Certifier {
 public:
  Certifier(const std::vector<ideal::GbPoly>& target, const CompiledSystem& compiled);

  RealVec residual(const RealVec& y) const;
  RealMat jacobian(const RealVec& y) const;
  // J at y from the exact derivatives in prec-bit balls, rounded to doubles.
  RealMat exact_jacobian(const RealVec& y, uint32_t prec) const;
  // Damped real Newton, at most m iterations, done when the residual is below
  // tol relative to the size of the terms; absent when a solve is singular or
  // the damping fails.
  std::optional<RealVec> newton_polish(RealVec y, uint64_t m, double tol) const;
  // Newton with F and J evaluated from the exact coefficients at `prec` bits
  // (at least 128), only the step solved in doubles: it settles on a simple
  // root that doubles cannot tell from a neighbour 1e-7 away, where F in
  // doubles is all rounding. At most 60 steps; absent when J is singular or
  // a step leaves the finite numbers. With `deflated` roots given, the
  // Newton steps are those of F(x)·Π 1/‖x − r‖ over them: the roots already
  // found are no zeros of that map, so from near them it settles on a root
  // of F they hid; absent when the point meets one of them.
  std::optional<RealVec> newton_past_doubles(const RealVec& x, uint32_t prec,
                                             std::span<const RealVec> deflated = {}) const;
  // The point refined past doubles near x, rounded to doubles, and proven:
  // the Krawczyk box is centred at the refined point and reaches the
  // doubles returned as coordinates (and every ball of `hold`, when given),
  // so the coordinates lie in the box that holds the root. Smale's alpha is
  // taken at the coordinates returned. `proven_radius` bounds, from above,
  // how far the proven box reaches from the coordinates in any direction; 0
  // when nothing was proven.
  CertifiedSolution certify(const RealVec& x, uint32_t prec, double& proven_radius,
                            std::span<const ArbBall> hold = {}) const;

 private:
  std::optional<double> smale_alpha(const RealVec& x, const RealMat& inverse, double beta) const;
  // J⁻¹ at y, J from the exact derivatives in prec-bit balls; absent when a
  // solve finds J singular.
  std::optional<RealMat> inverse_jacobian(const RealVec& y, uint32_t prec) const;
  // Smale's alpha at y itself (a diagnostic; it proves nothing).
  std::optional<double> alpha_at(const RealVec& y, uint32_t prec) const;
  using Balls = std::vector<ArbBall>;
  // Simplified Newton c ← mid(c − Y·F(c)) in balls from the double point x,
  // F with its exact coefficients.
  Balls refined_centre(const RealVec& x, const RealMat& y, uint32_t prec) const;
  // The box mid ± r (r_j in coordinate j) when the Krawczyk test proves it
  // holds exactly one root; J over the box from its monomials, or from
  // `shifted`, J's entries (row by row) written in powers of the offset from
  // mid, when given.
  std::optional<Balls> krawczyk(const Balls& mid, const RealMat& y, const RealVec& r, uint32_t prec,
                                const std::vector<ShiftedPoly>* shifted) const;

  const std::vector<ideal::GbPoly>& target_;
  const CompiledSystem& compiled_;
  std::vector<std::vector<ideal::GbPoly>> derivatives_;  // exact ∂F_i/∂x_j
  std::vector<CompiledPoly> second_;                      // ∂²F_i/∂x_j∂x_k, flattened i, j, k
};

}  // namespace quorvane::solver
