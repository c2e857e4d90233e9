#pragma once
// Following one start point from t = 0 to t = 1: Euler predictor, damped
// Newton corrector, step halved on trouble and grown by 1.15 on success (never
// past dt_initial). A path that fails ends only itself; the loop counts it.
#include <cstdint>
#include <variant>
#include <vector>

#include "solver/homotopy_kernels.hpp"
#include "solver/homotopy_opts.hpp"

namespace quorvane::solver {

// H(x, t) = t·F(x) + (1 − t)·γ·(x_i^(d_i) − 1)_i.
struct TotalDegreeHomotopy {
  const CompiledSystem& target;
  const std::vector<uint32_t>& degrees;
  Cx gamma;

  CxVec residual(const CxVec& x, double t) const;
  CxMat jacobian(const CxVec& x, double t) const;
  CxVec dhdt(const CxVec& x) const;
  // The largest sum of the moduli of H_i's terms at (x, t), at least 1.
  double term_scale(const CxVec& x, double t) const;
};

enum class PathFailure : uint8_t { SingularJacobian, MaxTrackerSteps, Corrector };

using PathEnd = std::variant<CxVec, PathFailure>;

PathEnd track_path(const TotalDegreeHomotopy& h, CxVec x, const HomotopyOpts& opts);

}  // namespace quorvane::solver
