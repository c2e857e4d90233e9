#pragma once
// The algebraic integrator: integrands with a square root, a cube root or
// another rational power of an expression in x go through one fixed cascade
// of strategies (parametrisation, the simple radical Risch case, the arcsine
// and Euler substitutions, the square-root integrator, x = 1/u for radicands
// in 1/x, the rationalising and generator substitutions, the power pullback). Every strategy has the one
// signature below; one that does not apply declines, and the first outcome
// that is final ends the cascade.
#include <cstdint>
#include <span>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

using AlgebraicStrategy = StrategyOutcome (*)(ExprId f, ExprId x, IntegrationContext& ctx);

// How the cascade reads the outcome of a row.
enum class OnOutcome : uint8_t {
  // Anything but a decline ends the cascade.
  Ends,
  // As Ends, but a proof of non-elementarity becomes a held refusal (see
  // HoldsRefusal): the simple radical case proves it without looking at the
  // logarithmic part.
  RadicalVerdictIsRefusal,
  // A NotImplemented is held (the last one held is returned when nothing
  // else answers) and the cascade goes on; anything else ends it.
  HoldsRefusal,
  // Tried only over a held refusal, which only its answer replaces.
  LastResort,
};

struct CascadeRow {
  AlgebraicStrategy run;
  OnOutcome on;
};

// The rows in order under those rules; a budget stop of any row ends the
// cascade as the budget error.
IntegrationResult run_algebraic_cascade(std::span<const CascadeRow> rows, ExprId f, ExprId x, IntegrationContext& ctx);

// An antiderivative, or the error that ends the cascade: a budget stop, a
// verdict, or the square-root integrator's refusal when nothing answered
// (NotImplemented, after which the driver goes on with its later stages).
// Never a decline.
IntegrationResult integrate_algebraic(ExprId f, ExprId x, IntegrationContext& ctx);

// The rationalising substitution, then the generator substitution: the first
// success; else the rationalising one's error when it had one, else the
// generator one's outcome.
StrategyOutcome choose_substitution(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
