#pragma once
// Exact rounding of the floating-point Gram search: parameters of the exact
// affine Gram family are rounded to small-denominator rationals by continued
// fractions, and a rounding is accepted only after an exact PSD factorisation
// whose squares re-expand to the target term by term.
#include <cstdint>
#include <optional>
#include <vector>

#include "real/ratpoly.hpp"
#include "real/sos_cert.hpp"
#include "real/sos_linalg.hpp"
#include "real/sos_sdp.hpp"

namespace quorvane::real {

// The Gram matrices X(s) = offset + Σ s_j·directions_j that reproduce the
// target as mᵀ·X·m over the basis m.
struct GramFamily {
  size_t nvars = 0;
  std::vector<Exponents> basis;
  RatPoly target;
  QMatrix offset;
  std::vector<QMatrix> directions;
};

struct PsdSearchOutcome {
  std::optional<std::vector<WeightedSquare>> squares;
  std::vector<FMatrix> candidates;  // float candidates, best first; empty when no float search ran
};

// Families with more directions than this are not searched.
inline constexpr size_t kMaxGramDirections = 200;

PsdSearchOutcome psd_search_round(const GramFamily& family);
std::optional<std::vector<WeightedSquare>> verify_gram_params(const GramFamily& family, const QVector& s);
// The continued-fraction convergent of x with the largest denominator within
// the bound (40 partial quotients at most); absent for NaN, infinities, and
// when not even the first convergent fits.
std::optional<mpq_class> rationalize_f64(double x, int64_t max_den);
// Upper-triangle vectors hold X_ij (i ≤ j) in row-major pair order.
QMatrix symmetric_from_upper(size_t n, const QVector& v);
QVector flatten_upper(const QMatrix& x);
FMatrix to_float(const QMatrix& x);

}  // namespace quorvane::real
