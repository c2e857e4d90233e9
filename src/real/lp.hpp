#pragma once
// Small linear programs solved exactly over the rationals: minimise cost·x
// subject to linear rows, x ≥ 0, by the two-phase simplex method on a dense
// tableau with Bland's rule (no cycling), under an iteration cap.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <vector>

namespace quorvane::real {

enum class LpRelation : uint8_t { Eq, Ge, Le };

struct LpRow {
  std::vector<mpq_class> coefficients;  // shorter rows are padded with zeros
  LpRelation relation = LpRelation::Eq;
  mpq_class rhs;
};

enum class LpError : uint8_t { Infeasible, Unbounded, IterationLimit };

struct LinearProgram {
  std::vector<LpRow> rows;
  std::vector<mpq_class> cost;
  size_t nvars = 0;

  static LinearProgram with_vars(size_t n);
  std::expected<std::vector<mpq_class>, LpError> solve() const;
};

}  // namespace quorvane::real
