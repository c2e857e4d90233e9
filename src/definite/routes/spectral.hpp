#pragma once
// ∫ C/A over the real line for an even denominator of degree 2n, n ≥ 3, by a
// rational spectral factorisation of the denominator turned onto the
// imaginary axis: the value is a rational multiple of π, or an error text
// when the left-half-plane factor needs an algebraic extension.
#include <cstdint>
#include <expected>
#include <string>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

enum class HurwitzVerdict : uint8_t { NotStable = 0, Stable = 1, Degenerate = 2 };

// Routh–Hurwitz: Stable when every root has a negative real part.
HurwitzVerdict is_hurwitz(const QPoly& p);
std::expected<ExprId, std::string> spectral_closed_form(const QPoly& c, const QPoly& a, int64_t n, ExprPool& pool);

}  // namespace quorvane
