#pragma once
// The first phase of numerical solving: the checks, the conversion of the
// equations, the choice of start system with its path budget, and the random
// constant γ of the homotopy H(x, t) = t·F(x) + (1 − t)·γ·G(x). G is the
// total-degree system G_i = x_i^(d_i) − 1 (Bézout-number paths), or for two
// equations in two variables whose mixed volume is below the Bézout number the
// random system of the polyhedral start (polyhedral_cells.hpp).
#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "ideal/gbpoly.hpp"
#include "kernel/pool.hpp"
#include "solver/homotopy_kernels.hpp"
#include "solver/homotopy_opts.hpp"
#include "solver/polyhedral_cells.hpp"

namespace quorvane::solver {

struct TotalDegreeStart {
  std::vector<ideal::GbPoly> system;  // x_i^(d_i) − 1
  std::vector<CxVec> points;          // lexicographic in the root indices, first variable slowest
};

struct HomotopyPlan {
  std::vector<ideal::GbPoly> target;
  std::vector<uint32_t> degrees;  // a constant equation counts 1
  Cx gamma;
  std::variant<TotalDegreeStart, PolyhedralStart> start;
};

// γ on the unit circle from the seed (an absent seed is the default one).
Cx homotopy_gamma(std::optional<uint64_t> seed);

// The largest exponent sum over the terms; 0 for the zero polynomial.
uint64_t total_degree(const ideal::GbPoly& p);

std::expected<HomotopyPlan, HomotopyError> plan_homotopy(const std::vector<ExprId>& equations,
                                                         const std::vector<ExprId>& vars, const ExprPool& pool,
                                                         const HomotopyOpts& opts);

}  // namespace quorvane::solver
