#pragma once
// Euler's substitutions for integrands built from x and one square root √R of
// a quadratic R = a·x² + b·x + c with rational coefficients: a new variable t
// makes x and √R rational in t, the integrand in t is integrated, and the
// antiderivative goes back through t = T(x). The three strategies differ only
// in how they choose t.
#include <optional>
#include <string_view>

#include <gmpxx.h>

#include "integrate/base/integration_context.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The integrand's one square root and its radicand as a quadratic with
// rational coefficients (a constant denominator divided out).
struct QuadraticRadicand {
  ExprId radicand;
  QPoly p;
  mpq_class a, b, c;
};
std::optional<QuadraticRadicand> quadratic_radicand(ExprId f, ExprId x, const ExprPool& pool);

// x = X(t), √R = root(t) (times cofactor, a placeholder for a constant square
// root carried through the integration in t and replaced by its value after),
// and t = T(x) for the way back.
struct EulerSubstitution {
  ExprId t;
  ExprId big_x;
  ExprId root;
  ExprId back;
  // The placeholder and the value it stands for.
  std::optional<std::pair<ExprId, ExprId>> cofactor;
};

// The rewriting, the integration in t and the way back, certified.
StrategyOutcome run_euler(ExprId f, ExprId x, const QuadraticRadicand& q, const EulerSubstitution& sub,
                          std::string_view rule, IntegrationContext& ctx);

// First substitution √R = t − s·x when a = s², else the second one
// √R = x·t + r when c = r².
StrategyOutcome integrate_genus0_euler(ExprId f, ExprId x, IntegrationContext& ctx);
// √R = √a·(t − (x + h)) after R = a·((x + h)² + k), for any a > 0, with √a
// carried as a placeholder.
StrategyOutcome integrate_genus0_euler_general(ExprId f, ExprId x, IntegrationContext& ctx);
// √R = y0 + t·(x − x0) through a rational point (x0, y0) of y² = R.
StrategyOutcome integrate_genus0_euler_conic_point(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
