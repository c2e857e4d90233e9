#pragma once
// The one decision for every question the system asks of a number: its sign,
// whether it is zero, the floor of a constant, whether a side condition holds
// at an instance. A rational exactly. A constant (no symbol but pi, which is
// π, never a sample) by balls refined until they exclude 0, by the logarithms
// of its parts' magnitudes where no ball holds it (3^(2^60)·sin(10^30)), and,
// when no ball excludes 0, by exact zero tests only (algebraic numbers,
// simplification, shifts by multiples of π/2). An expression with parameters
// by their declared domains. Never by a double: a pole 10^-14 past a bound is
// decided as surely as one far from it, and no verdict is none, which the
// caller turns into a coded refusal, never a guess.
#include <gmpxx.h>

#include <optional>
#include <utility>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// −1, 0 or 1; none when nothing above decides it.
std::optional<int> decided_sign(ExprId e, ExprPool& pool);

// Whether a constant is a real number: true when every logarithm, root,
// non-integer power and inverse function in it has an argument decided to
// lie in its real domain (log of a positive number, asin of one in [−1, 1]),
// false when one is decided outside it (log(sin 10^30), sin 10^30 < 0), none
// when undecided or e is no constant.
std::optional<bool> constant_is_real(ExprId e, ExprPool& pool);

// The integers between which floor(e) lies for a constant e (equal when the
// balls decide it; one apart when e is an integer no ball separates from its
// neighbour). None when e is not a constant with a ball or |e| is past `cap`.
std::optional<std::pair<mpz_class, mpz_class>> floor_range(ExprId e, const mpz_class& cap, ExprPool& pool);

// Whether the condition holds with the parameters put in; none when undecided.
std::optional<bool> condition_holds_at(const SideCondition& c, const SubsMap& at, ExprPool& pool);

}  // namespace quorvane
