#pragma once
// The limit core: easy cases first, then a table of strategies per kind of
// point, cheapest first, each of which answers, declines or fails. Limits at a
// finite point fall back to the most-rapidly-varying method after the point is
// moved to +infinity, so every strategy in front of it only saves time.
// Strategies throw BudgetExhausted or SeriesCeilingHit on a resource stop; the
// driver (limit.hpp) turns those into its coded error.
#include <absl/container/flat_hash_map.h>

#include <optional>
#include <tuple>

#include "calculus/gruntz.hpp"
#include "calculus/limit.hpp"

namespace quorvane {

struct LimitProblem {
  ExprId expr, var, point;
  LimitDirection dir;
  unsigned depth;
  // The problem is f(1/t) at 0+ of an f whose limit at +infinity the
  // most-rapidly-varying method already tried: running it again on x = 1/t
  // would only undo the substitution.
  bool mrv_tried_at_infinity = false;
  LimitProblem with(ExprId e, unsigned d) const { return {e, var, point, dir, d}; }
};

// What every strategy of one limit computation shares.
struct LimitContext {
  ExprPool& pool;
  uint64_t node_ceiling;          // nodes_requested() at which the computation stops
  unsigned lhopital_nesting = 0;  // L'Hôpital steps in progress, bounded
  // The most-rapidly-varying method in the growth symbol, created on first
  // use; its memo serves every sub-limit at +infinity of the computation.
  std::optional<Gruntz> gruntz{};
  // The values found so far, by (expression, variable, point, direction):
  // strategies meet a shared subexpression once per path to it, and a graph
  // of sixty shared levels has 2^60 paths.
  absl::flat_hash_map<std::tuple<ExprId, ExprId, ExprId, LimitDirection>, ExprId> values{};
  // An expansion stopped at a coefficient neither proved zero nor non-zero: a
  // computation that then finds no value is refused for that reason, unless
  // a constant whose realness is undecided was refused (the plainer reason).
  bool undecided_zero = false;
  bool undecided_realness = false;
};

// A strategy's answer. `NotReal`: the expression has no real values on the
// side approached, which is no limit there (a two-sided limit then looks at
// the other side).
struct LimitOutcome {
  enum class Kind { Value, Declined, NotReal, Failed } kind = Kind::Declined;
  ExprId value{};
  LimitError error{LimitError::Kind::NotComputable, {}};

  static LimitOutcome of(ExprId v) { return {Kind::Value, v, {}}; }
  static LimitOutcome declined() { return {}; }
  static LimitOutcome not_real() { return {Kind::NotReal, {}, {}}; }
  static LimitOutcome fail(LimitError::Kind k, std::string detail = {}) { return {Kind::Failed, {}, {k, std::move(detail)}}; }
  bool is_value() const { return kind == Kind::Value; }
};

// Deepest recursion of the core (strategies calling it on sub-limits).
inline constexpr unsigned kLimitCoreMaxDepth = 48;

LimitOutcome limit_core(const LimitProblem& p, LimitContext& ctx);

// Charges the budget and tests the node ceiling (throws).
void limit_poll(LimitContext& ctx);

// The normal form of a limit value: simplified, 1^c = 1 for finite c,
// exp(log u) = u, functions at a vanishing argument evaluated.
ExprId tidy_limit_value(ExprId id, ExprPool& pool);
bool is_infinite_value(ExprPool& pool, ExprId v);
bool vanishes_after_simplify(ExprPool& pool, ExprId id);
bool simplifies_to_one(ExprPool& pool, ExprId id);
// A power of a base that simplifies to 0 with a negative integer exponent.
bool has_zero_division(ExprPool& pool, ExprId id);
// Numerator and denominator factors read off integer powers, not simplified.
std::pair<ExprId, ExprId> split_numer_denom(ExprPool& pool, ExprId id);
ExprId simplified_quotient(ExprPool& pool, ExprId a, ExprId b);

}  // namespace quorvane
