#include "definite/checks/sampled_check.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "simplify/sign_decision.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

struct Instance {
  std::string pairs;  // "a = 3/8, c = 7/4"
  DefiniteCheck verdict;
};

// Instances of the wider spread looked at when none of the three meets the
// conditions: a quadrature each, so only the first few that meet them.
constexpr size_t kWiderChecks = 3;

// The verdict at each instance that meets the conditions, in order; a
// disagreement ends the list. Where none of the three instances meets the
// conditions, those of the wider spread that do are checked in turn until
// one is enclosed or excluded (kWiderChecks at most).
std::vector<Instance> instance_verdicts(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b,
                                        const std::vector<SideCondition>& conditions, ExprPool& pool) {
  const std::vector<ExprId> params = parameters_of({f, a, b}, x, pool);
  std::vector<Instance> out;
  auto check = [&](const SubsMap& at) {
    if (!std::ranges::all_of(conditions, [&](const SideCondition& c) { return condition_holds_at(c, at, pool) == true; }))
      return false;
    std::string pairs;
    for (ExprId p : params) pairs += (pairs.empty() ? "" : ", ") + message_text(pool, p) + " = " + message_text(pool, at.at(p));
    const ExprId dv = subs(d, at, pool), fv = subs(f, at, pool), av = subs(a, at, pool), bv = subs(b, at, pool);
    out.push_back({std::move(pairs), check_definite_value(dv, fv, x, av, bv, pool)});
    return true;
  };
  for (const SubsMap& at : parameter_instances(params, pool)) {
    budget_poll();
    if (check(at) && out.back().verdict == DefiniteCheck::Disagrees) return out;
  }
  if (!out.empty() || conditions.empty()) return out;
  for (const SubsMap& at : wider_instances(params, pool)) {
    budget_poll();
    if (check(at) && (out.back().verdict != DefiniteCheck::Unchecked || out.size() == kWiderChecks)) break;
  }
  return out;
}

}  // namespace

SampledVerdict check_at_parameter_samples(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b,
                                          const std::vector<SideCondition>& conditions, ExprPool& pool) {
  SampledVerdict out;
  for (Instance& i : instance_verdicts(d, f, x, a, b, conditions, pool)) {
    if (i.verdict == DefiniteCheck::Disagrees) {
      out.check = DefiniteCheck::Disagrees;
      out.enclosed_at = {std::move(i.pairs)};
      return out;
    }
    if (i.verdict == DefiniteCheck::Enclosed) out.enclosed_at.push_back(std::move(i.pairs));
  }
  if (!out.enclosed_at.empty()) out.check = DefiniteCheck::Enclosed;
  return out;
}

std::optional<std::string> sampled_value_defect(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                SampledCheck mode, const std::vector<SideCondition>& conditions) {
  const std::vector<Instance> verdicts = instance_verdicts(d, f, x, a, b, conditions, pool);
  // An answer under side conditions is confirmed on one instance at least.
  if (!conditions.empty() &&
      std::ranges::none_of(verdicts, [](const Instance& i) { return i.verdict == DefiniteCheck::Enclosed; })) {
    std::string text;
    for (const SideCondition& c : conditions) text += (text.empty() ? "" : ", ") + side_condition_text(pool, c);
    return fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} holds only where {}, and no sampled value of the "
        "parameters that meets it confirmed the difference by a quadrature enclosure, so it is not returned",
        message_text(pool, d), text);
  }
  for (const Instance& i : verdicts) {
    if (i.verdict == DefiniteCheck::Disagrees)
      return fmt::format(
          "the fundamental-theorem difference F(b) - F(a) = {} is not the integral at {}, where a rigorous "
          "quadrature enclosure of ∫ {} d{} over [{}, {}] excludes it: the antiderivative is not continuous between "
          "the bounds for every admissible value, so the difference is not returned",
          message_text(pool, d), i.pairs, message_text(pool, f), message_text(pool, x), message_text(pool, a),
          message_text(pool, b));
    if (i.verdict == DefiniteCheck::Unchecked && mode == SampledCheck::Confirm)
      return fmt::format(
          "the difference {} could not be confirmed at {}: no rigorous quadrature enclosure of ∫ {} d{} over "
          "[{}, {}] was obtained there, so it is not returned",
          message_text(pool, d), i.pairs, message_text(pool, f), message_text(pool, x), message_text(pool, a),
          message_text(pool, b));
  }
  return std::nullopt;
}

}  // namespace quorvane
