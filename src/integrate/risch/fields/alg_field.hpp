#pragma once
// Algebraic function fields Q(x)[y]/(q), q separable in y with coefficients
// in Q[x]: elements are polynomials in y of degree below deg_y q with Q(x)
// coefficients, y^0 first, always reduced modulo q (generator() excepted).
// The derivation extends d/dx to y by y' = −q_x/q_y mod q.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "integrate/risch/fields/ratfn.hpp"

namespace quorvane {

using AlgElem = std::vector<RatFn>;

enum class AlgFieldError : uint8_t {
  ZeroDegree,    // q constant in y (also the root order 0 of a radical)
  ZeroRadicand,  // y^n = 0
  NotSeparable,  // q_y has no inverse modulo q
  TooLarge,      // the degree in y past the dense size limit
};

// Largest |n| of AlgField::pow; larger powers are refused (absent).
inline constexpr int64_t kMaxAlgPower = 1024;

struct AlgField {
  std::vector<RatFn> q;
  AlgElem dy;

  static std::expected<AlgField, AlgFieldError> make(const std::vector<QPoly>& coefficients);
  // y^n = a(x).
  static std::expected<AlgField, AlgFieldError> radical(uint64_t n, const QPoly& a);

  AlgElem add(const AlgElem& a, const AlgElem& b) const;
  AlgElem mul(const AlgElem& a, const AlgElem& b) const;
  AlgElem neg(const AlgElem& a) const;
  AlgElem from_int(int64_t n) const;
  AlgElem from_ratfn(RatFn r) const;
  static AlgElem generator();
  AlgElem derivative(const AlgElem& a) const;
  // Absent for a negative power of a non-invertible element and for |n| > kMaxAlgPower.
  std::optional<AlgElem> pow(const AlgElem& a, int64_t n) const;
};

// The derivative in y: c_1, 2·c_2, …, d·c_d.
std::vector<RatFn> fpoly_formal_derivative_qx(const std::vector<RatFn>& c);

}  // namespace quorvane
