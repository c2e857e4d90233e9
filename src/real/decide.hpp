#pragma once
// Deciding closed sentences over the reals with at most two quantifiers, by an
// exact two-level cylindrical algebraic decomposition.
#include <gmpxx.h>

#include <map>
#include <optional>

#include "kernel/pool.hpp"
#include "real/cad_error.hpp"
#include "real/formula.hpp"

namespace quorvane::real {

struct CadDecision {
  bool truth = false;
  // Present for existential sentences decided true at rational points.
  std::optional<std::map<ExprId, mpq_class>> witness;
};

CadResult<CadDecision> decide(ExprId expr, ExprPool& pool);
CadResult<CadDecision> decide_formula(const Formula& f, ExprPool& pool);

}  // namespace quorvane::real
