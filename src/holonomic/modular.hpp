#pragma once
// P-recursive sequences and binomial coefficients evaluated modulo prime
// powers p^k <= 2^62 on machine words, without forming the integer values.
// Singular steps (p | a_J(n)) are paid for by a working precision chosen in
// advance, so the residues delivered carry exactly the precision asked for.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "errors/coded_error.hpp"

namespace quorvane::holonomic {

struct ModularHolonomicError {
  enum class Kind : uint8_t { UnsupportedModulus, NotDetermined, WorkLimit, InvalidInput };
  Kind kind;
  std::string message;

  std::string display() const;
  std::string code() const;
  errors::CodedError coded() const;
};

struct ModularEvaluation {
  std::vector<uint64_t> residues;
  std::vector<int64_t> singular_indices;  // the first 64
  uint64_t prime = 0;
  uint64_t modulus = 0;
  uint64_t n_singular = 0;
  uint64_t steps = 0;
  uint32_t precision = 0;
  uint32_t working_precision = 0;
};

// Forward steps one evaluation may take; the distance to the largest target is
// refused past it before any work.
inline constexpr uint64_t kMaxForwardSteps = uint64_t(1) << 28;

class ModularRecurrence {
 public:
  static std::expected<ModularRecurrence, ModularHolonomicError> create(std::vector<std::vector<mpz_class>> coeffs,
                                                                        std::vector<std::pair<mpz_class, mpz_class>> initial,
                                                                        std::vector<mpz_class> rhs, int64_t start);

  uint64_t order() const { return coeffs_.size() - 1; }
  uint64_t degree() const;
  int64_t start() const { return start_; }
  bool is_homogeneous() const;
  const std::vector<std::vector<mpz_class>>& coeffs() const { return coeffs_; }
  const std::vector<mpz_class>& rhs() const { return rhs_; }
  const std::vector<std::pair<mpz_class, mpz_class>>& initial() const { return initial_; }

  // Targets strictly increasing.
  std::expected<ModularEvaluation, ModularHolonomicError> values_mod(const std::vector<int64_t>& targets, uint64_t p,
                                                                     uint32_t k) const;
  std::expected<uint64_t, ModularHolonomicError> value_mod(int64_t n, uint64_t p, uint32_t k) const;

 private:
  std::vector<std::vector<mpz_class>> coeffs_;
  std::vector<std::pair<mpz_class, mpz_class>> initial_;
  std::vector<mpz_class> rhs_;
  int64_t start_ = 0;
};

// binomial(a, b) mod p^k by the p-free parts of factorials (Lucas' theorem at k = 1).
std::expected<uint64_t, ModularHolonomicError> binomial_mod(uint64_t a, __int128 b, uint64_t p, uint32_t k);

// Word arithmetic shared by the two.
bool is_prime_u64(uint64_t p);
uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m);
uint64_t pow_mod_u64(uint64_t base, uint64_t e, uint64_t m);
// Absent (false) when gcd(x, m) != 1.
bool inverse_mod_u64(uint64_t x, uint64_t m, uint64_t& out);
uint64_t residue_u64(const mpz_class& x, uint64_t m);
// p^k when it is at most 2^62.
bool prime_power_within_ceiling(uint64_t p, uint32_t k, uint64_t& out);

}  // namespace quorvane::holonomic
