#pragma once
// The numeric fitting gate of ansatz integrators: fit F' = Σ c_j·b_j' to the
// integrand at sample points by linear least squares, accept the fit only
// when its residual is small, and snap each coefficient to a nearby rational
// of small denominator. The gate only proposes: its combination goes to the
// residual certification before anyone trusts it.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "integrate/gate/residual_certificate.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct FitOptions {
  double residual_tol = 1e-8;
  double snap_tol = 1e-8;
  double drop_threshold = 1e-12;
  uint64_t max_denominator = 1000;
};

// Denominators tried when snapping are capped here whatever the options ask.
inline constexpr uint64_t kMaxSnapDenominator = uint64_t(1) << 20;

std::optional<std::vector<double>> least_squares_gate(const std::vector<ExprId>& basis, ExprId x,
                                                      const std::vector<double>& abscissae,
                                                      const F64Evaluator& target, const FitOptions& options,
                                                      ExprPool& pool);
std::optional<std::vector<double>> solve_normal_equations(const std::vector<std::vector<double>>& rows,
                                                          const std::vector<double>& targets, size_t n);
using ConstantMaker = std::function<ExprId(ExprPool&, double)>;
std::optional<ExprId> assemble_fitted_combination(const std::vector<ExprId>& basis, const std::vector<double>& c,
                                                  const FitOptions& options, const ConstantMaker& make,
                                                  ExprPool& pool);

}  // namespace quorvane
