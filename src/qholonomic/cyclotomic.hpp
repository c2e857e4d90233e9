#pragma once
// Cyclotomic polynomials Φ_d over Q, Φ_d-adic valuations of elements of Q(q),
// and arithmetic in Q(ζ_d) = Q[q]/(Φ_d) on canonical remainders. Every
// decision is a polynomial division over Q; nothing is evaluated numerically.
#include <cstdint>
#include <optional>
#include <utility>

#include "poly/qpoly.hpp"

namespace quorvane::qholonomic {

// Φ_d; d = 0 is read as 1.
QPoly cyclotomic_polynomial(uint32_t d);
std::optional<QPoly> exact_quotient(const QPoly& p, const QPoly& q);
// (v, p / modulus^v) with v maximal; absent for p = 0.
std::optional<std::pair<int64_t, QPoly>> phi_adic_split(const QPoly& modulus, const QPoly& p);
// v(num) - v(den); absent for a zero numerator.
std::optional<int64_t> phi_adic_valuation(const QPoly& modulus, const QPoly& num, const QPoly& den);
// The image of num/den in Q(ζ_d); absent at a pole.
std::optional<QPoly> reduce_mod_phi(const QPoly& modulus, const QPoly& num, const QPoly& den);
QPoly cyclotomic_add(const QPoly& modulus, const QPoly& a, const QPoly& b);
QPoly cyclotomic_mul(const QPoly& modulus, const QPoly& a, const QPoly& b);
std::optional<QPoly> cyclotomic_inverse(const QPoly& modulus, const QPoly& a);

}  // namespace quorvane::qholonomic
