#pragma once
// Double values of number nodes and the three-valued decision of predicates
// whose relations compare number nodes. Only number leaves are read: a
// relation over anything else (even 1 + 1) stays undecided.
#include <optional>
#include <span>

#include "kernel/pool.hpp"

namespace quorvane {

// The value of an Integer, Rational or Float node; none for other kinds.
std::optional<double> number_to_f64(ExprId id, const ExprPool& pool);
// Decided true, decided false, or none (undecided).
std::optional<bool> eval_const_relation(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
std::optional<bool> decide_const_predicate(ExprId id, const ExprPool& pool);

}  // namespace quorvane
