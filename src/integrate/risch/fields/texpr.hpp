#pragma once
// Elements of one tower level Q(x)(θ), θ transcendental: a quotient of two
// polynomials in θ with Q(x) coefficients, kept canonical (coprime, the
// denominator monic in θ, zero as [] over [1]) so that equality is equality
// of the coefficient lists. θ's derivative is not known here.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/fields/ratfn.hpp"

namespace quorvane {

using TPoly = std::vector<RatFn>;  // coefficients of θ^0, θ^1, …

TPoly tpoly_add(const TPoly& a, const TPoly& b);
TPoly tpoly_mul(const TPoly& a, const TPoly& b);
TPoly tpoly_scale(const TPoly& p, const RatFn& c);
// Exact quotient (the remainder is dropped).
TPoly tpoly_quo(const TPoly& a, const TPoly& b);
TPoly tpoly_gcd(const TPoly& a, const TPoly& b);

// Largest |n| of TExpr::powi: larger powers are refused (absent).
inline constexpr int64_t kMaxTowerPower = 1024;

struct TExpr {
  TPoly num;
  TPoly den{RatFn::from_int(1)};

  // A zero denominator is a caller bug (InternalError "TExpr: zero denominator").
  static TExpr make(TPoly num, TPoly den);
  static TExpr from_ratfn(RatFn r);
  static TExpr theta();
  static TExpr add(const TExpr& a, const TExpr& b);
  static TExpr mul(const TExpr& a, const TExpr& b);
  static TExpr neg(const TExpr& a);
  // Absent for zero to a negative power and for |n| > kMaxTowerPower.
  static std::optional<TExpr> powi(const TExpr& a, int64_t n);
  // c·x^b·θ^a.
  static TExpr monomial(uint32_t a, uint32_t b, const mpq_class& c);

  bool is_zero() const { return num.empty(); }
  bool operator==(const TExpr&) const = default;
};

// c·x^b·θ^a·r for each (a, b) in order.
std::vector<TExpr> tower_monomial_terms(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const mpq_class& c,
                                        const TExpr& r);

}  // namespace quorvane

namespace quorvane {

// Vectors of n zero entries whose entry `slot` is c·x^b·θ^a·r, one per
// (slot, a, b) in order; slots must be below n.
struct UnitSlot {
  size_t slot;
  uint32_t a, b;
};
std::vector<std::vector<TExpr>> tower_monomial_unit_vectors(const std::vector<UnitSlot>& triples, const mpq_class& c,
                                                            const TExpr& r, size_t n);

// Q(x)(θ) as the coefficient field of the dense polynomial kit.
struct TowerField {
  using Elem = TExpr;
  TExpr zero() const { return {}; }
  TExpr one() const { return TExpr::from_ratfn(RatFn::from_int(1)); }
  bool is_zero(const TExpr& a) const { return a.is_zero(); }
  TExpr add(const TExpr& a, const TExpr& b) const { return TExpr::add(a, b); }
  TExpr sub(const TExpr& a, const TExpr& b) const { return TExpr::add(a, TExpr::neg(b)); }
  TExpr mul(const TExpr& a, const TExpr& b) const { return TExpr::mul(a, b); }
  std::optional<TExpr> inv(const TExpr& a) const {
    if (a.is_zero()) return std::nullopt;
    return TExpr::make(a.den, a.num);
  }
};

}  // namespace quorvane
