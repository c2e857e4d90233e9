/*
 * Tests a symbolic value of a definite integral at sample values of its parameters. Each instance
 * is put into the value, the integrand and both bounds, and the resulting case goes to the numeric
 * check. The first sample that fails ends the loop with an explanatory text.
 */
#include "definite/sampled_check.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "definite/parameter_samples.hpp"
#include "definite/value_check.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

std::optional<std::string> sampled_value_defect(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                SampledCheck mode) {
  const std::vector<ExprId> params = parameters_of({f, a, b}, x, pool);
  for (const SubsMap& at : parameter_instances(params, pool)) {
    budget_poll();
    std::string pairs;
    for (ExprId p : params) pairs += (pairs.empty() ? "" : ", ") + message_text(pool, p) + " = " + message_text(pool, at.at(p));
    // All four expressions take the same instance, otherwise the value would be compared with a
    // different integral.
    const ExprId dv = subs(d, at, pool), fv = subs(f, at, pool), av = subs(a, at, pool), bv = subs(b, at, pool);
    const DefiniteCheck verdict = check_definite_value(dv, fv, x, av, bv, pool);
    if (verdict == DefiniteCheck::Disagrees)
      return fmt::format(
          "the fundamental-theorem difference F(b) - F(a) = {} is not the integral at {}, where a rigorous "
          "quadrature enclosure of ∫ {} d{} over [{}, {}] excludes it: the antiderivative is not continuous between "
          "the bounds for every admissible value, so the difference is not returned",
          message_text(pool, d), pairs, message_text(pool, f), message_text(pool, x), message_text(pool, a),
          message_text(pool, b));
    // Confirm mode demands a verdict at each sample; in another mode an unchecked sample is passed
    // over.
    if (verdict == DefiniteCheck::Unchecked && mode == SampledCheck::Confirm)
      return fmt::format(
          "the difference {} corrected for the antiderivative's jumps could not be confirmed at {}: no rigorous "
          "quadrature enclosure of ∫ {} d{} over [{}, {}] was obtained there, so it is not returned",
          message_text(pool, d), pairs, message_text(pool, f), message_text(pool, x), message_text(pool, a),
          message_text(pool, b));
  }
  // An empty result means that no sample gave grounds for rejection, which is evidence and not a
  // proof for all parameter values.
  return std::nullopt;
}

}  // namespace quorvane
