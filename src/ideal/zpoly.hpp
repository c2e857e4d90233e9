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

namespace quorvane::ideal {

struct Ring {
  size_t n;
  MonomialOrder order;

  size_t stride() const { return n + 1; }
  // -1, 0 or 1 for a below, equal to or above b (inline: the hot loop of every merge).
  int compare(const uint32_t* a, const uint32_t* b) const {
    if (order == MonomialOrder::Lex) {
      for (size_t i = 1; i <= n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      return 0;
    }
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (order == MonomialOrder::Grlex) {
      for (size_t i = 1; i <= n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      return 0;
    }
    for (size_t i = n; i >= 1; --i)
      if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
    return 0;
  }
  // A bit per slot (slots folded onto 64 bits); a divisor's mask is a subset of its multiple's.
  uint64_t divmask(const uint32_t* m) const;
  bool divides(const uint32_t* a, const uint32_t* b) const;
  // out = a + b; false when a slot or the degree would pass 2^32 - 1.
  bool multiply(const uint32_t* a, const uint32_t* b, uint32_t* out) const;
  // out = b - a for a dividing b.
  void quotient(const uint32_t* b, const uint32_t* a, uint32_t* out) const;
  Exponents exponents(const uint32_t* m) const { return Exponents(m + 1, m + 1 + n); }
  std::vector<uint32_t> pack(const Exponents& e) const;
};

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

// Divides by the content and makes the leading coefficient positive.
void make_primitive(ZPoly& p);
ZPoly copy(const ZPoly& p);

std::expected<ZPoly, GbFailure> s_poly(const ZPoly& f, const ZPoly& g, const Ring& r);

// The reducers of one normal form; each polynomial must outlive the set.
class ReducerSet {
 public:
  explicit ReducerSet(const Ring& r) : ring_(r) {}
  void add(const ZPoly* g);
  size_t size() const { return polys_.size(); }
  // Index of the first reducer, searching from `start` round the list, whose
  // leading monomial divides m; size() when none does.
  size_t find(const uint32_t* m, size_t start) const;
  // Among the reducers whose leading monomial divides m, the one with the
  // fewest terms (the earliest on a tie); size() when none does.
  size_t find_shortest(const uint32_t* m) const;
  const ZPoly& operator[](size_t i) const { return *polys_[i]; }

 private:
  const Ring& ring_;
  std::vector<const ZPoly*> polys_;
  std::vector<uint64_t> masks_;
  std::vector<uint32_t> degrees_;
};

enum class ReducerChoice : uint8_t {
  RoundRobin,  // the first divisor from the one used last: the fixed choice of public normal forms
  Shortest,    // the divisor with the fewest terms: keeps coefficients small inside the engines
};

// Full reduction of p; the rational remainder is the result divided by `scale`
// (multiplied in place, when given). The working polynomial lives in a
// geobucket; polls the budget and counts steps.
std::expected<ZPoly, GbFailure> reduce_full(ZPoly p, const ReducerSet& g, const Ring& r, mpq_class* scale = nullptr,
                                            ReducerChoice choice = ReducerChoice::RoundRobin);
// One step: the leading term of p cancelled by a multiple of g (whose leading monomial divides it).
std::expected<ZPoly, GbFailure> reduce_leading_term(ZPoly p, const ZPoly& g, const Ring& r);

}  // namespace quorvane::ideal
