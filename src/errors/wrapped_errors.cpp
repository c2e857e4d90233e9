/*
 * Builds coded errors for cases where the row, the class or the text depends on more than a
 * position in one table. Most functions choose a row and pass it with its slots to coded or
 * coded_row, while CAD wrapping relabels an error that is already built. For an undecided zero
 * test, the caller asks consults_zero_test first and zero_test_error then makes the error. No
 * state is kept here, and arguments that break a function's contract end in fatal.
 */
#include "errors/wrapped_errors.hpp"

#include <string>

#include "base/internal_error.hpp"
#include "errors/algebra_codes.hpp"
#include "errors/kernel_codes.hpp"
#include "errors/matrix_codes.hpp"
#include "errors/polynomial_codes.hpp"

namespace quorvane::errors {

namespace {

constexpr std::size_t kNotImplementedVariant = 0;
constexpr std::size_t kBranchCutKind = 5;
constexpr std::string_view kBranchCutDetail = "branch_cut";

// The budget row named by "[E-BUDGET-00n]" right after the marker, if any.
const CodeRow* bracketed_budget_row(std::string_view marked_text) {
  // The text must start with kBudgetMarker, which coded_integration checks before the call; substr
  // throws if the text is shorter than the marker.
  const std::string_view after_marker = marked_text.substr(kBudgetMarker.size());
  for (const CodeRow& row : kBudgetRows) {
    // The length test comes first, so the indexing after it stays in range. For "[E-BUDGET-001] x"
    // the code has 12 characters, at least 14 are needed, and the closing bracket is expected at
    // index 13.
    if (after_marker.size() >= row.code.size() + 2 && after_marker.front() == '[' &&
        after_marker.substr(1, row.code.size()) == row.code &&
        after_marker[row.code.size() + 1] == ']') {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

CodedError coded_depth_limit(const DepthLimitExceeded& d) {
  const std::string depth = std::to_string(d.depth), limit = std::to_string(d.limit);
  return coded(kDepthLimitErrors, 0, {depth, limit});
}

CodedError coded_integration(std::size_t variant, std::initializer_list<std::string_view> slots) {
  // The slot count is tested before the slot is read, because an empty list has no first element.
  if (variant == kNotImplementedVariant && slots.size() == 1 &&
      slots.begin()->starts_with(kBudgetMarker)) {
    const std::string_view text = *slots.begin();
    const CodeRow* row = bracketed_budget_row(text);
    if (row == nullptr) row = &kIntegrationRows[kNotImplementedVariant];
    // The display drops only the marker, so the bracketed code reappears in it.
    const CodeRow budget_row{row->code, "integrate: {}", row->remediation};
    return coded_row(ExceptionClass::BudgetExceededError, budget_row,
                     {text.substr(kBudgetMarker.size())});
  }
  return coded(kIntegrationErrors, variant, slots);
}

CodedError cad_wrapping(CodedError wrapped) {
  switch (wrapped.cls) {
    case ExceptionClass::ConversionError:
    case ExceptionClass::DiffError:
    case ExceptionClass::ResultantError:
    case ExceptionClass::RealRootError:
      wrapped.cls = ExceptionClass::CadError;
      return wrapped;
    default:
      fatal("CadError cannot wrap an error of class " +
            std::string(exception_class_info(wrapped.cls).name));
  }
}

// Only the message of the wrapped error survives; its code and hint are dropped.
CodedError sparse_gcd_wrapping(const CodedError& interpolation_error) {
  if (interpolation_error.cls != ExceptionClass::SparseInterpError) {
    fatal("the sparse GCD wraps only sparse-interpolation errors");
  }
  constexpr std::size_t kInterpolationStepVariant = 1;
  return coded(kSparseGcdErrors, kInterpolationStepVariant, {interpolation_error.message});
}

bool consults_zero_test(const ErrorTable& table, std::size_t variant) {
  // Singular matrix; eigenvectors not computable; entries outside the field.
  struct Consulting {
    const CodeRow* rows;
    std::size_t variant;
  };
  static constexpr Consulting kConsulting[] = {
      {kMatrixRows, 2}, {kEigenRows, 5}, {kLinearAlgebraRows, 6}};
  // Tables are told apart by the address of their rows. This works across source files because an
  // inline constexpr array is one object in the whole program; a copy of the same rows would not
  // match.
  for (const Consulting& c : kConsulting) {
    if (table.rows.data() == c.rows && variant == c.variant) return true;
  }
  return false;
}

CodedError zero_test_error(ExceptionClass cls, std::string_view expression_text, bool determinant) {
  return coded_row(cls, determinant ? kZeroTestDeterminantRow : kZeroTestEntryRow, {expression_text});
}

CodedError ideal_refusal_error(std::string_view note_text, bool primary_decomposition) {
  return coded_row(ExceptionClass::QuorvaneError,
                   primary_decomposition ? kIdealPrimaryRefusalRow : kIdealRadicalRefusalRow,
                   {note_text});
}

std::string_view eval_error_code(std::size_t kind_position, std::string_view detail) {
  if (kind_position >= kEvalCodes.size()) {
    fatal("evaluation failure kind " + std::to_string(kind_position) + " has no code");
  }
  // Position alone is not enough: the same kind with another detail falls through to its ordinary
  // entry in kEvalCodes.
  if (kind_position == kBranchCutKind && detail == kBranchCutDetail) return kEvalBranchCutCode;
  return kEvalCodes[kind_position];
}

}  // namespace quorvane::errors
