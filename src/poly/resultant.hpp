#pragma once
// Resultants through FLINT's multivariate resultant, and subresultant
// remainder sequences by exact integer arithmetic (Lazard/Ducos recurrence).
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Coefficient vectors: constant term first, trimmed.
using IntVec = std::vector<mpz_class>;
std::optional<IntVec> prs_pseudo_remainder(const IntVec& a, const IntVec& b);
std::optional<IntVec> prs_exact_divide(const IntVec& a, const mpz_class& d);

}  // namespace quorvane
