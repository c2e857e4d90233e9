#pragma once
// A difference with parameters is checked on instances, the parameters set to
// values their declared domains admit, by a rigorous quadrature enclosure of
// each instance: the numeric scans see only numbers, so the antiderivative's
// continuity between the bounds is tested there.
#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

enum class SampledCheck : uint8_t {
  Refute,   // only an instance whose enclosure excludes the value is a defect
  Confirm,  // every instance must be enclosed (a difference corrected for jumps)
};

// Why the difference d is not (or, under Confirm, not shown to be) the
// integral at some admissible instance; none otherwise.
std::optional<std::string> sampled_value_defect(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                SampledCheck mode = SampledCheck::Refute);

}  // namespace quorvane
