#pragma once
// Interval evaluation: the ball that encloses an expression's value when each
// free symbol ranges over the ball bound to it. Failure is a missing ball,
// never an error value; the caller words it.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane {

class IntervalEnv {
 public:
  uint32_t prec;  // the precision of literals and constant results

  explicit IntervalEnv(uint32_t p) : prec(p) {}
  // A copy of the ball is bound; a ball passed by move is taken over.
  void bind(ExprId symbol, const ArbBall& ball);
  void bind(ExprId symbol, ArbBall&& ball);
  const ArbBall* find(ExprId symbol) const;

 private:
  // A few bindings are searched in order, without touching the heap; from
  // kIndexFrom on they are indexed.
  static constexpr size_t kIndexFrom = 8;
  std::optional<uint32_t> slot(ExprId symbol) const;
  template <class Ball>
  void bind_ball(ExprId symbol, Ball&& ball);
  absl::InlinedVector<std::pair<ExprId, ArbBall>, 2> items_;
  absl::flat_hash_map<ExprId, uint32_t> index_;
};

// Three-valued predicate codes.
inline constexpr uint8_t kPredFalse = 0;
inline constexpr uint8_t kPredTrue = 1;
inline constexpr uint8_t kPredUndecided = 2;

// No ball for unbound symbols, nodes without a ball rule, functions without a
// ball value, undecided branch conditions, and expressions deeper than the
// depth guard.
std::optional<ArbBall> interval_eval(const IntervalEnv& env, ExprId id, const ExprPool& pool);
std::optional<ArbBall> interval_eval_node(const IntervalEnv& env, ExprId id, const ExprPool& pool);
uint8_t interval_eval_predicate(const IntervalEnv& env, ExprId id, const ExprPool& pool);

}  // namespace quorvane
