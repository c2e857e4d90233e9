#pragma once
// Double values of number nodes and the three-valued decision of predicates
// whose relations compare number nodes. Only number leaves are read: a
// relation over anything else (even 1 + 1) stays undecided.
#include <optional>
#include <span>

#include "kernel/pool.hpp"

namespace quorvane {

// An integer as the nearest double (as a C compiler reads its decimal
// digits); an infinity of its sign past the double range.
double integer_to_f64(const mpz_class& z);
// A rational as the nearest double (also when numerator and denominator lie
// past the double range, where a quotient of converted parts would be NaN).
double rational_to_f64(const mpq_class& q);
// The value of an Integer, Rational or Float node (a float to the nearest
// double); none for other kinds.
std::optional<double> number_to_f64(const ExprData& d);
std::optional<double> number_to_f64(ExprId id, const ExprPool& pool);
// Decided true, decided false, or none (undecided).
std::optional<bool> eval_const_relation(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
std::optional<bool> decide_const_predicate(ExprId id, const ExprPool& pool);

}  // namespace quorvane
