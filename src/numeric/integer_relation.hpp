#pragma once
// Integer relations among high-precision reals by lattice reduction: the
// values, normalised and scaled to integers, are appended to an identity
// basis; a reduced row is accepted only when it annihilates the values within
// a tolerance tied to the working precision. No candidate passes: no relation.
#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kernel/numbers.hpp"
#include "lattice/lll.hpp"

namespace quorvane {

struct PslqErrorKind {
  enum Variant : uint8_t { TooFewScalars, MagnitudesVanished, PrecisionTooLow, Lattice };
  Variant variant;
  uint32_t precision_bits = 0;       // PrecisionTooLow
  std::optional<LatticeErrorKind> lattice;  // Lattice

  std::string message() const;
  errors::CodedError coded() const;  // lattice errors keep their codes, raised as PslqError
};

inline constexpr uint32_t kMaxRelationPrecision = 16384;

// The refusal of a count of values whose lattice (count rows of count + 1
// entries) is past the lattice's cap, before memory is taken for it.
std::optional<PslqErrorKind> relation_count_error(size_t count);

std::expected<std::optional<std::vector<mpz_class>>, PslqErrorKind> guess_integer_relation(
    const std::vector<Mpfr>& values, uint32_t precision_bits, std::optional<mpz_class> max_abs_coeff);

}  // namespace quorvane
