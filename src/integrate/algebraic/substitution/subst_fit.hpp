#pragma once
// The fitted route of the rationalising substitution: for a rational
// integrand h = Pn/Pd whose denominator has the real roots and conjugate
// pairs that doubles find, an ansatz of powers, logarithms and arctangents
// over those roots, fitted by least squares. Every constant of the ansatz is
// recognised from its double and confirmed exactly or at 128 bits against
// the exact Pd; the fitted candidate F must then satisfy F′ = h at 128 bits
// to within 2^−100 at the fit points. Otherwise there is no candidate.
#include <optional>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

std::optional<ExprId> fitted_rational_antiderivative(const QPoly& Pn, const QPoly& Pd, ExprId u, ExprPool& pool);

}  // namespace quorvane
