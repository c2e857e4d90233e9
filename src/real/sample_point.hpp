#pragma once
// Sample points of the CAD: coordinates x1 … xk held exactly as elements of
// Q(γ) for one real algebraic γ, a primitive element of the field they
// generate. Polynomials specialise at a point into polynomials over Q(γ);
// signs there are exact (a zero is a zero of the reduced element, any other
// sign is separated by refining γ's isolating interval).
#include <optional>
#include <vector>

#include "poly/multipoly.hpp"
#include "real/algebraic.hpp"
#include "real/cad_error.hpp"

namespace quorvane::real {

// Largest degree of a primitive element's minimal polynomial, and of the
// polynomial whose real roots carry those of a specialised polynomial.
inline constexpr int64_t kMaxFieldDegree = 64;
inline constexpr int64_t kMaxCarrierDegree = 192;

struct SamplePoint {
  RealAlg gamma = rational_point(0);
  std::vector<QPoly> coords;  // reduced modulo gamma.m; constants for rational coordinates
};

// p (over x1 … xn by slot) with x1 … xk replaced by the point's coordinates, as
// a polynomial in x_{k+1} over Q(γ); p must use no slot beyond k.
NfPoly specialize(const MultiPoly& p, const SamplePoint& point);
// The exact sign of p at the point; p uses no slot at or beyond k.
int sign_at_point(const MultiPoly& p, SamplePoint& point);
// The value at a rational y of a polynomial over Q(γ), and its exact sign.
QPoly at_rational(const NfPoly& p, const mpq_class& y, const RealAlg& gamma);
// An integer polynomial whose real roots include those of p(γ, y); absent
// when p has degree below 1.
CadResult<std::optional<FmpzPoly>> root_carrier(const NfPoly& p, const RealAlg& gamma);
// Sign of p(γ, β), β the only root of the squarefree d in j, whose ends are
// not roots of d. A zero is recognised through gcd(p(γ, y), d) over Q(γ).
int sign_at_root(const NfPoly& p, RealAlg& gamma, const FmpzPoly& d, RootInterval j);

SamplePoint with_rational(const SamplePoint& point, const mpq_class& y);
// The point extended by the root of the squarefree d in j (ends not roots of
// d), over a new primitive element of Q(γ, β).
CadResult<SamplePoint> with_root(const SamplePoint& point, const FmpzPoly& d, const RootInterval& j);

}  // namespace quorvane::real
