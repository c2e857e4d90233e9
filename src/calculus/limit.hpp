#pragma once
// `limit`: the limit of an expression as a variable tends to a point (finite,
// +infinity or -infinity), from one side or both, or a coded error. The
// strategies are in limit_core.hpp; a result at a finite point is then
// cross-checked numerically (limit_check.hpp).
#include <expected>
#include <optional>
#include <string>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

enum class LimitDirection : uint8_t { TwoSided = 0, Plus = 1, Minus = 2 };

struct LimitError {
  enum class Kind : uint8_t { Series = 0, Diff = 1, TwoSidedPole = 2, DepthExceeded = 3, NotComputable = 4 } kind;
  std::string detail;  // the wrapped series or differentiation error's text
  std::string code() const;
  std::string message() const;
  std::string remediation() const;
};

std::expected<ExprId, LimitError> limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, ExprPool& pool);

// The budget error parked by the last outermost limit on this thread, if any.
std::optional<BudgetError> last_limit_note();

bool is_pos_infinity(const ExprPool& pool, ExprId e);
bool is_neg_infinity(ExprPool& pool, ExprId e);
ExprId neg_infinity(ExprPool& pool);

// The point as limits and series know it: a finite one, +oo or -oo. An
// infinity times a real constant of known sign (2*oo, -sqrt(2)*oo) is the
// infinity of that sign. Any other point holding oo (I*oo, oo*x, oo - oo) is
// none: a complex infinity is refused like every complex limit, and
// substituting it into the expression would only pass it through.
std::optional<ExprId> real_point(ExprId point, ExprPool& pool);

}  // namespace quorvane
