#pragma once
// Expressions of the pool as elements of K(θ)(y), y^n = a, reduced modulo
// y^n − a. The radical is recognised by the id of the radicand a (as a^(p/q),
// sqrt(a) or cbrt(a)); absent means the expression is not of that shape.
#include <cstdint>
#include <expected>
#include <optional>

#include "integrate/risch/radical/ext.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct RadicalField {
  RatFn w;
  RadicalElem modulus;  // y^n − a, y^0 first

  static std::expected<RadicalField, RadicalExtError> make(RatFn w, const TExpr& a, uint64_t n);
  RadicalElem from_int(int64_t k) const;
  RadicalElem mul(const RadicalElem& s, const RadicalElem& t) const;
  // Absent for a negative power of a non-invertible element and for |k| > kMaxTowerPower.
  std::optional<RadicalElem> pow(const RadicalElem& s, int64_t k) const;
  static RadicalElem generator();
};

std::optional<RadicalElem> radical_element_from_expr(ExprId e, uint64_t n, ExprId radicand, const RadicalField& field,
                                                     ExprId x, ExprId theta, const ExprPool& pool);

}  // namespace quorvane
