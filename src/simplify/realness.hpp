#pragma once
// Structural realness and sign tests. They only read node kinds, symbol domains
// and function names; nothing is evaluated.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Depth-bounded tests of the even-power square root (a budget of 0 answers false).
bool is_known_real(const ExprPool& pool, ExprId id, int depth);
bool is_known_nonnegative(const ExprPool& pool, ExprId id, int depth);

// Whether an expression is real wherever it is defined (no depth bound; walks
// with an explicit stack).
bool is_real_valued(const ExprPool& pool, ExprId id);
bool is_nonnegative_atom(const ExprPool& pool, ExprId id);
bool is_positive_atom(const ExprPool& pool, ExprId id);
// The strict sign (−1, 0, 1) of an expression by its structure and its symbols'
// declared domains alone (x + 1 > 0 for x declared positive), when they decide it.
std::optional<int> sign_by_domains(const ExprPool& pool, ExprId id);
// Whether those show the expression never negative (a·r² for a positive and r
// real). Like sign_by_domains, it speaks of real-valued expressions only.
bool nonnegative_by_domains(const ExprPool& pool, ExprId id);
// An Integer node, or a Rational node with denominator 1.
bool is_integer_exponent(const ExprPool& pool, ExprId id);

}  // namespace quorvane
