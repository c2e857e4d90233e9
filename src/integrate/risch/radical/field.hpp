#pragma once
// The number field of an expression's integer radicals. Each radical d^(p/n)
// (sqrt(d), cbrt(d), or an Integer d ≥ 2 to a Rational power) is first brought
// to its lowest index, d^(1/n) = c·r^(1/m) with r free of m-th powers and m
// minimal (4^(1/4) = √2, 9^(1/4) = √3, 8^(1/6) = √2, √8 = 2·√2). Three shapes
// have a field:
// - one square root √d: K = Q[t]/(t² − d);
// - two square roots √a, √b (a < b, both squarefree): K = Q(√a + √b) =
//   Q[t]/(t⁴ − 2(a + b)t² + (a − b)²), irreducible because a, b and a·b are
//   no squares;
// - one radical r^(1/M), M ≥ 3 the lcm of the indices: K = Q[t]/(t^M − r),
//   irreducible because r is no p-th power for any prime p dividing M.
// So no inversion in K meets a zero divisor. Any other set of radicals has
// no field here.
#include <cstdint>
#include <optional>
#include <variant>

#include "integrate/field/kx_fraction.hpp"

namespace quorvane {

// Largest field degree M and largest radicand d read.
inline constexpr uint32_t kMaxRadicalIndex = 12;
inline constexpr int64_t kMaxRadicand = int64_t(1) << 40;

// The generators, each with the node that writes it: the expression's own
// node when it holds the generator itself, else a new sqrt(d) or d^(1/n).
struct Sqrt {
  ExprId node;
  int64_t d;
};
struct TwoSqrts {
  ExprId node_a, node_b;
  int64_t a, b;  // a < b
};
struct Root {
  uint32_t n;  // ≥ 3
  ExprId node;
  int64_t d;
};
using RadicalConstants = std::variant<Sqrt, TwoSqrts, Root>;

// The field of a shape and the value in it of each radical node.
struct ConstantField {
  NumberField field;
  KTable images;
};

// The lowest-index form c·r^(1/m) of d^(1/n) (d ≥ 2); none for d past
// kMaxRadicand. r = 1 when the radical is rational.
struct ReducedRadical {
  int64_t c, r;
  uint32_t m;
};
std::optional<ReducedRadical> reduce_radical(int64_t d, uint32_t n);

bool is_perfect_square_i64(int64_t n);

// The shape of e's integer radicals; none when e holds none or a set of
// radicals without a field here.
std::optional<RadicalConstants> classify_radical_constants(ExprId e, ExprPool& pool);

// The field of a shape, with the images of its generator nodes.
ConstantField constant_number_field(const RadicalConstants& r);

// The shape of e and its field, the images covering every radical node of e
// (√8 ↦ 2·√2); none as for classify_radical_constants.
struct RadicalField {
  RadicalConstants constants;
  ConstantField k;
};
std::optional<RadicalField> radical_field(ExprId e, ExprPool& pool);

// An element of K (coefficients of t^0, t^1, …) and polynomials and fractions
// in x over K as expressions written with the generator nodes; two square
// roots in the basis 1, √a, √b, √a·√b.
ExprId kelem_to_expr(const KElem& a, const RadicalConstants& r, ExprPool& pool);
ExprId kpoly_to_expr(const KPoly& p, ExprId x, const RadicalConstants& r, ExprPool& pool);
ExprId kfrac_to_expr(const KPoly& num, const KPoly& den, ExprId x, const RadicalConstants& r, ExprPool& pool);

}  // namespace quorvane
