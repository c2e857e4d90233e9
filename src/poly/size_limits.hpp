#pragma once
// Bounds on the size of exact powers. GMP stops the process when an
// allocation fails, so a power whose coefficients would outgrow these bounds
// is refused before any multiplication.
#include <cstdint>

namespace quorvane {

inline constexpr uint64_t kMaxPowerBits = uint64_t(1) << 26;

// Largest degree in any one variable handed to FLINT's GCD, division,
// factorisation or resultant. FLINT may turn a sparse input into a dense one
// (x^(2^30) + 1 takes gigabytes), and a failed allocation stops the process.
inline constexpr uint32_t kMaxFlintDegree = uint32_t(1) << 20;

// Whether a polynomial with `terms` terms and coefficients of at most
// `max_bits` bits may be raised to the power e: its coefficients then have
// at most about e·(max_bits + log2 terms) bits.
inline bool power_size_ok(uint64_t max_bits, uint64_t terms, uint64_t e) {
  if (e <= 1 || terms == 0) return true;
  uint64_t log_terms = 0;
  while ((uint64_t(1) << log_terms) < terms) ++log_terms;
  const uint64_t growth = (terms == 1 && max_bits <= 1) ? 0 : max_bits + log_terms;
  return growth == 0 || growth <= kMaxPowerBits / e;
}

}  // namespace quorvane
