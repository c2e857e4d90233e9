#pragma once
// Sparse polynomials over the rationals in a fixed number of exponent slots,
// the three monomial orders, and a computed basis with the order it was
// reduced under. Slot i means the i-th variable of the caller's list; no names
// are kept here.
#include <gmpxx.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "ideal/failure.hpp"

namespace quorvane::ideal {

using Exponents = std::vector<uint32_t>;

enum class MonomialOrder : uint8_t { Lex = 0, Grlex = 1, Grevlex = 2 };

// Case-insensitive "lex", "grlex", "grevlex" or "degrevlex"; anything else is absent.
std::optional<MonomialOrder> parse_monomial_order(std::string_view text);
std::string_view order_name(MonomialOrder order);

// Total degree as a 64-bit sum: it never wraps, whatever the slot values.
uint64_t total_degree(const Exponents& e);
std::strong_ordering compare_monomials(MonomialOrder order, const Exponents& a, const Exponents& b);
// a divides b: equal lengths and a <= b in every slot.
bool divides(const Exponents& a, const Exponents& b);
// Slot-wise sum, absent when a slot or the total degree would pass 2^32 - 1.
std::optional<Exponents> exponents_sum(const Exponents& a, const Exponents& b);
Exponents exponents_lcm(const Exponents& a, const Exponents& b);

struct GbPoly {
  std::map<Exponents, mpq_class> terms;  // no zero coefficient; every key has n_vars slots
  size_t n_vars = 0;

  static GbPoly zero(size_t n) { return GbPoly{{}, n}; }
  static GbPoly from_term(Exponents e, const mpq_class& c);
  static GbPoly constant(const mpq_class& c, size_t n);
  // x_i in n slots; i >= n is an InternalError.
  static GbPoly variable(size_t n, size_t i);
  static GbPoly monomial(Exponents e) { return from_term(std::move(e), mpq_class(1)); }

  bool is_zero() const { return terms.empty(); }
  bool operator==(const GbPoly&) const = default;

  static GbPoly add(const GbPoly& a, const GbPoly& b);
  static GbPoly sub(const GbPoly& a, const GbPoly& b);
  static GbPoly scale(const GbPoly& p, const mpq_class& c);
  // Products fail with the exponent-overflow refusal instead of wrapping.
  static std::expected<GbPoly, GbFailure> mul(const GbPoly& a, const GbPoly& b);
  static std::expected<GbPoly, GbFailure> mul_term(const GbPoly& p, const Exponents& e, const mpq_class& c);
  static std::expected<GbPoly, GbFailure> pow(const GbPoly& p, uint32_t k);

  std::optional<Exponents> leading_monomial(MonomialOrder order) const;
  // Pointer into the map: valid while the polynomial is unchanged.
  const std::pair<const Exponents, mpq_class>* leading_term(MonomialOrder order) const;
  std::optional<mpq_class> leading_coefficient(MonomialOrder order) const;
  GbPoly make_monic(MonomialOrder order) const;

  // Slot handling for eliminations with an auxiliary variable in a new slot 0.
  GbPoly remap_slots(const std::vector<size_t>& idx) const;
  GbPoly prepend_slot() const;
  std::expected<GbPoly, GbFailure> mul_first_slot() const;
  GbPoly drop_first_slot() const;
  // Every term's exponents lie only in `slot` (constants included); false for zero.
  bool is_univariate_in(size_t slot) const;
  // Some term has a non-zero exponent in one of the slots.
  bool uses_any_slot(const std::vector<size_t>& slots) const;
};

struct GroebnerBasis {
  std::vector<GbPoly> polys;
  MonomialOrder order = MonomialOrder::Lex;
};

}  // namespace quorvane::ideal
