/*
 * Collects the radicals of f into a number field, rewrites f as a fraction over it, solves y' = f
 * there and maps the answer back through the same field's constants.
 */
#include "integrate/risch/rde/constant_field_antiderivative.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/rde/k_rational.hpp"
#include "integrate/risch/radical/field.hpp"

namespace quorvane {

std::optional<ExprId> rational_antiderivative_over_constant_field(ExprId f, ExprId x, ExprPool& pool) {
  const auto radicals = radical_field(f, pool);
  if (!radicals) return std::nullopt;
  const ConstantField& k = radicals->k;
  auto frac = expr_to_kx_fraction(f, x, k.images, k.field, pool);
  if (!frac || !*frac) return std::nullopt;
  KRdeOutcome y;
  try {
    y = solve_rational_rde_k(k.field, {}, (*frac)->num, (*frac)->den);
  } catch (const BudgetExhausted& stop) {
    // A pending signal must reach the caller; a plain budget stop only ends this attempt without
    // an answer.
    if (stop.signal_pending) throw;
    return std::nullopt;
  }
  const auto* solved = std::get_if<KRdeSolved>(&y);
  if (!solved) return std::nullopt;
  return kfrac_to_expr(solved->numerator, solved->denominator, x, radicals->constants, pool);
}

}  // namespace quorvane
