/*
 * Recognises an integrand with one square root of a quadratic and carries out a given Euler
 * substitution on it. The rewritten integrand times dx/dt is integrated in t, root sums are
 * expanded, and t is replaced by its expression in x. The result is then put into real logarithms
 * and must be certified before it becomes an answer.
 */
#include "integrate/algebraic/parametrize/euler.hpp"

#include "derivative/diff.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/parametrize/sqrt_rewrite.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/parametrize/termwise.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

std::optional<QuadraticRadicand> quadratic_radicand(ExprId f, ExprId x, const ExprPool& pool) {
  const auto radical = single_radical(f, x, pool);
  if (!radical || radical->index != 2) return std::nullopt;
  auto pair = expr_to_qpoly_pair(radical->radicand, x, pool);
  if (!pair) return std::nullopt;
  QPoly num = qpoly_trimmed(std::move(pair->first));
  const QPoly den = qpoly_trimmed(std::move(pair->second));
  // A radicand with x in its denominator is refused; a constant denominator is divided out, so (x²
  // + 1)/2 gives a = 1/2, b = 0, c = 1/2.
  if (qpoly_degree(den) != 0 || qpoly_degree(num) != 2) return std::nullopt;
  num = qpoly_scale(num, 1 / den[0]);
  return QuadraticRadicand{radical->radicand, num, num[2], num[1], num[0]};
}

StrategyOutcome run_euler(ExprId f, ExprId x, const QuadraticRadicand& q, const EulerSubstitution& sub,
                          std::string_view rule, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto g = sub.cofactor ? rewrite_sqrt_split(f, x, q.p, sub.cofactor->first, sub.root, sub.big_x, pool)
                              : rewrite_sqrt_single(f, x, q.p, sub.root, sub.big_x, pool);
  if (!g) return Declined{};
  const auto dx = diff(sub.big_x, sub.t, pool);
  if (!dx) return Declined{};
  const ExprId dx_s = simplify(dx->value, pool).value;
  const ExprId h = simplify(pool.mul({*g, dx_s}), pool).value;

  // With a placeholder in the integrand, its terms are integrated one by one
  // with every factor free of t outside.
  const auto big_h = sub.cofactor ? integrate_termwise(h, sub.t, ctx) : integrate_parametrised(h, sub.t, ctx);
  // An error from the inner integration is passed on as it is, whereas an empty result only means
  // that this substitution declines.
  if (!big_h) return big_h.error();
  if (!*big_h) return Declined{};
  const auto expanded = expand_rootsums_in_result(**big_h, pool);
  if (!expanded) return Declined{};

  ExprId back = subs(*expanded, SubsMap{{sub.t, sub.back}}, pool);
  // The cofactor is replaced after t, so that any occurrence brought in by sub.back is replaced
  // too. Certification rejects a candidate that still holds a placeholder.
  if (sub.cofactor) back = subs(back, SubsMap{{sub.cofactor->first, sub.cofactor->second}}, pool);
  const ExprId F = real_logarithms(simplify(back, pool).value, f, q.radicand, x, pool);
  const auto accepted = polish_and_certify(F, f, q.radicand, x, pool);
  if (!accepted) return Declined{};
  return substitution_answer(*accepted, f, x, pool, rule);
}

}  // namespace quorvane
