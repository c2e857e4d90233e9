/*
 * Implements the group law on y² = x³ + ax + b and Miller's construction of a function from a
 * weighted divisor, for two coordinate types. An empty point is the identity throughout. Addition
 * feeds multiplication, order search and weighted sums, while the Miller steps pair each addition
 * with the line and vertical that realise it. The Miller function gathers those factors around a
 * running sum, cancels common ones, and exists only if the sum ends at the identity. Coordinate
 * sizes and step counts are capped, because repeated addition can make exact coordinates grow
 * quickly.
 */
#include "integrate/algebraic/curves/elliptic.hpp"

#include <deque>
#include <map>
#include <string>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

namespace {

template <class F>
bool too_large(const BasicCurvePoint<F>& p) {
  return p && (coordinate_bits(p->x) > kMaxCoordinateBits || coordinate_bits(p->y) > kMaxCoordinateBits);
}

IntegrationError coordinates_too_large() {
  return IntegrationError::not_implemented("points whose coordinates pass " + std::to_string(kMaxCoordinateBits) +
                                           " bits");
}

// Stands for X − c: the slope slot holds the abscissa, and the missing intercept marks the factor
// as vertical.
template <class F>
BasicMillerFactor<F> vertical(const F& c) {
  return {c, std::nullopt};
}

// Y − λX − ν through q with slope λ, divided by the vertical through the
// third point when there is one.
template <class F>
BasicMillerStep<F> line_step(const EllipticCurve& e, const BasicCurvePoint<F>& q, const BasicCurvePoint<F>& p,
                             const F& lambda) {
  BasicMillerStep<F> out;
  out.sum = ec_add(e, q, p);
  // The stored intercept is ν = y − λx. On y² = x³ + 1 the tangent at (2, 3) has λ = 2 and ν = −1;
  // the sum is (0, 1), so the step is (Y − 2X + 1)/X.
  out.numerator.push_back({lambda, F(q->y - lambda * q->x)});
  if (out.sum) out.denominator.push_back(vertical(out.sum->x));
  return out;
}

}  // namespace

template <class F>
BasicCurvePoint<F> ec_neg(const BasicCurvePoint<F>& p) {
  if (!p) return p;
  return BasicAffinePoint<F>{p->x, F(-p->y)};
}

template <class F>
BasicCurvePoint<F> ec_add(const EllipticCurve& e, const BasicCurvePoint<F>& p,
                          const std::type_identity_t<BasicCurvePoint<F>>& q) {
  if (!p) return q;
  if (!q) return p;
  // Catches opposite points before any division. Doubling a point with y = 0 ends here too, where
  // the tangent formula would divide by 2y = 0.
  if (p->x == q->x && F(p->y + q->y) == F(0)) return std::nullopt;
  F lambda;
  if (p->x == q->x) {
    // On the curve, equal x and y_P ≠ −y_Q leave y_P = y_Q ≠ 0.
    if (p->y != q->y) fatal("ec_add: a point off the curve");
    // On y² = x³ + 1, doubling (2, 3) gives λ = 12/6 = 2, x = 4 − 2 − 2 = 0 and y = 2·(2 − 0) − 3
    // = 1.
    lambda = (3 * p->x * p->x + e.a) / (2 * p->y);
  } else {
    lambda = (q->y - p->y) / (q->x - p->x);
  }
  F x = lambda * lambda - p->x - q->x;
  F y = lambda * (p->x - x) - p->y;
  return BasicAffinePoint<F>{std::move(x), std::move(y)};
}

// Double-and-add over the bits of k, with the sizes checked after each round; an error means too
// large, while an empty point is a valid result.
template <class F>
std::expected<BasicCurvePoint<F>, IntegrationError> ec_mul(const EllipticCurve& e, uint64_t k,
                                                           const BasicCurvePoint<F>& p) {
  if (too_large(p)) return std::unexpected(coordinates_too_large());
  // For a torsion point the multiples repeat, so k = 20 on a point of order 6 becomes 2. This
  // keeps large multipliers from costing extra rounds.
  if (auto order = ec_torsion_order(e, p)) k %= *order;
  BasicCurvePoint<F> acc, base = p;
  while (k != 0) {
    budget_poll();
    if (k & 1) acc = ec_add(e, acc, base);
    k >>= 1;
    // No doubling after the last bit: the result would be unused, yet could still pass the size
    // limit and turn a good answer into an error.
    if (k != 0) base = ec_add(e, base, base);
    if (too_large(acc) || too_large(base)) return std::unexpected(coordinates_too_large());
  }
  return acc;
}

// Walks p, 2p, 3p and so on, with q = k·p at the top of each round, so the identity itself has
// order 1. An empty result means only that no order was found within the count and size limits.
template <class F>
std::optional<uint32_t> ec_torsion_order(const EllipticCurve& e, const BasicCurvePoint<F>& p, size_t max_bits) {
  BasicCurvePoint<F> q = p;
  for (uint32_t k = 1; k <= kMaxTorsionOrder<F>; ++k) {
    budget_poll();
    if (!q) return k;
    if (coordinate_bits(q->x) > max_bits || coordinate_bits(q->y) > max_bits) return std::nullopt;
    q = ec_add(e, q, p);
  }
  return std::nullopt;
}

template <class F>
bool ec_on_curve(const EllipticCurve& e, const BasicCurvePoint<F>& p) {
  if (!p) return true;
  return F(p->y * p->y) == F((p->x * p->x + e.a) * p->x + e.b);
}

template <class F>
std::optional<BasicCurvePoint<F>> weighted_sum(const EllipticCurve& e, const std::vector<BasicWeightedPoint<F>>& points) {
  BasicCurvePoint<F> sum;
  for (const BasicWeightedPoint<F>& w : points) {
    budget_poll();
    // ec_mul takes an unsigned count, so a negative weight is applied as a positive multiple of
    // the opposite point.
    const BasicCurvePoint<F> base = w.multiplicity >= 0 ? w.point : ec_neg(w.point);
    const uint64_t k = w.multiplicity >= 0 ? uint64_t(w.multiplicity) : uint64_t(0) - uint64_t(w.multiplicity);
    const auto multiple = ec_mul(e, k, base);
    if (!multiple) return std::nullopt;
    sum = ec_add(e, sum, *multiple);
    // The outer optional is empty only for oversized coordinates; a sum equal to the identity
    // comes back as a present value holding an empty point.
    if (too_large(sum)) return std::nullopt;
  }
  return sum;
}

// Zero exactly when x³ + ax + b has a repeated root, where the curve is singular. For a = 0, b = 1
// it is −432.
mpq_class ec_discriminant(const mpq_class& a, const mpq_class& b) { return -16 * (4 * a * a * a + 27 * b * b); }

// Gives q + p together with a function whose divisor is (q) + (p) − (q + p) − ∞. If either point
// is the identity that divisor is zero, so both factor lists are empty.
template <class F>
BasicMillerStep<F> miller_add_step(const EllipticCurve& e, const BasicCurvePoint<F>& q, const BasicCurvePoint<F>& p) {
  if (!q || !p) return {{}, {}, ec_add(e, q, p)};
  // Opposite points lie on one vertical, which meets the curve in no other finite point, so
  // nothing goes below. It must precede the equal-abscissa case.
  if (q->x == p->x && F(q->y + p->y) == F(0)) return {{vertical(q->x)}, {}, std::nullopt};
  if (q->x == p->x) {
    if (q->y != p->y) fatal("miller_add_step: a point off the curve");
    return miller_tangent_step(e, q);
  }
  return line_step(e, q, p, F((p->y - q->y) / (p->x - q->x)));
}

template <class F>
BasicMillerStep<F> miller_tangent_step(const EllipticCurve& e, const BasicCurvePoint<F>& q) {
  if (!q) return {};
  // The tangent at a point with y = 0 is vertical, and the slope formula would divide by zero.
  if (q->y == F(0)) return {{vertical(q->x)}, {}, std::nullopt};
  return line_step(e, q, q, F((3 * q->x * q->x + e.a) / (2 * q->y)));
}

// Keeps the divisor of f equal to the points handled so far minus acc, up to multiples of ∞. When
// acc returns to the identity, f has exactly the requested divisor, provided the weights are
// balanced by ∞.
template <class F>
std::expected<std::optional<BasicMillerFunction<F>>, IntegrationError> miller_function(
    const EllipticCurve& e, const std::vector<BasicWeightedPoint<F>>& divisor) {
  uint64_t steps = 0;
  for (const BasicWeightedPoint<F>& w : divisor) {
    // |m| without the overflow of −INT64_MIN.
    const uint64_t m = w.multiplicity < 0 ? uint64_t(0) - uint64_t(w.multiplicity) : uint64_t(w.multiplicity);
    // The total is checked before any point arithmetic, and subtracting from the cap avoids
    // overflow in the sum.
    if (m > kMaxMillerSteps - steps)
      return std::unexpected(IntegrationError::not_implemented(
          "a Miller function of more than " + std::to_string(kMaxMillerSteps) + " steps"));
    steps += m;
  }
  BasicMillerFunction<F> f;
  BasicCurvePoint<F> acc;
  auto append = [](std::vector<BasicMillerFactor<F>>& to, std::vector<BasicMillerFactor<F>>& from) {
    for (BasicMillerFactor<F>& m : from) to.push_back(std::move(m));
  };
  for (const BasicWeightedPoint<F>& w : divisor) {
    const bool negative = w.multiplicity < 0;
    const uint64_t m = negative ? uint64_t(0) - uint64_t(w.multiplicity) : uint64_t(w.multiplicity);
    for (uint64_t i = 0; i < m; ++i) {
      budget_poll();
      if (negative) {
        // acc − P, with the step from it back to acc read upside down.
        BasicCurvePoint<F> t = ec_add(e, acc, ec_neg(w.point));
        // This step has divisor (t) + (P) − (acc) − ∞. Dividing by it removes P and replaces acc
        // by t, which is why its numerator and denominator swap places.
        BasicMillerStep<F> s = miller_add_step(e, t, w.point);
        append(f.numerator, s.denominator);
        append(f.denominator, s.numerator);
        acc = std::move(t);
      } else {
        BasicMillerStep<F> s = miller_add_step(e, acc, w.point);
        append(f.numerator, s.numerator);
        append(f.denominator, s.denominator);
        acc = std::move(s.sum);
      }
      if (too_large(acc)) return std::unexpected(coordinates_too_large());
    }
  }
  // For (0, 1) with weight 3 on y² = x³ + 1 the steps give nothing, then (Y − 1)/X, then X;
  // cancelling leaves Y − 1.
  cancel_common_factors(f.numerator, f.denominator);
  // A leftover point means that no such function exists. That is returned as an empty value, not
  // as the error used for exceeded limits.
  if (acc) return std::optional<BasicMillerFunction<F>>{};
  return std::optional<BasicMillerFunction<F>>{std::move(f)};
}

// Removes matches one for one and keeps the order of the rest: A, A, B over A, C becomes A, B over
// C.
template <class F>
void cancel_common_factors(std::vector<BasicMillerFactor<F>>& numerator,
                           std::vector<BasicMillerFactor<F>>& denominator) {
  // Each numerator factor, in order, takes the first denominator factor equal
  // to it that no earlier one took; an index per factor keeps this linear in
  // the list lengths (Miller's lists grow with the multiplicities).
  auto less = [](const BasicMillerFactor<F>& a, const BasicMillerFactor<F>& b) {
    // Verticals sort before lines, so X − c never matches a line with slope c. Two verticals with
    // equal abscissae compare as equivalent, which the map needs to find them.
    if (a.intercept.has_value() != b.intercept.has_value()) return !a.intercept.has_value();
    if (a.slope != b.slope) return a.slope < b.slope;
    return a.intercept && *a.intercept < *b.intercept;
  };
  std::map<BasicMillerFactor<F>, std::deque<size_t>, decltype(less)> free_in_den(less);
  for (size_t i = 0; i < denominator.size(); ++i) free_in_den[denominator[i]].push_back(i);
  std::vector<bool> num_gone(numerator.size()), den_gone(denominator.size());
  for (size_t j = 0; j < numerator.size(); ++j) {
    budget_poll();
    auto it = free_in_den.find(numerator[j]);
    if (it == free_in_den.end() || it->second.empty()) continue;
    den_gone[it->second.front()] = true;
    it->second.pop_front();
    num_gone[j] = true;
  }
  // Compacts in place: out never passes i, so no kept factor is overwritten before it has been
  // moved.
  auto keep = [](std::vector<BasicMillerFactor<F>>& v, const std::vector<bool>& gone) {
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i)
      if (!gone[i]) v[out++] = std::move(v[i]);
    v.resize(out);
  };
  keep(numerator, num_gone);
  keep(denominator, den_gone);
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here; a further coordinate type needs its own line below.
#define QUORVANE_INSTANTIATE_CURVE(F)                                                                          \
  template BasicCurvePoint<F> ec_neg(const BasicCurvePoint<F>&);                                               \
  template BasicCurvePoint<F> ec_add(const EllipticCurve&, const BasicCurvePoint<F>&,                          \
                                     const std::type_identity_t<BasicCurvePoint<F>>&);                         \
  template std::expected<BasicCurvePoint<F>, IntegrationError> ec_mul(const EllipticCurve&, uint64_t,          \
                                                                      const BasicCurvePoint<F>&);               \
  template std::optional<uint32_t> ec_torsion_order(const EllipticCurve&, const BasicCurvePoint<F>&, size_t);   \
  template bool ec_on_curve(const EllipticCurve&, const BasicCurvePoint<F>&);                                  \
  template std::optional<BasicCurvePoint<F>> weighted_sum(const EllipticCurve&,                                 \
                                                          const std::vector<BasicWeightedPoint<F>>&);           \
  template BasicMillerStep<F> miller_add_step(const EllipticCurve&, const BasicCurvePoint<F>&,                  \
                                              const BasicCurvePoint<F>&);                                      \
  template BasicMillerStep<F> miller_tangent_step(const EllipticCurve&, const BasicCurvePoint<F>&);             \
  template std::expected<std::optional<BasicMillerFunction<F>>, IntegrationError> miller_function(              \
      const EllipticCurve&, const std::vector<BasicWeightedPoint<F>>&);                                        \
  template void cancel_common_factors(std::vector<BasicMillerFactor<F>>&, std::vector<BasicMillerFactor<F>>&);

QUORVANE_INSTANTIATE_CURVE(mpq_class)
QUORVANE_INSTANTIATE_CURVE(QuadraticNumber)
#undef QUORVANE_INSTANTIATE_CURVE

}  // namespace quorvane
