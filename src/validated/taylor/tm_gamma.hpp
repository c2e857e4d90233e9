#pragma once
// Taylor-model rules for gamma, digamma and trigamma, and their supports:
// Hurwitz zeta values by Euler–Maclaurin summation, a bound of |Γ| near a real
// interval, and the geometric tail of a series with a Cauchy estimate.
#include <optional>

#include "validated/taylor/series_rule.hpp"

namespace quorvane {

TmResult tm_gamma(const TaylorModel& x);
TmResult tm_digamma(const TaylorModel& x);
TmResult tm_trigamma(const TaylorModel& x);

// ζ(2, a) .. ζ(m, a); empty when m <= 1.
std::expected<std::vector<ArbBall>, ValidatedError> hurwitz_zeta_values(const ArbBall& a, uint64_t m, uint32_t p);
// A ball whose upper end bounds |Γ(z)| within distance r of [a, b]; none unless a - r > 0.
std::optional<ArbBall> gamma_disk_bound(mpfr_srcptr a, mpfr_srcptr b, mpfr_srcptr r, uint32_t p);
// |B|·q^k/(1 - q) with q = dist/rho, when q < 1.
std::optional<Mpfr> cauchy_tail_bound_series(const ArbBall& b, mpfr_srcptr dist, mpfr_srcptr rho, uint64_t k,
                                             uint32_t p);

}  // namespace quorvane
