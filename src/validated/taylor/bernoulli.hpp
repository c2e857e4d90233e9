#pragma once
// The Bernoulli numbers B_0 .. B_96 (B_1 = -1/2), computed exactly once per
// process from B_m = -1/(m+1)·Σ_(k<m) C(m+1, k)·B_k and read-only afterwards.
#include <gmpxx.h>

#include <vector>

namespace quorvane {

inline constexpr size_t kBernoulliCount = 97;

const std::vector<mpq_class>& bernoulli_table();

}  // namespace quorvane
