#pragma once
// The number field of an integrand's integer radicals. Each radical d^(p/n)
// (sqrt(d), cbrt(d), or an Integer d ≥ 2 to a Rational power) is first brought
// to its lowest index, d^(1/n) = c·r^(1/m) with r free of m-th powers and m
// minimal (4^(1/4) = √2, 9^(1/4) = √3, 8^(1/6) = √2, √8 = 2·√2). When every
// radical has the same r, K = Q[t]/(t^M − r), M the lcm of the indices and
// t = r^(1/M); t^M − r is irreducible because r is no p-th power for any
// prime p dividing M, so no inversion in K meets a zero divisor. Other sets
// of radicals (two different r) have no field here.
#include <cstdint>
#include <optional>

#include "integrate/field/kx_fraction.hpp"

namespace quorvane {

// Largest field degree M and largest radicand d read.
inline constexpr uint32_t kMaxRadicalIndex = 12;
inline constexpr int64_t kMaxRadicand = int64_t(1) << 40;

struct RadicalField {
  NumberField field;
  int64_t r;
  uint32_t index;  // M
  KTable table;    // each radical node of the integrand and its element of K
};

// The lowest-index form c·r^(1/m) of d^(1/n) (d ≥ 2); none for d past
// kMaxRadicand. r = 1 when the radical is rational.
struct ReducedRadical {
  int64_t c, r;
  uint32_t m;
};
std::optional<ReducedRadical> reduce_radical(int64_t d, uint32_t n);

// None when f holds no integer radical or radicals of two different fields.
std::optional<RadicalField> radical_field(ExprId f, const ExprPool& pool);

// An element of K (coefficients of t^0, t^1, …) and a polynomial in x over K
// as expressions, t written as sqrt(r) (M = 2) or r^(1/M).
ExprId kelem_to_expr(const KElem& a, const RadicalField& k, ExprPool& pool);
ExprId kpoly_to_expr(const KPoly& p, ExprId x, const RadicalField& k, ExprPool& pool);

}  // namespace quorvane
