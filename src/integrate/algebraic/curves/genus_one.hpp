#pragma once
// The elementary antiderivative of (A + B·y) dx on a genus-one curve
// y² = P(x), P squarefree of degree 3 or 4, when its logarithmic part is a
// sum of logarithms, one per component of the residues: F = G + Σ c·log f²,
// with G the algebraic part of the Hermite reduction on the curve. The
// rational residues at rational places give c = 1/(2n·D), D the common
// denominator of the residues, n the order of the divisor's sum on a
// Weierstrass model (at most 12 over Q) and f a Miller function with divisor
// n·D times the divisor. Residues ±u·ρ·√k at places (x₀, ±ρ·√k) over
// rational x₀ (k > 1 squarefree) are rational on Y² = k·P; their component
// gets √k times the logarithm built there, written in Y = √k·√P. Places over
// the roots of an irreducible quadratic have their points, and their residues,
// in a quadratic field Q(√d) (curve_genus_one_quadratic), again on Y² = k·P;
// so do places over rational x₀ with P(x₀) < 0, whose y is imaginary.
//
// Every candidate is checked by differentiation at sample points where P > 0
// (of both signs of x where P is positive there); anything else is a silent
// decline. A decline proves nothing: the sum may have infinite order (the
// integral is then not elementary), but it may as well lie beyond what this
// route builds (places over roots of degree 3 or more, residue fields of
// degree 4 that are not Q(√d, √k) with k > 0, one coordinate shared by places
// of two fields, places without a rational image).
#include <optional>
#include <vector>

#include "integrate/risch/fields/ratfn.hpp"
#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// At least this many sample points where P > 0 must agree.
inline constexpr int kGenusOneCheckPoints = 6;

// An antiderivative and where it holds: it jumps at the zeros of the
// denominators of its arctangents' arguments ("D ≠ 0" conditions).
struct GenusOneAnswer {
  ExprId value;
  std::vector<SideCondition> conditions;
};

// F for the integrand [A, B] (coordinates over 1, y), with s the node of √P
// the answer is written in; absent when the route declines.
std::optional<GenusOneAnswer> genus1_elliptic_log(const QPoly& p, const std::vector<RatFn>& integrand, ExprId x,
                                                  ExprId s, ExprPool& pool);

// Σ g_i·s^i.
ExprId algebraic_part_to_expr(const std::vector<RatFn>& g, ExprId s, ExprId x, ExprPool& pool);

// Points where P > 0, spread over every interval between its real roots on
// which P is positive, both signs of x where P is positive there, and away
// from the poles of the integrand and the given abscissae.
std::vector<double> genus_one_sample_points(const QPoly& p, const std::vector<RatFn>& integrand,
                                            const std::vector<double>& avoid);

}  // namespace quorvane
