#pragma once
// Shared pieces of the asymptotics family: its error, the report record with
// hypotheses and verification rows, the numeric gate deciding how many
// leading terms agree with exact values, and small numeric helpers.
#include <gmpxx.h>

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct AsymptoticError {
  // TooLarge: the input expands past the size caps (raised as the coded size error).
  enum class Kind { TermsZero, NoSeries, Diff, GateRejected, ScaleUnsupported, TooLarge } kind;
  std::string detail;  // the differentiation error's text (Diff)
  std::string message() const;
};

struct Hypothesis {
  std::string statement;
  bool assumed = false;
};

struct VerificationRow {
  double at, reference, approximation, relative_error;
};

struct AsymptoticReport {
  std::vector<ExprId> terms;
  std::vector<Hypothesis> hypotheses;
  std::vector<VerificationRow> verification;
  std::vector<std::string> derivation;
  std::string method;
  ExprId var{};
  uint8_t rigor = 1;  // 0 proved under its hypotheses, 1 numerically consistent
};

inline Hypothesis hypothesis_checked(std::string s) { return {std::move(s), false}; }
inline Hypothesis hypothesis_assumed(std::string s) { return {std::move(s), true}; }

// How many leading columns (terms evaluated at the points) are consistent
// with the exact values: finite, decreasing in size, each leaving a remainder
// within tol times itself, the remainders shrinking along the points.
size_t count_consistent_terms(const std::vector<double>& values, const std::vector<std::vector<double>>& columns,
                              double tol);
std::vector<VerificationRow> verification_rows(const std::vector<double>& points, const std::vector<double>& values,
                                               const std::vector<std::vector<double>>& columns, size_t k);
// All complex roots of a real polynomial (constant first) by simultaneous
// iteration; none when the iteration does not settle.
std::optional<std::vector<std::complex<double>>> complex_roots_weierstrass(const std::vector<double>& coeffs);
// Shortest decimal that reads back to the same double, positional.
std::string shortest_decimal(double v);

// Trailing zeros removed, at least one entry.
std::vector<mpq_class> trim_rational_coeffs(std::vector<mpq_class> c);
size_t rational_coeffs_degree(const std::vector<mpq_class>& c);
// The best rational approximation of x with a denominator up to 10^6
// (continued fraction), a candidate for an exact root to be checked.
mpq_class nearby_rational(double x);

}  // namespace quorvane
