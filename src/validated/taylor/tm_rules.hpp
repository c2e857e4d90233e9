#pragma once
// The rule of each function head that has a rigorous Taylor model.
#include <string_view>

#include "validated/taylor/series_rule.hpp"

namespace quorvane {

using TmRule = TmResult (*)(const TaylorModel&);

// The rule for a one-argument head (compared exactly), or null.
TmRule find_tm_rule(std::string_view name);

}  // namespace quorvane
