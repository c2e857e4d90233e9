#pragma once
// Exact truncated Laurent series Σ c_i·u^i over Q, for expansions of functions
// of x at the places of a curve: u = x − x0 at a finite point, u = 1/x at
// infinity. A series holds no zero coefficient; the empty map is zero. Every
// operation with bound N keeps the exponents below N, and its result is exact
// there whenever its operands are exact below the bounds it needs (stated per
// operation), so a caller that derives N from valuations never reads a
// truncated coefficient.
#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>

#include "integrate/risch/fields/ratfn.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

using LaurentSeries = std::map<int64_t, mpq_class>;

// Largest number of coefficients one expansion may need; callers check their
// bounds against it before expanding.
inline constexpr int64_t kMaxSeriesTerms = 4096;

mpq_class series_coefficient(const LaurentSeries& s, int64_t i);
// The smallest exponent; none for the zero series.
std::optional<int64_t> series_valuation(const LaurentSeries& s);
LaurentSeries series_add(const LaurentSeries& a, const LaurentSeries& b);
// Exact below N when a is exact below N − val b and b below N − val a.
LaurentSeries series_mul(const LaurentSeries& a, const LaurentSeries& b, int64_t N);
// 1/a below N; none for the zero series. Exact when a is exact below
// N + 2·val a (always for an exact polynomial a).
std::optional<LaurentSeries> series_inverse(const LaurentSeries& a, int64_t N);
// a^alpha below N for a power series a with a(0) = 1, by the recurrence
// k·b_k = Σ_{j=1..k} ((alpha + 1)·j − k)·a_j·b_{k−j}. None when a is not of
// that shape. Exact when a is exact below N.
std::optional<LaurentSeries> series_rational_power(const LaurentSeries& a, const mpq_class& alpha, int64_t N);

// p(x0 + u), exact (all of it).
LaurentSeries poly_series_at_point(const QPoly& p, const mpq_class& x0);
// p(1/u), exact (all of it).
LaurentSeries poly_series_at_infinity(const QPoly& p);
// c in u below N, at x = x0 + u or at x = 1/u; exact below N.
LaurentSeries ratfn_series_at_point(const RatFn& c, const mpq_class& x0, int64_t N);
LaurentSeries ratfn_series_at_infinity(const RatFn& c, int64_t N);

// The order of c in u = x − x0 (or 1/x): the valuation of its expansion;
// none for c = 0.
std::optional<int64_t> ratfn_order_at_point(const RatFn& c, const mpq_class& x0);
std::optional<int64_t> ratfn_order_at_infinity(const RatFn& c);

}  // namespace quorvane
