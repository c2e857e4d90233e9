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

class Homotopy {
 public:
  virtual ~Homotopy() = default;
  virtual CxVec residual(const CxVec& x, double t) const = 0;
  virtual CxMat jacobian(const CxVec& x, double t) const = 0;
  virtual CxVec dhdt(const CxVec& x, double t) const = 0;
  // The largest sum of the moduli of H_i's terms at (x, t), at least 1: the
  // corrector's tolerance is relative to it.
  virtual double term_scale(const CxVec& x, double t) const = 0;
};

// H(x, t) = t·F(x) + (1 − t)·γ·G(x).
class LinearHomotopy final : public Homotopy {
 public:
  LinearHomotopy(const CompiledSystem& target, const CompiledSystem& start, Cx gamma)
      : target_(target), start_(start), gamma_(gamma) {}
  CxVec residual(const CxVec& x, double t) const override;
  CxMat jacobian(const CxVec& x, double t) const override;
  CxVec dhdt(const CxVec& x, double t) const override;
  double term_scale(const CxVec& x, double t) const override;

 private:
  const CompiledSystem& target_;
  const CompiledSystem& start_;
  Cx gamma_;
};

// Diverged: the point grew past kDivergedNorm, or failed beyond
// kFailedLargeNorm: the path of a root at infinity (or of one that large).
enum class PathFailure : uint8_t { SingularJacobian, MaxTrackerSteps, Corrector, Diverged };

inline constexpr double kDivergedNorm = 1e8;
inline constexpr double kFailedLargeNorm = 1e4;

using PathEnd = std::variant<CxVec, PathFailure>;

PathEnd track_path(const Homotopy& h, CxVec x, const HomotopyOpts& opts);

}  // namespace quorvane::solver
