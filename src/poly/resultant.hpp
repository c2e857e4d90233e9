#pragma once
// Resultants through FLINT's multivariate resultant, and subresultant
// remainder sequences by exact integer arithmetic (Lazard/Ducos recurrence).
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/errors.hpp"

namespace quorvane {

struct ResultantErrorKind {
  enum Variant : uint8_t { NotPolynomial, FlintFailure };
  Variant variant;
  std::optional<ConversionErrorKind> conversion;  // for NotPolynomial

  std::string code() const;
  std::string message() const;  // the display text
  std::optional<std::string> remediation() const;
  errors::CodedError coded() const;
};

std::expected<DerivedExpr, ResultantErrorKind> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool);
std::expected<std::pair<std::vector<ExprId>, std::vector<RewriteStep>>, ResultantErrorKind> subresultant_prs(
    ExprId p, ExprId q, ExprId var, ExprPool& pool);

// The steps of the remainder sequence: lc(b)^(deg a - deg b + 1)·a mod b (a
// itself when b is longer; absent for b = 0), and division of every
// coefficient by d (absent when d = 0 or some coefficient is not a multiple).
std::optional<FmpzPoly> prs_pseudo_remainder(const FmpzPoly& a, const FmpzPoly& b);
std::optional<FmpzPoly> prs_exact_divide(const FmpzPoly& a, const mpz_class& d);

}  // namespace quorvane
