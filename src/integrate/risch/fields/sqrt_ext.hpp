#pragma once
// Elements a + b·y of Q(x)(y), y² = p, with a and b kept as unreduced
// fractions of polynomials (no gcd is taken: exact, but factors may be shared).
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
QFrac qfrac_add(const QFrac& u, const QFrac& v);

enum class SqrtPowFailure : uint8_t {
  NoInverse,  // a negative power of an element of norm a² − p·b² = 0
  SizeCap,    // |n| above kMaxSqrtPower, or a product past the dense size limit
};

// Largest |n| accepted: the unreduced fractions grow with every product.
inline constexpr int64_t kMaxSqrtPower = 64;

// The sum, part by part with qfrac_add.
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_add(const SqrtExtElem& u, const SqrtExtElem& v);
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_mul(const SqrtExtElem& u, const SqrtExtElem& v, const QPoly& p);
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_pow(const SqrtExtElem& u, int64_t n, const QPoly& p);

}  // namespace quorvane
