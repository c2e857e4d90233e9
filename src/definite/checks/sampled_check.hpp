#pragma once
// A difference with parameters is checked on instances, the parameters set to
// values their declared domains admit (and, where the answer holds under side
// conditions, values that meet them), by a rigorous quadrature enclosure of
// each instance: the numeric scans see only numbers, so the antiderivative's
// continuity between the bounds is tested there.
#include <optional>
#include <string>
#include <vector>

#include "definite/checks/value_check.hpp"
#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

enum class SampledCheck : uint8_t {
  Refute,   // only an instance whose enclosure excludes the value is a defect
  Confirm,  // every instance must be enclosed (a difference corrected for jumps)
};

// The check at every admissible instance: Disagrees when one enclosure
// excludes the value, Enclosed when none does and one at least encloses it,
// Unchecked otherwise. `enclosed_at` names the instances that enclosed it
// ("a = 3/8"), or on a disagreement the one that excluded it.
struct SampledVerdict {
  DefiniteCheck check = DefiniteCheck::Unchecked;
  std::vector<std::string> enclosed_at;
};
SampledVerdict check_at_parameter_samples(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b,
                                          const std::vector<SideCondition>& conditions, ExprPool& pool);

// Why the difference d is not (or, under Confirm, not shown to be) the
// integral at some admissible instance; none otherwise. Under side
// conditions one instance that meets them at least must enclose it.
std::optional<std::string> sampled_value_defect(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                SampledCheck mode = SampledCheck::Refute,
                                                const std::vector<SideCondition>& conditions = {});

}  // namespace quorvane
