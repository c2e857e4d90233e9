#pragma once
// Products of two non-commutative generators: the Pauli table and the
// orthogonal Clifford relations.
#include "simplify/rule.hpp"

namespace quorvane {

RuleResult apply_pauli_algebra(ExprId id, ExprPool& pool);
RuleResult apply_clifford_orthogonal(ExprId id, ExprPool& pool);

}  // namespace quorvane
