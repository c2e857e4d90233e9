#pragma once
// The multi-modular toolkit for integer polynomials: reduction modulo a word
// prime, the coefficient bound that sizes a product of primes, lucky primes,
// Chinese remaindering back to integers in the symmetric range, and rational
// reconstruction.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/coded_error.hpp"
#include "poly/multipoly.hpp"

namespace quorvane {

struct ModularErrorKind {
  enum Variant : uint8_t {
    InvalidModulus,
    IncompatibleImages,
    NoImages,
    ReconstructionFailed,
    NoLuckyPrime,
    MismatchedModulus,  // a modulus used twice, or not the image's own
    DegreeTooLarge,
  };
  Variant variant;
  uint64_t value = 0;  // the modulus or the degree of the variants that show one

  std::string message() const;
  errors::CodedError coded() const;
};

// A polynomial over F_p: residues in [1, p - 1] keyed by trimmed exponent
// vectors, in MultiPoly's order; the zero polynomial has no terms.
struct MultiPolyFp {
  std::vector<ExprId> vars;
  uint64_t modulus = 0;
  std::map<ExpVec, uint64_t> terms;

  bool is_zero() const { return terms.empty(); }
  // Exponent sums in 64 bits, so no sum wraps.
  uint64_t total_degree() const;
  std::string fmt() const;
};

std::expected<MultiPolyFp, ModularErrorKind> modular_reduce(const MultiPoly& poly, uint64_t p);
// 2^D · Σ|c| for the total degree D; 1 for zero. Refused past kMaxPowerBits.
std::expected<mpz_class, ModularErrorKind> modular_mignotte_bound(const MultiPoly& poly);
// The smallest prime up to 1,000,000 not in `used` that does not divide `avoid` (0: no constraint).
std::expected<uint64_t, ModularErrorKind> select_lucky_prime(const mpz_class& avoid,
                                                             const std::vector<uint64_t>& used);
// Every modulus must be a prime, its image's own, and used once.
std::expected<MultiPoly, ModularErrorKind> modular_lift_crt(
    const std::vector<std::pair<MultiPolyFp, uint64_t>>& pairs);
// a/b ≡ n (mod M) with |a|, b ≤ ⌊√⌊M/2⌋⌋ and b > 0; absent when there is none.
std::optional<std::pair<mpz_class, mpz_class>> modular_rational_reconstruction(const mpz_class& n,
                                                                               const mpz_class& m);

}  // namespace quorvane
