#pragma once
// Error values of the matrix operations. Each family is an enumeration whose
// position is the row of its code table; `detail` fills the one "{}" slot of
// the variants that have one. Any of them may instead carry the budget error
// that stopped the work: such a value is raised as that budget error.
#include <cstdint>
#include <optional>
#include <string>

#include "budget/budget.hpp"
#include "errors/coded_error.hpp"

namespace quorvane {

enum class MatrixErrorKind : uint8_t { DimensionMismatch, NotSquare, SingularMatrix };
enum class LinearAlgebraErrorKind : uint8_t {
  NotSquare,
  NullspaceFailed,
  NotPositiveDefinite,
  CharacteristicPolynomial,
  Factorization,
  IrreducibleFactorDegree,
  UnsupportedField,
  SingularTransform,
  NotRationalConstant,
};
enum class EigenErrorKind : uint8_t {
  NotSquare,
  CharacteristicPolynomial,
  Factorization,
  DegreeTooHigh,
  NotDiagonalizable,
  EigenvectorsFailed,
  SingularEigenvectorMatrix,
};

template <class Kind>
struct MatrixFamilyError {
  Kind kind{};
  std::string detail;
  std::optional<BudgetError> budget;

  static MatrixFamilyError of(Kind k, std::string d = {}) { return {k, std::move(d), std::nullopt}; }
  static MatrixFamilyError stopped(BudgetError b) { return {Kind{}, {}, std::move(b)}; }
  // The display text of the variant (or of the budget error).
  std::string display() const;
  // The coded form without consulting the undecided-entry record.
  errors::CodedError coded() const;
  // The coded form raised in Python: a variant that may stand for an
  // undecided zero test takes the per-thread record (leaving it empty) and,
  // when there is one, names that expression instead.
  errors::CodedError coded_taking_record() const;
};

using MatrixError = MatrixFamilyError<MatrixErrorKind>;
using LinearAlgebraError = MatrixFamilyError<LinearAlgebraErrorKind>;
using EigenError = MatrixFamilyError<EigenErrorKind>;

extern template struct MatrixFamilyError<MatrixErrorKind>;
extern template struct MatrixFamilyError<LinearAlgebraErrorKind>;
extern template struct MatrixFamilyError<EigenErrorKind>;

errors::CodedError budget_coded(const BudgetError& b);

// The table by which Jordan form and minimal polynomial report eigen failures.
LinearAlgebraError linear_algebra_from_eigen(const EigenError& e);

// One budget step (the cancel flag included); the error to stop with.
std::optional<BudgetError> budget_step();

// Turns a refusal into the budget error when the budget is spent.
template <class E>
E or_budget(E e) {
  if (!e.budget)
    if (auto b = budget_spent()) e.budget = std::move(b);
  return e;
}

}  // namespace quorvane
