#pragma once
// Growth asymptotics of a P-recursive sequence by Poincaré–Perron: what is
// derived from the coefficients (characteristic roots with exact
// multiplicities, the growth rate rho and the exponent alpha) is kept apart
// from what is fitted from exact terms (the connection constant C in
// u(n) ~ C rho^n n^alpha), and every hypothesis says whether it was checked.
#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "holonomic/char_roots.hpp"
#include "kernel/pool.hpp"

namespace quorvane::holonomic {

struct RecurrenceVerdict {
  enum class Kind : uint8_t { SingleDominantRoot, EqualModulusRoots, RepeatedDominantRoot, DegenerateLeadingCoefficient, EventuallyZero };
  Kind kind = Kind::SingleDominantRoot;
  uint64_t count = 0;       // EqualModulusRoots
  double modulus = 0;       // EqualModulusRoots
  uint64_t multiplicity = 0;  // RepeatedDominantRoot
  uint64_t chi_degree = 0, order = 0;  // DegenerateLeadingCoefficient
  int64_t index = 0;        // EventuallyZero

  const char* name() const;
  std::string reason() const;
};

struct ConnectionFit {
  double constant = 0;
  int64_t fitted_at = 0;
  double refit_constant = 0;
  int64_t refit_at = 0;
  double relative_drift = 0;
  bool converged = false;
};

struct RecurrenceAsymptotics {
  uint64_t order = 0;
  uint64_t coefficient_degree = 0;
  RecurrenceVerdict verdict;
  std::optional<double> growth_rate;
  std::optional<mpq_class> growth_rate_exact;
  std::optional<double> polynomial_exponent;
  std::optional<mpq_class> polynomial_exponent_exact;
  RatCoeffs chi, chi1;
  std::vector<CharRoot> roots;
  std::vector<int64_t> singular_indices;
  bool singular_indices_complete = true;
  std::optional<ConnectionFit> connection_fit;
  std::optional<bool> follows_dominant_root;
  std::optional<ExprId> leading_term;
  std::vector<std::pair<std::string, bool>> hypotheses;  // (statement, assumed)
  std::vector<std::array<double, 4>> gate_rows;
  std::vector<std::string> derivation;
  ExprId index_var{};
};

// The refusals: fewer than two coefficients; a last coefficient that is zero
// after trailing zeros are dropped down to two (no recurrence is left); a
// coefficient that is not a polynomial in n over the rationals.
enum class AsymptoticError : uint8_t { TooFewCoefficients, ZeroLastCoefficient, UnsupportedScale };

// Exact terms capped in size: a term past 2^22 bits, or the run's terms past
// 2^30 bits together, end the forward run; a start below -(2^16 - 1024) or
// past 2^62 is not run forward (no connection constant).
std::expected<RecurrenceAsymptotics, AsymptoticError> asymptotics_from_recurrence(ExprPool& pool,
                                                                                  const std::vector<ExprId>& coeffs,
                                                                                  ExprId n, std::vector<mpq_class> terms,
                                                                                  int64_t start);

// Connection-constant fit pieces (also used by tests).
std::vector<mpq_class> run_recurrence_forward(const std::vector<RatCoeffs>& p, std::vector<mpq_class> terms,
                                              int64_t start, int64_t target, bool& started);
std::optional<int64_t> eventually_zero_from(const std::vector<mpq_class>& terms, int64_t start, uint64_t J);
std::optional<ConnectionFit> fit_connection_constant(int64_t start, int64_t b, double rho,
                                                     const std::optional<mpq_class>& rho_exact, double alpha,
                                                     std::vector<std::string>& log, const std::vector<mpq_class>& terms);
std::optional<std::vector<std::array<double, 4>>> gate_connection_constant(const std::vector<mpq_class>& terms,
                                                                           int64_t start, int64_t b, double rho,
                                                                           const std::optional<mpq_class>& rho_exact,
                                                                           double alpha, double c);

// Number texts of the derivation log.
std::string plain_decimal(double x);
std::string exponent_text(double x, int digits);

}  // namespace quorvane::holonomic
