/*
 * Exact arithmetic on y^2 = x^3 + a·x + b over the rationals, with an empty CurvePoint as the
 * point at infinity and neutral element. On top of the group law it finds torsion orders, sums
 * weighted points and builds Miller functions as lists of line factors. Miller's loop adds or
 * subtracts one point at a time, appends the factors of each step and cancels what occurs on both
 * sides. Coordinate sizes are tested along the way because repeated additions can make the numbers
 * grow very fast.
 */
#include "integrate/algebraic/curve_elliptic.hpp"

#include <deque>
#include <map>
#include <string>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

namespace {

size_t rational_bits(const mpq_class& q) {
  return std::max(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

bool too_large(const CurvePoint& p) {
  // The point at infinity has no coordinates and so is never too large.
  return p && (rational_bits(p->x) > kMaxCoordinateBits || rational_bits(p->y) > kMaxCoordinateBits);
}

IntegrationError coordinates_too_large() {
  return IntegrationError::not_implemented("points whose coordinates pass " + std::to_string(kMaxCoordinateBits) +
                                           " bits");
}

// A factor without an intercept stands for X − c, with the abscissa c held in the slope field; one
// with an intercept stands for Y − λX − ν.
MillerFactor vertical(const mpq_class& c) { return {c, std::nullopt}; }

// Y − λX − ν through q with slope λ, divided by the vertical through the
// third point when there is one.
MillerStep line_step(const EllipticCurve& e, const CurvePoint& q, const CurvePoint& p, const mpq_class& lambda) {
  // The line meets the curve at q, p and −(q + p); dividing by the vertical through the sum leaves
  // the divisor (q) + (p) − (q + p) − (O). Vertical lines have no slope and must be handled by the
  // caller.
  MillerStep out;
  out.sum = ec_add(e, q, p);
  out.numerator.push_back({lambda, mpq_class(q->y - lambda * q->x)});
  if (out.sum) out.denominator.push_back(vertical(out.sum->x));
  return out;
}

}  // namespace

CurvePoint ec_neg(const CurvePoint& p) {
  if (!p) return p;
  return AffinePoint{p->x, -p->y};
}

CurvePoint ec_add(const EllipticCurve& e, const CurvePoint& p, const CurvePoint& q) {
  if (!p) return q;
  if (!q) return p;
  // Covers opposite points and also doubling a point with y = 0, so the tangent slope below never
  // divides by zero.
  if (p->x == q->x && p->y + q->y == 0) return std::nullopt;
  mpq_class lambda;
  if (p->x == q->x) {
    // On the curve, equal x and y_P ≠ −y_Q leave y_P = y_Q ≠ 0.
    if (p->y != q->y) fatal("ec_add: a point off the curve");
    lambda = (3 * p->x * p->x + e.a) / (2 * p->y);
  } else {
    lambda = (q->y - p->y) / (q->x - p->x);
  }
  // On y^2 = x^3 + 1, doubling (2, 3) gives λ = 12/6 = 2, then x = 4 − 2 − 2 = 0 and y = 2·(2 − 0)
  // − 3 = 1.
  mpq_class x = lambda * lambda - p->x - q->x;
  mpq_class y = lambda * (p->x - x) - p->y;
  return AffinePoint{std::move(x), std::move(y)};
}

std::expected<CurvePoint, IntegrationError> ec_mul(const EllipticCurve& e, uint64_t k, const CurvePoint& p) {
  if (too_large(p)) return std::unexpected(coordinates_too_large());
  // For a torsion point only k modulo its order matters, so a huge k collapses to a few steps;
  // infinity has order 1 and gives k = 0.
  if (auto order = ec_torsion_order(e, p)) k %= *order;
  CurvePoint acc, base = p;
  while (k != 0) {
    budget_poll();
    if (k & 1) acc = ec_add(e, acc, base);
    k >>= 1;
    // The doubling after the last bit is skipped: its result would go unused and could still trip
    // the size limit.
    if (k != 0) base = ec_add(e, base, base);
    if (too_large(acc) || too_large(base)) return std::unexpected(coordinates_too_large());
  }
  return acc;
}

std::optional<uint32_t> ec_torsion_order(const EllipticCurve& e, const CurvePoint& p) {
  CurvePoint q = p;
  // At the test q equals k·p. By Mazur's theorem a rational torsion point on an elliptic curve
  // over Q has order at most 12, so reaching the end means infinite order.
  for (uint32_t k = 1; k <= 12; ++k) {
    budget_poll();
    if (!q) return k;
    q = ec_add(e, q, p);
  }
  return std::nullopt;
}

bool ec_on_curve(const EllipticCurve& e, const CurvePoint& p) {
  if (!p) return true;
  return p->y * p->y == (p->x * p->x + e.a) * p->x + e.b;
}

std::optional<CurvePoint> weighted_sum(const EllipticCurve& e, const std::vector<WeightedPoint>& points) {
  CurvePoint sum;
  for (const WeightedPoint& w : points) {
    budget_poll();
    const CurvePoint base = w.multiplicity >= 0 ? w.point : ec_neg(w.point);
    // Unsigned subtraction gives the magnitude for every int64_t, including the minimum, whose
    // negation does not fit the signed type.
    const uint64_t k = w.multiplicity >= 0 ? uint64_t(w.multiplicity) : uint64_t(0) - uint64_t(w.multiplicity);
    const auto multiple = ec_mul(e, k, base);
    if (!multiple) return std::nullopt;
    sum = ec_add(e, sum, *multiple);
    if (too_large(sum)) return std::nullopt;
  }
  return sum;
}

mpq_class ec_discriminant(const mpq_class& a, const mpq_class& b) { return -16 * (4 * a * a * a + 27 * b * b); }

MillerStep miller_add_step(const EllipticCurve& e, const CurvePoint& q, const CurvePoint& p) {
  // Adding infinity changes nothing, so the step's function is the constant 1 and both factor
  // lists stay empty.
  if (!q || !p) return {{}, {}, ec_add(e, q, p)};
  if (q->x == p->x && q->y + p->y == 0) return {{vertical(q->x)}, {}, std::nullopt};
  if (q->x == p->x) {
    if (q->y != p->y) fatal("miller_add_step: a point off the curve");
    return miller_tangent_step(e, q);
  }
  return line_step(e, q, p, (p->y - q->y) / (p->x - q->x));
}

MillerStep miller_tangent_step(const EllipticCurve& e, const CurvePoint& q) {
  if (!q) return {};
  // At a point of order 2 the tangent is vertical: the slope formula would divide by 2y = 0, and
  // the sum is infinity.
  if (q->y == 0) return {{vertical(q->x)}, {}, std::nullopt};
  return line_step(e, q, q, (3 * q->x * q->x + e.a) / (2 * q->y));
}

std::expected<std::optional<MillerFunction>, IntegrationError> miller_function(
    const EllipticCurve& e, const std::vector<WeightedPoint>& divisor) {
  uint64_t steps = 0;
  for (const WeightedPoint& w : divisor) {
    // |m| without the overflow of −INT64_MIN.
    const uint64_t m = w.multiplicity < 0 ? uint64_t(0) - uint64_t(w.multiplicity) : uint64_t(w.multiplicity);
    // The total is bounded before any point is added, and comparing with what remains avoids
    // overflow in the sum.
    if (m > kMaxMillerSteps - steps)
      return std::unexpected(IntegrationError::not_implemented(
          "a Miller function of more than " + std::to_string(kMaxMillerSteps) + " steps"));
    steps += m;
  }
  MillerFunction f;
  CurvePoint acc;
  auto append = [](std::vector<MillerFactor>& to, std::vector<MillerFactor>& from) {
    for (MillerFactor& m : from) to.push_back(std::move(m));
  };
  for (const WeightedPoint& w : divisor) {
    const bool negative = w.multiplicity < 0;
    const uint64_t m = negative ? uint64_t(0) - uint64_t(w.multiplicity) : uint64_t(w.multiplicity);
    for (uint64_t i = 0; i < m; ++i) {
      budget_poll();
      if (negative) {
        // acc − P, with the step from it back to acc read upside down.
        CurvePoint t = ec_add(e, acc, ec_neg(w.point));
        // The step from t = acc − P to acc has the divisor (t) + (P) − (acc) − (O). Its inverse is
        // what subtracting P needs, so numerator and denominator trade places.
        MillerStep s = miller_add_step(e, t, w.point);
        append(f.numerator, s.denominator);
        append(f.denominator, s.numerator);
        acc = std::move(t);
      } else {
        MillerStep s = miller_add_step(e, acc, w.point);
        append(f.numerator, s.numerator);
        append(f.denominator, s.denominator);
        acc = std::move(s.sum);
      }
      if (too_large(acc)) return std::unexpected(coordinates_too_large());
    }
  }
  cancel_common_factors(f.numerator, f.denominator);
  // A function with this divisor exists only if the weighted points sum to infinity; any other sum
  // is reported as absent, not as an error.
  if (acc) return std::optional<MillerFunction>{};
  return std::optional<MillerFunction>{std::move(f)};
}

void cancel_common_factors(std::vector<MillerFactor>& numerator, std::vector<MillerFactor>& denominator) {
  // Each numerator factor, in order, takes the first denominator factor equal
  // to it that no earlier one took; an index per factor keeps this linear in
  // the list lengths (Miller's lists grow with the multiplicities).
  auto less = [](const MillerFactor& a, const MillerFactor& b) {
    // Verticals sort before sloped lines. Past this test both factors have an intercept or neither
    // does, so checking a's alone protects both dereferences below.
    if (a.intercept.has_value() != b.intercept.has_value()) return !a.intercept.has_value();
    if (a.slope != b.slope) return a.slope < b.slope;
    return a.intercept && *a.intercept < *b.intercept;
  };
  std::map<MillerFactor, std::deque<size_t>, decltype(less)> free_in_den(less);
  for (size_t i = 0; i < denominator.size(); ++i) free_in_den[denominator[i]].push_back(i);
  std::vector<bool> num_gone(numerator.size()), den_gone(denominator.size());
  for (size_t j = 0; j < numerator.size(); ++j) {
    budget_poll();
    auto it = free_in_den.find(numerator[j]);
    // Each match uses up one index, so repeated factors cancel one for one: {A, A} over {A} leaves
    // a single A in the numerator.
    if (it == free_in_den.end() || it->second.empty()) continue;
    den_gone[it->second.front()] = true;
    it->second.pop_front();
    num_gone[j] = true;
  }
  auto keep = [](std::vector<MillerFactor>& v, const std::vector<bool>& gone) {
    // Compacts in place; survivors keep their relative order.
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i)
      if (!gone[i]) v[out++] = std::move(v[i]);
    v.resize(out);
  };
  keep(numerator, num_gone);
  keep(denominator, den_gone);
}

}  // namespace quorvane
