#pragma once
// Simultaneous substitution of sub-expressions, and the folding of conditions
// that substitution made decidable. Both walk with explicit stacks and visit
// each distinct node once, so depth and sharing of the input cost nothing extra.
#include <absl/container/flat_hash_map.h>

#include "kernel/pool.hpp"

namespace quorvane {

using SubsMap = absl::flat_hash_map<ExprId, ExprId>;

// Every sub-expression that is a key is replaced by its value; replacements
// are not walked again. A quantifier's bound variable is never replaced, and
// RootSum nodes are left whole unless they are a key themselves.
ExprId subs(ExprId expr, const SubsMap& mapping, ExprPool& pool);
// subs polling the budget and the cancel flag at every node it reaches
// (BudgetExhausted), for an engine's first pass over a caller-sized input.
ExprId subs_polled(ExprId expr, const SubsMap& mapping, ExprPool& pool);

// Predicates decided by constant arithmetic become True or False; Piecewise
// nodes drop false branches and stop at the first true one. Quantifiers,
// BigO and RootSum are not entered.
ExprId fold_decided_conditions(ExprId expr, ExprPool& pool);

}  // namespace quorvane
