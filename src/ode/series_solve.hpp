#pragma once
// Truncated power-series solutions of p·y'' + q·y' + r·y = 0 about a rational
// point x0: two series at an ordinary point, Frobenius series (with a
// logarithmic second solution where the exponents call for one) at a
// regular singular point. Every coefficient is an exact rational, and every
// solution passes an exact residual check before it is returned.
#include <gmpxx.h>

#include <optional>
#include <string>
#include <vector>

#include "errors/coded_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane::ode {

// y = t^exponent·Σ coeffs_n·t^n + log_coeff·t^log_exponent·(Σ log_coeffs_n·t^n)·ln t, t = x − x0.
struct SeriesLogTerm {
  mpq_class coeff, exponent;
  std::vector<mpq_class> coeffs;
};

struct SeriesSolution {
  mpq_class exponent;
  std::vector<mpq_class> coeffs;
  std::optional<SeriesLogTerm> log;
};

struct SeriesSolveResult {
  std::vector<SeriesSolution> solutions;
  uint64_t order;
  ExprId x0;
  bool regular_singular;
};

struct SeriesSolveError {
  enum class Kind : uint8_t {
    NotAnalytic, IrregularSingular, IrrationalIndicialRoots, LeadingCoefficientZero,
    ResidualCheckFailed, SecondSolutionDeclined, OrderTooLarge
  };
  Kind kind;
  std::vector<std::string> slots;
  std::string message() const;
  errors::CodedError coded() const;
};

inline constexpr uint64_t kMaxSeriesOrder = 1000;

struct SeriesProblem {
  ExprId x, p, q, r;
};

std::expected<SeriesSolveResult, SeriesSolveError> series_solve(const SeriesProblem& problem, ExprId x0,
                                                                uint64_t order, ExprPool& pool);

// The truncated solution as an expression in x, with O(t^order) after the series.
ExprId series_solve_solution_expr(const SeriesSolution& s, ExprId x, ExprId x0, uint64_t order, ExprPool& pool);

}  // namespace quorvane::ode
