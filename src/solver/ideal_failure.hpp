#pragma once
// Failures of the ideal layer inside the solvers: an exhausted budget unwinds
// to the binding boundary as BudgetExhausted; a refusal of the ideal layer
// (an exponent past 2^32 − 1) unwinds as IdealRefusal, which each solver's
// entry point turns into its own error.
#include <expected>
#include <string>
#include <utility>

#include "ideal/failure.hpp"

namespace quorvane::solver {

struct IdealRefusal {
  std::string text;
};

[[noreturn]] inline void unwind(const ideal::GbFailure& f) {
  if (auto* b = std::get_if<BudgetError>(&f.kind)) throw BudgetExhausted(*b);
  throw IdealRefusal{std::string(std::get<ideal::IdealError>(f.kind).message)};
}

template <class T>
T value_or_unwind(std::expected<T, ideal::GbFailure> r) {
  if (!r) unwind(r.error());
  return std::move(*r);
}

}  // namespace quorvane::solver
