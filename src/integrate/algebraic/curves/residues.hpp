#pragma once
// Residues of f dx, f = Σ c_k(x)·y^k, at the places of the curve y^n = P(x).
//
// The places over a point are found from the curve itself rather than from a
// general Puiseux expansion, so that every place is accounted for, rational
// or not: with u the local coordinate (x − x0, or 1/x at infinity) and
// P = u^k·R(u), R(0) ≠ 0, the places over the point correspond to the g-th
// roots ρ of R(0), g = gcd(n, k), each of ramification e = n/g; the place is
// defined over Q exactly when ρ is rational. There u = λ·t^e and
// y = w0·t^(k/g)·(R(u)/R(0))^(1/n) with λ and w0 rational powers of ρ.
// A residue is read off one coefficient, computed to exactly the precision
// that the pole order asks for: never truncated.
//
// Only poles of the c_k and infinity can carry residues (y is integral over
// Q[x]), so enumerating the places there is complete; on y² = P the places
// over irrational points are summarised by ConjugateResidue records (from
// the Hermite remainder, whose residues are those of f, where the poles there
// are multiple), and the residue theorem (the sum over all places is zero)
// checks the result.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

struct PlaceResidue {
  mpq_class y;  // y at the place (0 where y vanishes, has a pole, or at infinity)
  mpq_class x;  // 0 at infinity
  mpq_class residue;
  uint64_t branch = 0;  // 0 for the place of ρ > 0 (or the only one), 1 for −ρ
  uint64_t ramification = 1;
  bool at_infinity = false;
  bool operator==(const PlaceResidue&) const = default;
};
using ResidueDivisor = std::vector<PlaceResidue>;

// The two places (θ, ±√P(θ)) over each root θ of factor (y² = P only):
// residues rational_part(θ) ± radical_part(θ)·√P(θ), both parts in
// Q[t]/(factor).
struct ConjugateResidue {
  QPoly factor;
  QPoly rational_part;
  QPoly radical_part;
  uint64_t degree = 0;
  bool operator==(const ConjugateResidue&) const = default;
};

enum class DivisorStatus : uint8_t {
  Complete,   // every place with a nonzero residue is listed; the sum checked zero
  Undecided,  // some places could not be resolved; the lists are empty
};

struct CertifiedResidueDivisor {
  DivisorStatus status = DivisorStatus::Undecided;
  std::string undecided_reason;
  ResidueDivisor places;  // finite places by ascending x, then infinity
  std::vector<ConjugateResidue> conjugates;
};

// The places with rational coordinates over the rational poles of the c_k and
// at infinity, with their nonzero residues. Not a completeness proof.
std::expected<ResidueDivisor, IntegrationError> residue_divisor(uint64_t n, const QPoly& P,
                                                                const std::vector<RatFn>& coefficients);

// Every place with a nonzero residue, or Undecided. Refused (coded): P = 0,
// n < 2, sizes past the caps, an integrand not reduced modulo y^n − P, and a
// residue sum that does not vanish.
std::expected<CertifiedResidueDivisor, IntegrationError> certified_residue_divisor(
    uint64_t n, const QPoly& P, const std::vector<RatFn>& coefficients);

}  // namespace quorvane
