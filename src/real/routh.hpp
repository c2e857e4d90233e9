#pragma once
// Parametric Routh–Hurwitz tables: the first column of the Routh array of a
// characteristic polynomial whose coefficients may hold free parameters, and
// the stability condition "every first-column entry is positive".
#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"
#include "real/cad_error.hpp"
#include "real/formula.hpp"

namespace quorvane::real {

inline constexpr uint32_t kMaxRouthDegree = 24;

struct RouthResult {
  std::vector<ExprId> first_column;
  std::vector<std::vector<ExprId>> rows;
  Formula condition;
  uint32_t degree = 0;
};

CadResult<RouthResult> routh_hurwitz(ExprId poly, ExprId var, ExprPool& pool);
ExprId routh_condition_expr(const RouthResult& r, ExprPool& pool);

}  // namespace quorvane::real
