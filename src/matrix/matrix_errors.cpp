/*
 * Turns the error values of the matrix operations into coded errors by looking up the row that the
 * variant's position selects. A budget error inside a value takes precedence over its variant
 * throughout. One path also consults the record of an undecided zero test, and another translates
 * eigenvalue failures into the linear algebra family.
 */
#include "matrix/matrix_errors.hpp"

#include <type_traits>

#include "errors/kernel_codes.hpp"
#include "errors/matrix_codes.hpp"
#include "errors/wrapped_errors.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

template <class Kind>
const errors::ErrorTable& table_of() {
  if constexpr (std::is_same_v<Kind, MatrixErrorKind>) return errors::kMatrixErrors;
  else if constexpr (std::is_same_v<Kind, LinearAlgebraErrorKind>) return errors::kLinearAlgebraErrors;
  else return errors::kEigenErrors;
}

bool has_slot(std::string_view message) { return message.find("{}") != std::string_view::npos; }

}  // namespace

errors::CodedError budget_coded(const BudgetError& b) {
  const auto& row = errors::kBudgetRows[b.variant_index()];
  std::optional<std::string> hint;
  if (row.remediation) hint = std::string(*row.remediation);
  return {errors::ExceptionClass::BudgetExceededError, b.code(), b.message(), std::move(hint)};
}

template <class Kind>
errors::CodedError MatrixFamilyError<Kind>::coded() const {
  // Must come before kind is read: a stopped value leaves kind at zero, which would be reported as
  // the first variant of the family.
  if (budget) return budget_coded(*budget);
  const errors::ErrorTable& t = table_of<Kind>();
  const size_t v = size_t(kind);
  // The detail is passed just for a message with a slot to receive it.
  if (has_slot(t.row(v).message)) return errors::coded(t, v, {detail});
  return errors::coded(t, v);
}

template <class Kind>
errors::CodedError MatrixFamilyError<Kind>::coded_taking_record() const {
  if (budget) return budget_coded(*budget);
  const errors::ErrorTable& t = table_of<Kind>();
  // Taking the record empties it, so this happens after the budget check and for variants that the
  // table marks as depending on a zero test.
  if (errors::consults_zero_test(t, size_t(kind)))
    if (auto rec = take_undecided_entry()) return errors::zero_test_error(t.cls, rec->entry, rec->is_determinant);
  return coded();
}

template <class Kind>
std::string MatrixFamilyError<Kind>::display() const {
  // Goes through coded(), so asking for the text leaves the undecided-entry record in place.
  return coded().message;
}

// The member templates are defined in this source file, so the instantiations that the header
// declares extern have to be made here.
template struct MatrixFamilyError<MatrixErrorKind>;
template struct MatrixFamilyError<LinearAlgebraErrorKind>;
template struct MatrixFamilyError<EigenErrorKind>;

LinearAlgebraError linear_algebra_from_eigen(const EigenError& e) {
  using L = LinearAlgebraErrorKind;
  if (e.budget) return LinearAlgebraError::stopped(*e.budget);
  switch (e.kind) {
    case EigenErrorKind::NotSquare: return LinearAlgebraError::of(L::NotSquare);
    case EigenErrorKind::CharacteristicPolynomial: return LinearAlgebraError::of(L::CharacteristicPolynomial, e.detail);
    case EigenErrorKind::Factorization: return LinearAlgebraError::of(L::Factorization, e.detail);
    case EigenErrorKind::DegreeTooHigh: return LinearAlgebraError::of(L::IrreducibleFactorDegree, e.detail);
    // The eigenvalues met an entry whose vanishing is undecided (or not
    // finite); the record names it.
    case EigenErrorKind::EigenvectorsFailed: return LinearAlgebraError::of(L::UnsupportedField);
    // Reached by NotDiagonalizable and SingularEigenvectorMatrix; a variant added later would also
    // land here unless it gets its own case.
    default: return LinearAlgebraError::of(L::NullspaceFailed);
  }
}

std::optional<BudgetError> budget_step() {
  auto r = budget_tick();
  if (!r) return r.error();
  return std::nullopt;
}

}  // namespace quorvane
