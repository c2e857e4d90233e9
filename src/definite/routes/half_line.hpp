#pragma once
// A rational integrand over a half line [c, ∞) or (−∞, c] with a rational end
// c, mapped onto [0, 1] by x = c ∓ 1 ± 1/t. When the integrand decays at least
// like x^(−2), the mapped integrand is a rational function of t that is
// bounded at t = 0, so the integral is a proper one and needs no limit.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct HalfLineIntegrand {
  ExprId g;     // the integrand in t on [0, 1]
  ExprId t;     // the new variable
  int sign;     // +1 when the original bounds run upward
};
struct HalfLineDivergent {
  std::string reason;
};

// None when the bounds are not one rational number and one infinity, or the
// integrand is not rational; divergence when it decays too slowly.
std::optional<std::variant<HalfLineIntegrand, HalfLineDivergent>> half_line_integrand(ExprId f, ExprId x, ExprId a,
                                                                                       ExprId b, ExprPool& pool);

// A half line [c, ∞) with a numeric end c mapped onto (0, τ] by a map that
// turns exponential or logarithmic decay into a bounded integrand: x = −log t
// (∫_a^∞ dx/(eˣ − 1) becomes ∫_0^(e^−a) dt/(1 − t)) and, for c > 1,
// x = exp(1/t) (∫_a^∞ dx/(x·log²x) becomes ∫_0^(1/log a) dt). (−∞, c] is
// read as [−c, ∞) of f(−x). g is the mapped integrand, simplified; whether it
// is bounded on [0, τ] is for the quadrature to find.
struct HalfLineMap {
  ExprId g;
  ExprId t;    // the new variable, declared positive
  double end;  // τ
  int sign;    // +1 when the original bounds run upward
};
std::vector<HalfLineMap> half_line_maps(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
