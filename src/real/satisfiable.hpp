#pragma once
// Satisfiability with witnesses: interval propagation for formulas whose atoms
// bound single symbols by rational constants, and the CAD decision for
// polynomial formulas otherwise. Every witness is checked by exact evaluation
// (or, under a quantifier, by deciding the formula at it) before it is returned.
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::real {

struct SatOutcome {
  enum Kind { Satisfiable, Unsatisfiable, Unsupported } kind = Unsupported;
  std::vector<std::pair<std::string, std::string>> witness;  // symbol name → rational text
};

SatOutcome satisfiable(ExprId expr, ExprPool& pool);

}  // namespace quorvane::real
