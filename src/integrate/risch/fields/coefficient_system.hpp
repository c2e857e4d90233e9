#pragma once
// The exact linear algebra the RDE ansatz needs: one particular solution of a
// linear system over Q (free variables set to zero), coefficient access with
// out-of-range indices read as zero, and equality up to trailing zeros.
#include <cstdint>
#include <optional>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

// Gauss–Jordan with the first nonzero entry as pivot (deterministic). Every row
// must have at least n entries and one right-hand side each. None when the
// system is inconsistent. Polls the budget (BudgetExhausted).
std::optional<std::vector<mpq_class>> solve_linear_system_q(std::vector<std::vector<mpq_class>> rows,
                                                            std::vector<mpq_class> rhs, size_t n);
bool qpoly_eq(const QPoly& a, const QPoly& b);

}  // namespace quorvane
