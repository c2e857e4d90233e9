#pragma once
// One decision for every question the definite integrator asks of a number
// that may hold parameters: its sign, the floor of a constant, and whether a
// side condition holds at an instance. Exactly zero when it simplifies to 0;
// otherwise by the declared domains, or, for a constant (no symbol but pi),
// by balls refined until they exclude zero. Never by a double alone: a pole
// 10^-14 past a bound is decided as surely as one far from it.
#include <gmpxx.h>

#include <optional>
#include <utility>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// −1, 0 or 1; none when neither the domains nor balls up to the precision cap
// decide it.
std::optional<int> decided_sign(ExprId e, ExprPool& pool);

// The integers between which floor(e) lies for a constant e (equal when the
// balls decide it; one apart when e is an integer no ball separates from its
// neighbour). None when e is not a constant with a ball or |e| is past `cap`.
std::optional<std::pair<mpz_class, mpz_class>> floor_range(ExprId e, const mpz_class& cap, ExprPool& pool);

// Whether the condition holds with the parameters put in; none when undecided.
std::optional<bool> condition_holds_at(const SideCondition& c, const SubsMap& at, ExprPool& pool);

}  // namespace quorvane
