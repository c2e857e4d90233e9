#pragma once
// Deciding closed sentences over the reals by an exact cylindrical algebraic
// decomposition in any number of variables (within the caps): the sentence
// is put in prenex form, its atom polynomials are projected down through the
// bound variables in the order of the prefix, and the truth is evaluated over
// the cells, innermost quantifier first, lifting only the cells it needs.
#include <gmpxx.h>

#include <map>
#include <optional>

#include "kernel/pool.hpp"
#include "real/cad_error.hpp"
#include "real/formula.hpp"

namespace quorvane::real {

inline constexpr size_t kMaxCadVariables = 6;
inline constexpr size_t kMaxCells = 200000;

struct CadDecision {
  bool truth = false;
  // For sentences that open with ∃, decided true: the leading existential
  // coordinates of the cell found, up to the first irrational one.
  std::optional<std::map<ExprId, mpq_class>> witness;
};

CadResult<CadDecision> decide(ExprId expr, ExprPool& pool);
CadResult<CadDecision> decide_formula(const Formula& f, ExprPool& pool);

}  // namespace quorvane::real
