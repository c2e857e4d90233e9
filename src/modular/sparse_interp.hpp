#pragma once
// Sparse interpolation over F_p of a polynomial known only as a black box:
// Ben-Or/Tiwari for one variable, Zippel's variable-by-variable method for
// several. Every result is checked against fresh evaluations before it is
// returned; oracle values are reduced modulo p; every evaluation polls the
// budget and the cancel flag (a stop unwinds as BudgetExhausted).
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/coded_error.hpp"
#include "modular/fp_field.hpp"
#include "modular/modular.hpp"

namespace quorvane {

// Largest term and degree bounds accepted: the T × T and (D + 1) × (D + 1)
// systems are held in memory and solved by elimination, so 4096 keeps one
// system near 128 MiB.
inline constexpr uint64_t kMaxTermBound = 4096;
inline constexpr uint32_t kMaxDegreeBound = 4096;

struct SparseInterpErrorKind {
  enum Variant : uint8_t { InvalidPrime, PrimeTooSmall, RootsNotFound, SingularVandermonde, Refused };
  Variant variant;
  uint64_t prime = 0, term_bound = 0;
  std::string text;  // Refused

  std::string message() const;
  errors::CodedError coded() const;
};

using UniOracle = std::function<uint64_t(uint64_t)>;
using MultiOracle = std::function<uint64_t(const std::vector<uint64_t>&)>;
using UniTerms = std::vector<std::pair<uint64_t, uint32_t>>;  // (coefficient, exponent)

std::expected<UniTerms, SparseInterpErrorKind> ben_or_tiwari(const UniOracle& eval, uint64_t term_bound, uint64_t p,
                                                             uint64_t g, XorShift64& rng);
std::expected<UniTerms, SparseInterpErrorKind> sparse_interp_univariate(const UniOracle& eval, uint64_t term_bound,
                                                                        uint64_t p);
std::expected<MultiPolyFp, SparseInterpErrorKind> sparse_interp(const MultiOracle& eval, std::vector<ExprId> vars,
                                                                 uint64_t term_bound, uint32_t degree_bound,
                                                                 uint64_t p, uint64_t seed);

}  // namespace quorvane
