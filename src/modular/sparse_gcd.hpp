#pragma once
// GCD of two integer polynomials by a multi-modular Zippel method: modulo
// each word prime, the GCD image is found univariate in the first variable at
// a random point for its degree and coefficient by coefficient by sparse
// interpolation, each point's GCD scaled to a known leading coefficient;
// images are lifted by Chinese remaindering until the prime product passes
// twice the coefficient bound. The result is the primitive GCD: a candidate is
// returned only when it divides both inputs with the images' degree; unlucky
// draws are retried with fresh points and primes, and where the images cannot
// determine the GCD (no integer leading coefficient in the first variable) the
// dense FLINT GCD answers.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "modular/modular.hpp"
#include "modular/sparse_interp.hpp"

namespace quorvane {

struct SparseGcdError {
  enum Variant : uint8_t { IncompatibleVariables, Interpolation, CrtLifting, Refused };
  Variant variant;
  std::optional<SparseInterpErrorKind> interpolation;
  std::optional<ModularErrorKind> lifting;
  std::string text;  // Refused

  errors::CodedError coded() const;
};

// x_2 … x_n of the image replaced by the point: a dense polynomial in x_1.
// Absent when the degree in x_1 exceeds 16384.
std::optional<FpPoly> eval_multipoly_mod_p(const MultiPolyFp& image, const std::vector<uint64_t>& point);

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, uint64_t term_bound,
                                                    uint32_t degree_bound, uint64_t seed);

}  // namespace quorvane
