#pragma once
// The working form of polynomials inside the basis engines: terms sorted
// descending under one order, monomials packed side by side as [total degree,
// e0, ..., e(n-1)] in one array, integer coefficients (FLINT fmpz). Rational
// inputs are scaled to integers once; reductions are fraction-free.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "flint/integer.hpp"
#include "ideal/gbpoly.hpp"
#include "ideal/reducer_set.hpp"
#include "ideal/ring.hpp"

namespace quorvane::ideal {

struct ZPoly {
  std::vector<uint32_t> mons;
  std::vector<Fmpz> coeffs;

  size_t size() const { return coeffs.size(); }
  bool is_zero() const { return coeffs.empty(); }
  const uint32_t* mon(const Ring& r, size_t i) const { return mons.data() + i * r.stride(); }
  const uint32_t* lm() const { return mons.data(); }
  const fmpz* lc() const { return coeffs.front().get(); }
  void push(const Ring& r, const uint32_t* m, Fmpz c);
};

// Scaled by the lcm of the denominators; `scale` receives that factor.
ZPoly to_zpoly(const GbPoly& p, const Ring& r, mpq_class* scale = nullptr);
// The polynomial divided by `divisor` (its leading coefficient for the monic form).
GbPoly to_gbpoly(const ZPoly& p, const Ring& r, const mpq_class& divisor);
GbPoly to_monic_gbpoly(const ZPoly& p, const Ring& r);

// The bits of all coefficients together.
uint64_t coefficient_bits(const ZPoly& p);
// Divides by the content and makes the leading coefficient positive.
void make_primitive(ZPoly& p);
ZPoly copy(const ZPoly& p);

std::expected<ZPoly, GbFailure> s_poly(const ZPoly& f, const ZPoly& g, const Ring& r);

using ReducerSet = BasicReducerSet<ZPoly>;

enum class ReducerChoice : uint8_t {
  RoundRobin,  // the first divisor from the one used last: the fixed choice of public normal forms
  Shortest,    // the divisor with the fewest terms: keeps coefficients small inside the engines
};

// Full reduction of p; the rational remainder is the result divided by `scale`
// (multiplied in place, when given). The working polynomial lives in a
// geobucket; polls the budget and counts steps.
std::expected<ZPoly, GbFailure> reduce_full(ZPoly p, const ReducerSet& g, const Ring& r, mpq_class* scale = nullptr,
                                            ReducerChoice choice = ReducerChoice::RoundRobin);

// The exact domain of the shared basis loops: integer coefficients,
// fraction-free reduction, primitive normal forms.
struct ZDomain {
  using Poly = ZPoly;
  const Ring& r;
  slong ceiling_bits = 0;  // 0: no ceiling
  const Ring& ring() const { return r; }
  // Whether a coefficient of p has more bits than the ceiling.
  bool swelled(const ZPoly& p) const;
  void normalize(ZPoly& p) const { make_primitive(p); }
  ZPoly copy(const ZPoly& p) const { return ideal::copy(p); }
  std::expected<ZPoly, GbFailure> s_poly(const ZPoly& f, const ZPoly& g) const { return ideal::s_poly(f, g, r); }
  std::expected<ZPoly, GbFailure> reduce(ZPoly p, const ReducerSet& set, ReducerChoice choice) const {
    return reduce_full(std::move(p), set, r, nullptr, choice);
  }
  // Reduction of p, each term by the reducer `pick` names for it (none: the term
  // is kept); the result primitive.
  std::expected<ZPoly, GbFailure> reduce_picked(ZPoly p, const ReducerPick<ZPoly>& pick) const;
};

}  // namespace quorvane::ideal
