#pragma once
// The conversions that are more than a row lookup: errors that wrap another
// area's error, budget failures passed up through integration, the per-thread
// records that refine a matrix or ideal error, and evaluation codes.
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "base/depth_guard.hpp"
#include "errors/coded_error.hpp"

namespace quorvane::errors {

// The depth guard's refusal (E-DEPTH-001), its slots the depth reached and the limit.
CodedError coded_depth_limit(const DepthLimitExceeded& d);

// Integration. A not-implemented error (variant 0) whose text starts with
// kBudgetMarker is a budget failure passed up through the strategies: it is
// raised as BudgetExceededError with display "integrate: " + the text after
// the marker, and with the budget code and hint when the marker is followed
// by "[E-BUDGET-001]", "[E-BUDGET-002]" or "[E-BUDGET-003]" (E-INT-001 and its
// hint otherwise). Every other error takes its row of kIntegrationErrors.
inline constexpr std::string_view kBudgetMarker = "[[budget]]";
CodedError coded_integration(std::size_t variant, std::initializer_list<std::string_view> slots = {});

// CAD variants 0 to 3: the wrapped conversion, differentiation, resultant or
// real-root error keeps its code, hint and message and is raised as CadError.
// The logic-error and CAD's own variants are rows of kCadErrors.
CodedError cad_wrapping(CodedError wrapped);

// The sparse-GCD variant that wraps a failed interpolation: the interpolation
// error's message fills the slot, the code and hint stay the sparse GCD's.
CodedError sparse_gcd_wrapping(const CodedError& interpolation_error);

// Whether this variant of a matrix, eigen or linear-algebra error may stand
// for an undecided zero test. Only then does the converter take the
// per-thread record; when one is present it reports zero_test_error instead.
bool consults_zero_test(const ErrorTable& table, std::size_t variant);
CodedError zero_test_error(ExceptionClass cls, std::string_view expression_text, bool determinant);

// The ideal variant with its own text; only for it does the converter take
// the per-thread refusal note, and with a note it reports ideal_refusal_error.
inline constexpr std::size_t kIdealOwnTextVariant = 3;
CodedError ideal_refusal_error(std::string_view note_text, bool primary_decomposition);

// The code `evaluate` reports for an evaluation failure, by the position of
// its kind; a failure at position 5 whose detail is "branch_cut" has its own.
std::string_view eval_error_code(std::size_t kind_position, std::string_view detail);

}  // namespace quorvane::errors
