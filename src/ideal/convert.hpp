#pragma once
// The bridge between expressions and GbPoly over an ordered variable list,
// and the error type of that conversion and of the polynomial-system solvers.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"
#include "ideal/gbpoly.hpp"
#include "kernel/pool.hpp"

namespace quorvane::ideal {

struct SolveError {
  enum class Kind : uint8_t { NotPolynomial, UnsupportedDegree, EquationCountMismatch };
  Kind kind = Kind::NotPolynomial;
  std::string detail;   // NotPolynomial
  uint64_t degree = 0;  // UnsupportedDegree

  static SolveError not_polynomial(std::string detail) { return {Kind::NotPolynomial, std::move(detail), 0}; }
  std::string to_string() const;
  errors::CodedError coded() const;
};

// A refused expression, or a product too large to build (budget error).
using ConversionFailure = std::variant<SolveError, GbFailure>;

// Slot i is vars[i]; a listed id is a variable whatever its kind (the first
// occurrence wins). The expression must be within the depth limit.
std::expected<GbPoly, ConversionFailure> expr_to_gbpoly(const ExprPool& pool, ExprId expr,
                                                        const std::vector<ExprId>& vars);
// Absent when a used slot has no variable.
std::optional<ExprId> gbpoly_to_expr(const GbPoly& p, const std::vector<ExprId>& vars, ExprPool& pool);
ExprId rational_to_expr(const mpq_class& q, ExprPool& pool);

// The coefficient of x_k^d in p seen as a polynomial in x_k, every other slot
// replaced by its assigned value where `assignment` has one (else by its
// variable). A slot with neither is an InternalError.
ExprId coefficient_of_power(const GbPoly& p, size_t k, uint32_t d, const std::vector<ExprId>& vars,
                            const std::vector<std::optional<ExprId>>& assignment, ExprPool& pool);
// coefficient_of_power for d = lo … hi (empty when lo > hi).
std::vector<ExprId> coefficients_in(const GbPoly& p, size_t k, uint32_t lo, uint32_t hi,
                                    const std::vector<ExprId>& vars,
                                    const std::vector<std::optional<ExprId>>& assignment, ExprPool& pool);

}  // namespace quorvane::ideal
