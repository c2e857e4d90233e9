#pragma once
// Elements a + b·y of Q(x)(y), y² = p, with a and b fractions of
// polynomials. Sums, products and powers leave both in lowest terms with a
// monic denominator, and charge each polynomial product to the step budget.
// The radicand p is passed to each operation, not stored.
#include <cstdint>
#include <expected>
#include <utility>

#include "poly/qpoly.hpp"

namespace quorvane {

struct SqrtExtElem {
  QPoly a_num, a_den, b_num, b_den;  // both denominators nonzero
  static SqrtExtElem zero();
  static SqrtExtElem one();
};

// y itself: 0 + 1·y.
SqrtExtElem sqrt_elem_generator();

using QFrac = std::pair<QPoly, QPoly>;
// The sum as the unreduced fraction (n1·d2 + n2·d1)/(d1·d2).
QFrac qfrac_add(const QFrac& u, const QFrac& v);

enum class SqrtPowFailure : uint8_t {
  NoInverse,  // a negative power of an element of norm a² − p·b² = 0
  SizeCap,    // |n| above kMaxSqrtPower, or a product past the dense size limit
};

// Largest |n| accepted: the fractions grow with every product.
inline constexpr int64_t kMaxSqrtPower = 64;

// The sum, part by part with qfrac_add.
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_add(const SqrtExtElem& u, const SqrtExtElem& v);
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_mul(const SqrtExtElem& u, const SqrtExtElem& v, const QPoly& p);
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_pow(const SqrtExtElem& u, int64_t n, const QPoly& p);

}  // namespace quorvane
