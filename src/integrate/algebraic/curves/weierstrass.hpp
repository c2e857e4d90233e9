#pragma once
// Short Weierstrass models Y² = X³ + aX + b of genus-one curves y² = P(x),
// P squarefree of degree 3 or 4, with the maps the genus-one logarithmic part
// needs: places of y² = P to points of the model, points back to places, and
// lines and verticals of the model to expressions in x and √P.
//
// A cubic is completed to a cube; a quartic with a rational root r has r
// moved to infinity (t = 1/(x − r)), which leaves a cubic; a quartic without
// one is taken through a rational point (x₀, q) found by a small search.
#include <gmpxx.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/elliptic.hpp"
#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// Y² = X³ + aX + b is y² = c₀ + c₁x + c₂x² + c₃x³ times c₃², in
// X = c₃x + c₂/3, Y = c₃y.
struct WeierstrassModel {
  mpq_class a, b, c3, c2;
  EllipticCurve curve() const { return {a, b}; }
};

// With t = x − x₀, y − q − αt = T·t² turns y² = P into a quadratic for t
// whose discriminant is K(T); W = 2(T² − d₄)t + 2αT − d₃ is its square root.
struct QuarticPointModel {
  QPoly k;  // four coefficients, constant first
  mpq_class x0, q, alpha, d3, d4;
};

using RationalPair = std::pair<mpq_class, mpq_class>;

// The first rational root in divisor-candidate order (0 first).
std::optional<mpq_class> rational_root(const QPoly& p);
// A point (e/d, y₀), d = 1..4, e = −8..8, with P(e/d) a nonzero rational
// square and y₀ > 0; only for degree 4.
std::optional<RationalPair> small_rational_point(const QPoly& p);

std::optional<WeierstrassModel> cubic_to_weierstrass(const QPoly& c);
// C(t) = t⁴·P(r + 1/t), absent when r is not a root of the quartic P.
std::optional<QPoly> quartic_root_to_cubic(const QPoly& p, const mpq_class& r);
std::optional<QuarticPointModel> quartic_point_to_cubic(const QPoly& p, const mpq_class& x0, const mpq_class& q);

// The place map of one model: what the torsion test needs, built without
// expressions.
struct GenusOnePlaces {
  EllipticCurve curve;
  // The point of a place, absent when the place has no rational image (a
  // place at infinity over an irrational leading square root).
  std::function<std::optional<CurvePoint>(const PlaceResidue&)> place;
  // The point of the affine place (x, y) with coordinates in a quadratic
  // field; absent at the model's base abscissa and when the image is off the
  // model.
  std::function<std::optional<QuadraticPoint>(const QuadraticNumber&, const QuadraticNumber&)> quadratic_place;
  // The place (x, y) of an affine point, absent for the points over the
  // places that go to O or to the points at infinity of y² = P.
  std::function<std::optional<RationalPair>(const AffinePoint&)> back;
  // Abscissae where the factor images have removable singularities.
  std::vector<mpq_class> singular_x;
};

// Lines and verticals of the model as expressions in x and s = √P, built by
// the line builder of the model's change of coordinates.
using FactorMap = std::function<ExprId(const MillerFactor&)>;

// The places with the factor map, which builds in the pool given to
// genus_one_model, and the model's coordinate X as an expression.
struct GenusOneModel : GenusOnePlaces {
  FactorMap factor;
  ExprId X;
};

// The cubic model for degree 3, the root model for a quartic with a rational
// root, else the point model through small_rational_point; absent when P is
// not squarefree of degree 3 or 4 or no model is found. Both pick the same model.
std::optional<GenusOnePlaces> genus_one_places(const QPoly& p);
std::optional<GenusOneModel> genus_one_model(const QPoly& p, ExprId x, ExprId s, ExprPool& pool);

// c₀ + c₁·y in Q(x)[y]/(y² − P).
using CurveFunction = std::array<RatFn, 2>;
CurveFunction curve_function_mul(const CurveFunction& a, const CurveFunction& b, const QPoly& p);
// Absent for 0.
std::optional<CurveFunction> curve_function_inv(const CurveFunction& a, const QPoly& p);
// The model's X and Y as curve functions, for the model genus_one_model picks.
std::optional<std::pair<CurveFunction, CurveFunction>> genus_one_coordinates(const QPoly& p);

}  // namespace quorvane
