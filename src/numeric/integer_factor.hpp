#pragma once
// Factorisation for the number-theory operations: FLINT's, made safe for any
// thread and working directory (flint/integer_factor.hpp), with its one
// failure as a coded refusal.
#include <expected>

#include "flint/integer_factor.hpp"
#include "numeric/nt_error.hpp"

namespace quorvane {

inline NumberTheoryErrorKind private_directory_error() {
  return NumberTheoryErrorKind::cap("factorisation needs a private temporary directory for its sieve");
}

inline std::expected<IntegerFactors, NumberTheoryErrorKind> factor_integer(const mpz_class& n) {
  if (auto f = factor_integer_safely(n)) return std::move(*f);
  return std::unexpected(private_directory_error());
}

}  // namespace quorvane
