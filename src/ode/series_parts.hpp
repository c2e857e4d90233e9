#pragma once
// The exact building blocks of the series solver: Taylor coefficients of a
// coefficient function at the expansion point, truncated series arithmetic,
// and the residual of a candidate series solution.
#include <expected>

#include "ode/series_solve.hpp"

namespace quorvane::ode {

using Coeffs = std::vector<mpq_class>;

// The first m Taylor coefficients at t = 0 of e (an expression in t), and
// whether e is exactly 0. A rational function goes through polynomial
// arithmetic; anything else through repeated derivatives, which must take
// rational values at 0.
struct Expansion {
  Coeffs coeffs;
  bool identically_zero;
};
std::expected<Expansion, SeriesSolveError> series_expand_at(ExprId e, ExprId t, size_t m, ExprPool& pool);

// The first m coefficients of num/den (den with a nonzero constant term).
Coeffs series_divide(const Coeffs& num, const Coeffs& den, size_t m);

// Coefficient index of W = t^(2−σ)·(p·y'' + q·y' + r·y) for the candidate
// s, where P, Q, R are the expansions of p, q, r.
struct ResidualContext {
  const Coeffs& P;
  const Coeffs& Q;
  const Coeffs& R;
};
mpq_class series_residual_coeff(const ResidualContext& ctx, const SeriesSolution& s, size_t index);

// Every coefficient of W up to last (inclusive) must vanish; the message of
// the first that does not.
std::optional<SeriesSolveError> series_residual_check(const ResidualContext& ctx, const SeriesSolution& s,
                                                      size_t last);

SeriesSolveError series_error(SeriesSolveError::Kind kind, std::vector<std::string> slots = {});

}  // namespace quorvane::ode
