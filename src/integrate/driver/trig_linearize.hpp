#pragma once
// Products of 2 to 8 sines and cosines of linear arguments, or of 2 to 8
// hyperbolic sines and cosines (powers counted with their multiplicity), or
// of both families (each expanded apart, their products e^u·sin v forms), times
// a constant, a polynomial or an exponential of a linear argument: expanded by
// the product-to-sum identities into at most 256 such functions of linear
// angles and integrated term by term (with a cofactor, by the driver), the
// sum checked by the verification gate.
#include <cstddef>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

inline constexpr std::size_t kMaxLinearizedFactors = 8;
// A polynomial cofactor (integrated term by term after the expansion) of at
// most this degree.
inline constexpr int64_t kMaxPolynomialCofactorDegree = 64;
// A cofactor P^(−k) of a polynomial P: k at most this.
inline constexpr long kMaxReciprocalCofactorPower = 8;

StrategyOutcome trig_product_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
