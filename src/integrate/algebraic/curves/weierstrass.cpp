/*
 * Maps a genus one curve y² = P(x), P a cubic or a quartic, to a short Weierstrass cubic Y² = X³ +
 * aX + b and back. choose_model settles the change of variables: the cubic itself, a quartic with
 * a rational root sent to infinity, or a quartic through a small rational point. The place maps,
 * the line builders and the coordinate functions are then derived from that one choice, so their
 * formulas must agree with each other. Forward images pass through checked, and a case that a
 * formula cannot serve yields nullopt.
 */
#include "integrate/algebraic/curves/weierstrass.hpp"

#include <cstdint>
#include <memory>

#include "integrate/algebraic/curves/genus.hpp"
#include "integrate/rational/k_rational.hpp"
#include "integrate/algebraic/curves/weierstrass_lines.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// The sign the residue enumeration gives a place at infinity of a quartic:
// y ≈ ±√p₄·x², + for branch 0.
std::optional<mpq_class> infinity_sign_root(const QPoly& p, const PlaceResidue& place) {
  // back() is read as p₄, so p must be trimmed and nonempty. p₄ = 9 gives 3 for branch 0 and −3
  // otherwise; p₄ = 2 has no rational root, and the place gets no rational image.
  const auto sigma = rational_sqrt_exact_risch(p.back());
  if (!sigma) return std::nullopt;
  return place.branch == 0 ? *sigma : mpq_class(-*sigma);
}

// An image off the curve is a wrong map, not an answer: it is withheld.
template <class F>
std::optional<BasicCurvePoint<F>> checked(const EllipticCurve& e, BasicCurvePoint<F> pt) {
  if (!ec_on_curve(e, pt)) return std::nullopt;
  return pt;
}

// The point of an affine place on each model, for rational or quadratic
// coordinates alike.
template <class F>
BasicAffinePoint<F> cubic_image(const WeierstrassModel& m, const F& x, const F& y) {
  // Multiplying y² = c₃x³ + c₂x² + … by c₃² makes it monic in c₃x, and adding c₂/3 removes the
  // square term. cubic_to_weierstrass computes a and b for exactly this substitution.
  const mpq_class shift = m.c2 / 3;
  return {F(m.c3 * x + shift), F(m.c3 * y)};
}

// x ≠ r.
template <class F>
BasicAffinePoint<F> root_image(const WeierstrassModel& m, const mpq_class& r, const F& x, const F& y) {
  // Callers divert x = r beforehand, as this would invert zero. The F(...) wrappers turn gmpxx
  // expression templates into plain values of the field.
  const F t = F(1) / F(x - r);
  const mpq_class shift = m.c2 / 3;
  return {F(m.c3 * t + shift), F(m.c3 * y * t * t)};
}

// x ≠ x₀.
template <class F>
BasicAffinePoint<F> point_image(const QuarticPointModel& q, const WeierstrassModel& m, const F& x, const F& y) {
  const F t = x - q.x0;
  // T is defined by y = q + αt + Tt². Putting this into y² = P(x₀ + t) and dividing by t² leaves a
  // quadratic in t, and W below is its derivative in t, so W² is its discriminant, a cubic in T.
  const F T = F(y - q.q - q.alpha * t) / F(t * t);
  const mpq_class two_alpha = 2 * q.alpha, shift = m.c2 / 3;
  const F W = 2 * (T * T - q.d4) * t + two_alpha * T - q.d3;
  return {F(m.c3 * T + shift), F(m.c3 * W)};
}

GenusOnePlaces cubic_places(const WeierstrassModel& m) {
  GenusOnePlaces out;
  out.curve = m.curve();
  // The lambdas capture the model and the curve by value, so they stay usable after this
  // function's locals are gone.
  out.place = [m, e = out.curve](const PlaceResidue& pl) -> std::optional<CurvePoint> {
    if (pl.at_infinity) return CurvePoint{};
    return checked(e, CurvePoint{cubic_image(m, pl.x, pl.y)});
  };
  out.quadratic_place = [m, e = out.curve](const QuadraticNumber& x, const QuadraticNumber& y) {
    return checked(e, QuadraticPoint{cubic_image(m, x, y)});
  };
  // Inverts cubic_image; c₃ is nonzero because cubic_to_weierstrass accepts nothing but degree 3.
  out.back = [m](const AffinePoint& pt) -> std::optional<RationalPair> {
    return RationalPair{(pt.x - m.c2 / 3) / m.c3, pt.y / m.c3};
  };
  return out;
}

// t = 1/(x − r), w = y·t² on w² = C(t), C the cubic of quartic_root_to_cubic.
GenusOnePlaces root_places(const QPoly& p, const WeierstrassModel& m, const mpq_class& r) {
  GenusOnePlaces out;
  out.curve = m.curve();
  out.singular_x = {r};
  out.place = [m, r, p, e = out.curve](const PlaceResidue& pl) -> std::optional<CurvePoint> {
    if (pl.at_infinity) {
      const auto w = infinity_sign_root(p, pl);
      if (!w) return std::nullopt;
      // At infinity t = 1/(x − r) is 0 and w = y·t² tends to ±√p₄, so X is the bare shift c₂/3.
      return checked(e, CurvePoint{AffinePoint{m.c2 / 3, m.c3 * *w}});
    }
    // t has its pole at the root r, so this place goes to the point at infinity of the cubic.
    if (pl.x == r) return CurvePoint{};
    return checked(e, CurvePoint{root_image(m, r, pl.x, pl.y)});
  };
  out.quadratic_place = [m, r, e = out.curve](const QuadraticNumber& x,
                                               const QuadraticNumber& y) -> std::optional<QuadraticPoint> {
    if (x == QuadraticNumber(r)) return std::nullopt;
    return checked(e, QuadraticPoint{root_image(m, r, x, y)});
  };
  out.back = [m, r](const AffinePoint& pt) -> std::optional<RationalPair> {
    const mpq_class t = (pt.x - m.c2 / 3) / m.c3;
    // t = 0 is the image of a place at infinity of the quartic, which has no affine pair (x, y).
    if (t == 0) return std::nullopt;
    return RationalPair{r + 1 / t, pt.y / (m.c3 * t * t)};
  };
  return out;
}

// (T, W) ↦ (k₃T + k₂/3, k₃W) on the cubic model of K.
GenusOnePlaces point_places(const QPoly& p, const QuarticPointModel& q, const WeierstrassModel& m) {
  GenusOnePlaces out;
  out.curve = m.curve();
  out.singular_x = {q.x0};
  out.place = [m, q, p, e = out.curve](const PlaceResidue& pl) -> std::optional<CurvePoint> {
    mpq_class T, W;
    if (pl.at_infinity) {
      // y/t² → σ, so T → σ and T² − d₄ ≈ (d₃ − 2ασ)/t.
      const auto sigma = infinity_sign_root(p, pl);
      if (!sigma) return std::nullopt;
      // With t large, the quadratic for t forces (T² − d₄)·t → d₃ − 2ασ. Then W = 2(d₃ − 2ασ) +
      // 2ασ − d₃, which is the value below.
      T = *sigma;
      W = q.d3 - 2 * q.alpha * *sigma;
    } else if (pl.x == q.x0) {
      // (x₀, −q) is the pole of T; at (x₀, q) T → β/(2q), β = d₂ − α².
      if (pl.y != q.q) return CurvePoint{};
      // k[2] was stored as 4·d₂ by quartic_point_to_cubic; the back map recovers d₂ in the same
      // way.
      const mpq_class d2 = q.k[2] / 4;
      T = (d2 - q.alpha * q.alpha) / (2 * q.q);
      W = 2 * q.alpha * T - q.d3;
    } else {
      return checked(e, CurvePoint{point_image(q, m, pl.x, pl.y)});
    }
    return checked(e, CurvePoint{AffinePoint{m.c3 * T + m.c2 / 3, m.c3 * W}});
  };
  out.quadratic_place = [m, q, e = out.curve](const QuadraticNumber& x,
                                               const QuadraticNumber& y) -> std::optional<QuadraticPoint> {
    // point_image divides by (x − x₀)², so x₀ has to be turned away here.
    if (x == QuadraticNumber(q.x0)) return std::nullopt;
    return checked(e, QuadraticPoint{point_image(q, m, x, y)});
  };
  out.back = [m, q](const AffinePoint& pt) -> std::optional<RationalPair> {
    const mpq_class T = (pt.x - m.c2 / 3) / m.c3, W = pt.y / m.c3;
    // t solves (T² − d₄)t² + (2αT − d₃)t + (α² + 2qT − d₂) = 0, W being
    // 2(T² − d₄)t + 2αT − d₃; at T² = d₄ the equation is linear and the
    // other point with this T is a place at infinity.
    const mpq_class den = 2 * (T * T - q.d4), lin = 2 * q.alpha * T - q.d3;
    mpq_class t;
    if (den != 0) {
      t = (W - lin) / den;
    } else {
      // With T² = d₄ an affine point has W equal to lin, and the opposite sign belongs to a place
      // at infinity. If lin is 0 as well, the linear equation does not determine t.
      if (W != lin || lin == 0) return std::nullopt;
      t = -(q.alpha * q.alpha + 2 * q.q * T - q.k[2] / 4) / lin;
    }
    // t = 0 would be x₀ itself, where y = q + αt + Tt² no longer depends on T.
    if (t == 0) return std::nullopt;
    return RationalPair{q.x0 + t, q.q + q.alpha * t + T * t * t};
  };
  return out;
}

}  // namespace

// Constants and the zero polynomial give nullopt before any root search; otherwise the first root
// listed is taken.
std::optional<mpq_class> rational_root(const QPoly& p) {
  const QPoly t = qpoly_trimmed(p);
  if (qpoly_degree(t) < 1) return std::nullopt;
  const auto roots = qpoly_rational_roots(t);
  if (roots.empty()) return std::nullopt;
  return roots.front();
}

// Tries x = e/d with |e| ≤ 8 and d from 1 to 4, integers first, so nullopt means that none was
// found in this box, not that the curve has no rational point. For x⁴ + 1 the result is (0, 1).
std::optional<RationalPair> small_rational_point(const QPoly& p0) {
  const QPoly p = qpoly_trimmed(p0);
  if (qpoly_degree(p) != 4) return std::nullopt;
  for (int64_t d = 1; d <= 4; ++d) {
    for (int64_t e = -8; e <= 8; ++e) {
      mpq_class x(e, d);
      // The two-argument constructor does not reduce 2/4 to 1/2, and GMP's rational arithmetic
      // expects canonical operands.
      x.canonicalize();
      const mpq_class v = qpoly_eval(p, x);
      // Zero is skipped along with negative values: y = 0 would later be the q that
      // quartic_point_to_cubic refuses, since it divides by 2q.
      if (v <= 0) continue;
      if (auto y = rational_sqrt_exact_risch(v)) return RationalPair{x, *y};
    }
  }
  return std::nullopt;
}

// Coefficients run from the constant term up. For 2x³ + 3x² + 1 this gives a = −3 and b = 6, and
// the point (0, 1) goes to (1, 2): 1 − 3 + 6 = 4. A zero discriminant means a singular cubic,
// which has no group of the kind needed, and gives nullopt.
std::optional<WeierstrassModel> cubic_to_weierstrass(const QPoly& c0) {
  const QPoly c = qpoly_trimmed(c0);
  if (qpoly_degree(c) != 3) return std::nullopt;
  const mpq_class a = c[1] * c[3] - c[2] * c[2] / 3;
  const mpq_class b = c[0] * c[3] * c[3] - c[1] * c[2] * c[3] / 3 + 2 * c[2] * c[2] * c[2] / 27;
  if (ec_discriminant(a, b) == 0) return std::nullopt;
  return WeierstrassModel{a, b, c[3], c[2]};
}

std::optional<QPoly> quartic_root_to_cubic(const QPoly& p0, const mpq_class& r) {
  const QPoly p = qpoly_trimmed(p0);
  if (qpoly_degree(p) != 4) return std::nullopt;
  std::vector<mpq_class> e(4);
  // Synthetic division by x − r: e holds the quotient's coefficients, and the test below requires
  // remainder 0. For x⁴ − 1 and r = 1 every e_k is 1, and the resulting cubic is 4t³ + 6t² + 4t +
  // 1.
  e[3] = p[4];
  e[2] = p[3] + r * e[3];
  e[1] = p[2] + r * e[2];
  e[0] = p[1] + r * e[1];
  if (p[0] + r * e[0] != 0) return std::nullopt;
  // Σ e_k·(1 + r·t)^k·t^(3−k).
  QPoly c;
  const QPoly one_rt{mpq_class(1), r};
  for (int k = 0; k <= 3; ++k) {
    QPoly term = qpoly_scale(qpoly_pow(one_rt, uint32_t(k)), e[size_t(k)]);
    // Prepending 3 − k zeros multiplies the term by t^(3−k).
    QPoly shift(size_t(3 - k), mpq_class(0));
    shift.insert(shift.end(), term.begin(), term.end());
    c = qpoly_add(c, qpoly_trimmed(shift));
  }
  // Restores four slots if the top coefficients cancelled. The leading one equals P′(r), so it is
  // 0 for a multiple root, and cubic_to_weierstrass then rejects the result.
  c.resize(4);
  return c;
}

std::optional<QuarticPointModel> quartic_point_to_cubic(const QPoly& p0, const mpq_class& x0, const mpq_class& q) {
  const QPoly p = qpoly_trimmed(p0);
  if (qpoly_degree(p) != 4 || q == 0) return std::nullopt;
  // P(x₀ + t) by Horner's rule in t.
  QPoly d;
  const QPoly x0_t{x0, mpq_class(1)};
  for (auto c = p.rbegin(); c != p.rend(); ++c) d = qpoly_add(qpoly_mul(d, x0_t), QPoly{*c});
  d.resize(5);
  if (d[0] != q * q) return std::nullopt;
  // Chosen so that (q + αt)² agrees with P(x₀ + t) in its constant and linear terms, which is what
  // lets t² divide out in the equation for T.
  const mpq_class alpha = d[1] / (2 * q);
  const mpq_class beta = d[2] - alpha * alpha;
  // The discriminant (2αT − d₃)² − 4(T² − d₄)(2qT − β), expanded by powers of T. For x⁴ + 1 at (0,
  // 1), α = β = 0 and k is 8T − 8T³.
  QPoly k{d[3] * d[3] - 4 * d[4] * beta, 8 * q * d[4] - 4 * alpha * d[3], 4 * d[2], -8 * q};
  return QuarticPointModel{std::move(k), x0, q, alpha, d[3], d[4]};
}

namespace {

// The model genus_one_places picks: the cubic itself, the quartic with a
// rational root moved to infinity, or the quartic through a small point.
struct ModelChoice {
  WeierstrassModel cubic;
  std::optional<mpq_class> root;
  std::optional<QuarticPointModel> point;
};

// At most one of root and point is set, and neither for a cubic. A rational root is preferred to a
// searched point, with no fallback if that branch fails. Degrees other than 3 and 4 are turned
// down by the degree checks of the helpers.
std::optional<ModelChoice> choose_model(const QPoly& p) {
  const auto genus = superelliptic_genus(2, p);
  if (!genus || *genus != 1) return std::nullopt;
  if (qpoly_degree(p) == 3) {
    const auto m = cubic_to_weierstrass(p);
    if (!m) return std::nullopt;
    return ModelChoice{*m, std::nullopt, std::nullopt};
  }
  if (const auto r = rational_root(p)) {
    const auto c = quartic_root_to_cubic(p, *r);
    if (!c) return std::nullopt;
    const auto m = cubic_to_weierstrass(*c);
    if (!m) return std::nullopt;
    return ModelChoice{*m, *r, std::nullopt};
  }
  const auto pt = small_rational_point(p);
  if (!pt) return std::nullopt;
  const auto q = quartic_point_to_cubic(p, pt->first, pt->second);
  if (!q) return std::nullopt;
  const auto m = cubic_to_weierstrass(q->k);
  if (!m) return std::nullopt;
  return ModelChoice{*m, std::nullopt, *q};
}

GenusOnePlaces places_of(const QPoly& p, const ModelChoice& c) {
  if (c.root) return root_places(p, c.cubic, *c.root);
  if (c.point) return point_places(p, *c.point, c.cubic);
  return cubic_places(c.cubic);
}

// The line builder of the chosen model's change of coordinates.
std::shared_ptr<const LineBuilder> line_builder(const ModelChoice& c, ExprId x, ExprId s, ExprPool& pool) {
  const WeierstrassModel& m = c.cubic;
  // The builder receives −r, the constant term of x − r, while root_places takes r itself.
  if (c.root) return std::make_shared<RootQuarticLineBuilder>(pool, mpq_class(-*c.root), m.c3, m.c2, x, s);
  if (c.point) {
    const QuarticPointModel& q = *c.point;
    return std::make_shared<PointQuarticLineBuilder>(
        pool, PointQuarticLineBuilder::Constants{q.x0, q.q, q.alpha, q.d3, q.d4, m.c3, m.c2}, x, s);
  }
  return std::make_shared<CubicLineBuilder>(pool, m.c3, m.c2, x, s);
}

}  // namespace

std::optional<GenusOnePlaces> genus_one_places(const QPoly& p0) {
  const QPoly p = qpoly_trimmed(p0);
  const auto c = choose_model(p);
  if (!c) return std::nullopt;
  return places_of(p, *c);
}

std::optional<GenusOneModel> genus_one_model(const QPoly& p0, ExprId x, ExprId s, ExprPool& pool) {
  const QPoly p = qpoly_trimmed(p0);
  const auto c = choose_model(p);
  if (!c) return std::nullopt;
  std::shared_ptr<const LineBuilder> lines = line_builder(*c, x, s, pool);
  // X is the vertical X = 0.
  const ExprId X = lines->call(WeierstrassLine{mpq_class(0), std::nullopt});
  GenusOneModel out{places_of(p, *c), {}, X};
  // The lambda shares ownership of the builder, which therefore lives as long as the returned
  // model needs it.
  out.factor = [lines](const MillerFactor& f) { return lines->call(WeierstrassLine{f.slope, f.intercept}); };
  return out;
}

// A pair (c₀, c₁) stands for c₀ + c₁y. The product of the two y parts is folded back with y² = P,
// so y·y = (P, 0).
CurveFunction curve_function_mul(const CurveFunction& a, const CurveFunction& b, const QPoly& p) {
  const RatFn yy = RatFn::mul(RatFn::mul(a[1], b[1]), RatFn::from_poly(p));
  return {RatFn::add(RatFn::mul(a[0], b[0]), yy), RatFn::add(RatFn::mul(a[0], b[1]), RatFn::mul(a[1], b[0]))};
}

std::optional<CurveFunction> curve_function_inv(const CurveFunction& a, const QPoly& p) {
  // (c₀ − c₁y)/(c₀² − c₁²P); the norm vanishes only for 0, P not being a square.
  const RatFn norm = curve_function_mul(a, {a[0], RatFn::neg(a[1])}, p)[0];
  const auto inv = RatFn::inv(norm);
  if (!inv) return std::nullopt;
  return CurveFunction{RatFn::mul(a[0], *inv), RatFn::neg(RatFn::mul(a[1], *inv))};
}

namespace {

// Computes m·a + c; the constant touches the y-free component alone.
CurveFunction affine(const CurveFunction& a, const mpq_class& m, const mpq_class& c) {
  return {RatFn::add(RatFn::mul(RatFn::from_rational(m), a[0]), RatFn::from_rational(c)),
          RatFn::mul(RatFn::from_rational(m), a[1])};
}

}  // namespace

// Gives X and Y as functions on the curve, the symbolic counterparts of cubic_image, root_image
// and point_image. A change to one of those formulas has to be made here too.
std::optional<std::pair<CurveFunction, CurveFunction>> genus_one_coordinates(const QPoly& p0) {
  const QPoly p = qpoly_trimmed(p0);
  const auto c = choose_model(p);
  if (!c) return std::nullopt;
  const WeierstrassModel& m = c->cubic;
  const mpq_class shift = m.c2 / 3;
  if (c->root) {
    // X = c₃/(x − r) + c₂/3, Y = c₃·y/(x − r)².
    const RatFn inv_u = RatFn::make(QPoly{mpq_class(1)}, QPoly{mpq_class(-*c->root), mpq_class(1)});
    const RatFn c3_u = RatFn::mul(RatFn::from_rational(m.c3), inv_u);
    const CurveFunction X{RatFn::add(c3_u, RatFn::from_rational(shift)), RatFn{}};
    const CurveFunction Y{RatFn{}, RatFn::mul(RatFn::from_rational(m.c3), RatFn::mul(inv_u, inv_u))};
    return std::pair{X, Y};
  }
  if (c->point) {
    const QuarticPointModel& q = *c->point;
    // T = (y − q − α·t)/t², W = 2(T² − d₄)·t + 2α·T − d₃ with t = x − x₀.
    const RatFn t = RatFn::from_poly(QPoly{mpq_class(-q.x0), mpq_class(1)});
    // The dereference cannot fail: t is the nonzero polynomial x − x₀, so its square has an
    // inverse.
    const RatFn inv_t2 = *RatFn::inv(RatFn::mul(t, t));
    const RatFn alpha_t = RatFn::mul(RatFn::from_rational(mpq_class(-q.alpha)), t);
    const RatFn top = RatFn::add(RatFn::from_rational(mpq_class(-q.q)), alpha_t);
    const CurveFunction T{RatFn::mul(top, inv_t2), inv_t2};
    const CurveFunction TT = affine(curve_function_mul(T, T, p), 1, mpq_class(-q.d4));
    const CurveFunction lin = curve_function_mul(TT, {RatFn::mul(RatFn::from_int(2), t), RatFn{}}, p);
    const CurveFunction aT = affine(T, 2 * q.alpha, mpq_class(-q.d3));
    const CurveFunction W{RatFn::add(lin[0], aT[0]), RatFn::add(lin[1], aT[1])};
    return std::pair{affine(T, m.c3, shift), affine(W, m.c3, 0)};
  }
  // In the cubic case X = c₃x + c₂/3 has no y part and Y = c₃y has nothing else.
  const CurveFunction x{RatFn::from_poly(QPoly{mpq_class(0), mpq_class(1)}), RatFn{}};
  return std::pair{affine(x, m.c3, shift), CurveFunction{RatFn{}, RatFn::from_rational(m.c3)}};
}

}  // namespace quorvane
