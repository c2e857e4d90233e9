#pragma once
// Discrete logarithms modulo a prime by Pohlig–Hellman over the order of the
// base, with baby-step giant-step in each prime-order subgroup. The baby-step
// table is capped, so memory stays bounded; prime factors of the order above
// 2^kMaxLogPrimeBits are refused rather than searched for ever. Every loop
// polls the budget and the cancel flag; a stop unwinds as BudgetExhausted.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>

#include "numeric/nt_error.hpp"

namespace quorvane {

inline constexpr unsigned kMaxLogPrimeBits = 48;
inline constexpr uint64_t kMaxBabySteps = uint64_t(1) << 21;

// The smallest e ≥ 0 with base^e ≡ residue (mod p), absent when there is none.
// p is prime; base and residue are reduced and nonzero.
std::expected<std::optional<mpz_class>, NumberTheoryErrorKind> discrete_log_prime(const mpz_class& residue,
                                                                                 const mpz_class& base,
                                                                                 const mpz_class& p);

}  // namespace quorvane
