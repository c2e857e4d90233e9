#pragma once
// Whether (F, G) is a WZ pair, F(n+1, k) − F(n, k) = G(n, k+1) − G(n, k),
// decided exactly in Q(n, k) when F is hypergeometric and G/F rational.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// True or false when decided; absent when undecided (F not hypergeometric,
// or G not a rational multiple of F, and the simplifier shows no identity).
std::optional<bool> verify_wz_pair(ExprPool& pool, ExprId F, ExprId G, ExprId n, ExprId k);

}  // namespace quorvane
