#pragma once
// Numeric initial-value integration of an Ode in double precision: classical
// fixed-step RK4 and adaptive Dormand–Prince 5(4). The right-hand sides are
// checked once (only the time variable, state variables and the elementary
// functions below may occur) and then compiled.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"
#include "jit/compiled_fn.hpp"
#include "ode_systems/ode.hpp"

namespace quorvane {

struct Rk4Options {
  double h = 0.01;
  uint64_t max_steps = 1000000;
};

struct Rk45Options {
  double h_init = 0.01, h_min = 1e-12, h_max = 1.0, rtol = 1e-6, atol = 1e-9;
  uint64_t max_steps = 1000000;  // accepted steps
};

// Largest step count a caller may allow: every step stores a sample.
inline constexpr uint64_t kMaxStepsCap = 100000000;
// Most doubles a trajectory may hold (times and states): 2 GiB.
inline constexpr uint64_t kMaxStoredValues = uint64_t(1) << 28;
// Vector-field evaluations after which the right-hand sides are compiled natively.
inline constexpr uint64_t kNativeAfterCalls = 4096;
// Consecutive rejections after which an adaptive run gives up as stiff.
inline constexpr uint64_t kMaxConsecutiveRejections = 1000;

// Samples in time order; y is row-major, `dim` values per sample.
struct OdeTrajectory {
  std::vector<double> t;
  std::vector<double> y;
  size_t dim = 0;

  size_t len() const { return t.size(); }
};

struct OdeIntegrateError {
  struct NoStateVariables {};
  struct StepSizeCollapsed {};
  struct MaxStepsExceeded {};
  struct NonFiniteValue { std::string text; };
  struct UnresolvedSymbol { std::string text; };
  struct InitialConditionLength { size_t given, expected; };
  struct InvalidInterval {};
  struct InvalidSetting { std::string text; };
  std::variant<NoStateVariables, StepSizeCollapsed, MaxStepsExceeded, NonFiniteValue, UnresolvedSymbol,
               InitialConditionLength, InvalidInterval, InvalidSetting>
      kind;

  errors::CodedError coded() const;
};

// The compiled right-hand sides of one system, inputs (t, y_0, ..., y_{n-1}).
class VectorField {
 public:
  static std::expected<VectorField, OdeIntegrateError> build(const Ode& ode, const ExprPool& pool);
  size_t dim() const { return fns_.size(); }
  // f(t, y) into out; a non-finite component is an error.
  std::expected<void, OdeIntegrateError> eval(double t, const std::vector<double>& y, std::vector<double>& out) const;

 private:
  // Interpreted at first; long runs switch to native code, whose compile cost
  // pays off only over many evaluations.
  void go_native() const;

  const ExprPool* pool_ = nullptr;
  std::vector<ExprId> rhs_, inputs_;
  mutable std::vector<SharedCompiledFn> fns_;
  mutable uint64_t calls_ = 0;
  // For each compiled input: -1 for the time variable, else the state index.
  std::vector<int64_t> input_source_;
  mutable std::vector<double> point_;
};

std::expected<std::vector<double>, OdeIntegrateError> eval_vector_field(const Ode& ode, const std::vector<double>& y,
                                                                       const ExprPool& pool, double t);
std::expected<OdeTrajectory, OdeIntegrateError> ode_integrate_rk4(const Ode& ode, const std::vector<double>& y0,
                                                                  const Rk4Options& options, const ExprPool& pool,
                                                                  double t_start, double t_end);
std::expected<OdeTrajectory, OdeIntegrateError> ode_integrate_rk45(const Ode& ode, const std::vector<double>& y0,
                                                                   const Rk45Options& options, const ExprPool& pool,
                                                                   double t_start, double t_end);

}  // namespace quorvane
