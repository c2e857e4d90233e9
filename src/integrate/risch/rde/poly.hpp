#pragma once
// Polynomial solutions y of y' + k·s·y = a (s, a polynomials, k an integer),
// over Q and over a number field K = Q[t]/(m).
#include <cstdint>
#include <optional>
#include <variant>

#include "integrate/field/number_field.hpp"
#include "integrate/risch/rde/outcome.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// None is a proof that no polynomial solution exists. k = 0 with s and a both
// nonzero is a caller bug (InternalError). A present result passed the exact
// substitution check and is trimmed.
std::optional<QPoly> solve_poly_rde(int64_t k, const QPoly& s, const QPoly& a);

// Over K the answer is three-way: when m is reducible the leading coefficient
// k·lc(s) may be a zero divisor, and then nothing is proved (undecided with
// IrreducibilityUnproved).
struct KPolyRdeSolved {
  KPoly y;
};
using KPolyRdeOutcome = std::variant<KPolyRdeSolved, RdeNoSolution, RdeUndecided>;
KPolyRdeOutcome solve_poly_rde_k(const NumberField& field, int64_t k, const KPoly& s, const KPoly& a);

}  // namespace quorvane
