#pragma once
// Real algebraic numbers for exact sample points: a minimal polynomial over Q
// and an isolating interval that can be narrowed on demand, with exact signs
// of polynomials at the number and arithmetic in the field it generates.
#include <gmpxx.h>

#include <exception>
#include <vector>

#include "flint/poly.hpp"
#include "poly/qpoly.hpp"
#include "poly/real_roots.hpp"

namespace quorvane::real {

// Thrown when a sign that is certainly non-zero was not separated from zero
// within kMaxBisections halvings; the entry points turn it into a refusal.
struct SignUndecided : std::exception {
  const char* what() const noexcept override { return "sign not separated within the refinement cap"; }
};
inline constexpr int kMaxBisections = 6000;

struct RealAlg {
  QPoly m;  // irreducible over Q; degree 1 for a rational point
  mpq_class lo, hi;  // lo = hi exactly for a rational point; else the only root of m lies strictly inside
  bool exact() const { return lo == hi; }
};

RealAlg rational_point(const mpq_class& r);
// The root of the squarefree d in the isolating interval iv, with its minimal
// polynomial taken among the irreducible factors of d.
RealAlg algebraic_root(const FmpzPolyFactors& factors_of_d, const RootInterval& iv);
void bisect(RealAlg& a);
// The isolating interval of a root of the squarefree d narrowed until neither
// end is a root of d (an end may be a neighbouring rational root at first).
RootInterval clean_interval(const FmpzPoly& d, RootInterval iv);
// Enclosure [lo, hi] of p over the interval [a, b], by interval Horner.
std::pair<mpq_class, mpq_class> qpoly_range(const QPoly& p, const mpq_class& a, const mpq_class& b);
// Exact sign of g(α); narrows α's interval as needed.
int sign_at(RealAlg& a, const QPoly& g);

// Elements of Q(α) as polynomials of degree below deg m.
QPoly nf_reduce(const QPoly& g, const RealAlg& a);
QPoly nf_mul(const QPoly& x, const QPoly& y, const RealAlg& a);
QPoly nf_inv(const QPoly& x, const RealAlg& a);

// Polynomials in a second variable over Q(α): coefficient lists, constant first, trimmed.
using NfPoly = std::vector<QPoly>;
NfPoly nf_gcd(NfPoly a, NfPoly b, const RealAlg& alpha);
QPoly nf_eval(const NfPoly& p, const mpq_class& y, const RealAlg& alpha);

}  // namespace quorvane::real
