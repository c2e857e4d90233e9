#pragma once
// The series engine's dense operations when every coefficient taking part is
// rational: products, inverses, exp, log, sin and cos, powers and
// compositions run on FLINT rationals, short series by their coefficient
// recurrences and longer ones through FLINT's truncated power series, instead
// of through the engine's general coefficient loops. The results are the same
// exact coefficients. Each function answers nothing when a coefficient is
// symbolic or its work (which polls no budget) would pass a bound fixed
// beforehand; the caller's coefficient-wise loop, which polls, does the work
// then.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "calculus/coef.hpp"

namespace quorvane::rational_series {

using Coefs = std::vector<Coef>;

// The first n coefficients of a·b.
std::optional<Coefs> mullow(std::span<const Coef> a, std::span<const Coef> b, size_t n);
// The first n coefficients of 1/a, for a[0] != 0.
std::optional<Coefs> inverse(std::span<const Coef> a, size_t n);
// For u with u[0] = 0, each to as many coefficients as u has: exp(u),
// (sin u, cos u), tan u, log(1 + u), (1 + u)^p, and Σ taylor[k]·u^k.
std::optional<Coefs> exp(std::span<const Coef> u);
std::optional<std::pair<Coefs, Coefs>> sin_cos(std::span<const Coef> u);
std::optional<Coefs> tan(std::span<const Coef> u);
std::optional<Coefs> log1p(std::span<const Coef> u);
std::optional<Coefs> pow1p(std::span<const Coef> u, const Fmpq& p);
std::optional<Coefs> compose(std::span<const Coef> taylor, std::span<const Coef> u);

}  // namespace quorvane::rational_series
