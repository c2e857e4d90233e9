#pragma once
// Why rational integration stopped without answering "no result": the
// budget ran out or the call was cancelled, or the input was refused with a
// code (a zero denominator, sizes past a limit). Neither may be read as
// "not integrable".
#include <variant>

#include "budget/budget.hpp"
#include "errors/coded_error.hpp"

namespace quorvane {

using RatIntFailure = std::variant<BudgetError, errors::CodedError>;

// Largest denominator degree integrated; beyond it FLINT's factoriser and the
// dense arithmetic would run unpolled for too long.
inline constexpr int64_t kMaxRationalDegree = 2000;

}  // namespace quorvane
