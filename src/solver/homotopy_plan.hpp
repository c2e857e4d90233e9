#pragma once
// The first phase of numerical solving: the checks, the conversion of the
// equations, the degree vector with its Bézout path budget, the total-degree
// start points and the random constant γ of the homotopy
//   H(x, t) = t·F(x) + (1 − t)·γ·G(x),   G_i = x_i^(d_i) − 1.
#include <cstdint>
#include <expected>
#include <vector>

#include "ideal/gbpoly.hpp"
#include "kernel/pool.hpp"
#include "solver/homotopy_kernels.hpp"
#include "solver/homotopy_opts.hpp"

namespace quorvane::solver {

struct HomotopyPlan {
  std::vector<ideal::GbPoly> target;
  std::vector<uint32_t> degrees;  // a constant equation counts 1
  Cx gamma;
  std::vector<CxVec> start_points;  // lexicographic in the root indices, first variable slowest
};

// γ on the unit circle from the seed (an absent seed is the default one).
Cx homotopy_gamma(std::optional<uint64_t> seed);

// The largest exponent sum over the terms; 0 for the zero polynomial.
uint64_t total_degree(const ideal::GbPoly& p);

std::expected<HomotopyPlan, HomotopyError> plan_homotopy(const std::vector<ExprId>& equations,
                                                         const std::vector<ExprId>& vars, const ExprPool& pool,
                                                         const HomotopyOpts& opts);

}  // namespace quorvane::solver
