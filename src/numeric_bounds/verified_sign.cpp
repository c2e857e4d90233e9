/*
 * Decides whether an expression keeps a given sign on a box, trying simple proofs first and
 * answering Undecided when none succeeds. verified_sign tests one enclosure of the whole box, then
 * looks for failure at sample points, then runs a branch-and-bound search. On a single axis of
 * positive width it goes on to expand the function at both ends, turns a usable expansion into a
 * strip of proven sign, and searches again between the strips.
 */
#include "numeric_bounds/verified_sign.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "simplify/entry_points.hpp"
#include "validated/ball_elementary.hpp"

namespace quorvane {

namespace {

using Verdict = std::expected<ValidatedVerdict, ValidatedError>;

// mpfr_sgn returns 0 for NaN, so without the NaN test ge0 and le0 would accept an undefined bound
// as proof.
bool gt0(const Mpfr& v) { return !mpfr_nan_p(v.get()) && mpfr_sgn(v.get()) > 0; }
bool ge0(const Mpfr& v) { return !mpfr_nan_p(v.get()) && mpfr_sgn(v.get()) >= 0; }
bool lt0(const Mpfr& v) { return !mpfr_nan_p(v.get()) && mpfr_sgn(v.get()) < 0; }
bool le0(const Mpfr& v) { return !mpfr_nan_p(v.get()) && mpfr_sgn(v.get()) <= 0; }

// Whether the enclosure proves the predicate everywhere (True) or proves it fails (False).
std::optional<ValidatedVerdict> decide_by_enclosure(const ArbBall& b, SignPredicate pr) {
  // The lower end can prove a function is above zero, the upper end that it is below. For
  // Positive, [0.1, 2] gives True, [-3, 0] gives False and [-1, 2] leaves the question open.
  const Mpfr l = b.lower_bound(), u = b.upper_bound();
  switch (pr) {
    case SignPredicate::Positive:
      if (gt0(l)) return ValidatedVerdict::True;
      if (le0(u)) return ValidatedVerdict::False;
      break;
    case SignPredicate::Negative:
      if (lt0(u)) return ValidatedVerdict::True;
      if (ge0(l)) return ValidatedVerdict::False;
      break;
    case SignPredicate::NonNegative:
      if (ge0(l)) return ValidatedVerdict::True;
      if (lt0(u)) return ValidatedVerdict::False;
      break;
    case SignPredicate::NonPositive:
      if (le0(u)) return ValidatedVerdict::True;
      if (gt0(l)) return ValidatedVerdict::False;
      break;
  }
  return std::nullopt;
}

// The enclosure at a single point proves that the predicate fails there.
bool fails_at(const ArbBall& b, SignPredicate pr) {
  const Mpfr l = b.lower_bound(), u = b.upper_bound();
  switch (pr) {
    case SignPredicate::Positive: return le0(u);
    case SignPredicate::Negative: return ge0(l);
    case SignPredicate::NonNegative: return lt0(u);
    case SignPredicate::NonPositive: return gt0(l);
  }
  return false;
}

// The points are candidates for a counterexample, so repeats are harmless. Two axes give 1 centre,
// 4 points with one coordinate moved to an end, and 4 corners. Corners stop at three axes because
// their number doubles with each axis.
std::vector<std::vector<double>> sample_points(const std::vector<BoxAxis>& box) {
  std::vector<double> centre;
  for (const BoxAxis& a : box) centre.push_back((a.lo + a.hi) * 0.5);
  std::vector<std::vector<double>> pts{centre};
  for (size_t i = 0; i < box.size(); ++i) {
    for (double end : {box[i].lo, box[i].hi}) {
      auto p = centre;
      p[i] = end;
      pts.push_back(std::move(p));
    }
  }
  if (box.size() <= 3) {
    for (uint32_t m = 0; m < (1u << box.size()); ++m) {
      std::vector<double> p;
      for (size_t j = 0; j < box.size(); ++j) p.push_back((m >> j) & 1u ? box[j].hi : box[j].lo);
      pts.push_back(std::move(p));
    }
  }
  return pts;
}

// Dividing by j! turns a derivative value of order j into a Taylor coefficient: 6 at order 3
// becomes 1. A non-finite quotient is refused because it bounds nothing.
std::optional<ArbBall> point_enclosure(const ArbBall& value, uint64_t j, uint32_t prec) {
  auto d = ArbBall::checked_div(value, factorial_ball(uint32_t(j), prec));
  if (!d || !ball_is_finite(*d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<SignPredicate> sign_predicate_from_text(std::string_view text) {
  if (text == "positive") return SignPredicate::Positive;
  if (text == "negative") return SignPredicate::Negative;
  if (text == "nonnegative") return SignPredicate::NonNegative;
  if (text == "nonpositive") return SignPredicate::NonPositive;
  return std::nullopt;
}

// The list must start with the function itself, so that an entry's index is its order of
// differentiation. A failed call leaves the list unchanged.
bool push_derivative(ExprId var, ExprPool& pool, std::vector<ExprId>& derivs) {
  if (derivs.empty()) fatal("derivs is never empty");
  auto d = diff(derivs.back(), var, pool);
  if (!d) return false;
  derivs.push_back(simplify(d->value, pool).value);
  return true;
}

// Builds the Taylor data of g in the distance t from the chosen end: the order k of the first
// derivative not shown to vanish there, its coefficient, the sizes of the next three coefficients,
// and a remainder bound at order k + 4.
std::optional<EndpointExpansion> endpoint_expansion(ExprId g, ExprPool& pool, ExprId var, mpfr_srcptr lo,
                                                    mpfr_srcptr hi, int s, const BoundOptions& options) {
  const uint32_t p = options.prec;
  mpfr_srcptr a = s > 0 ? lo : hi;
  Mpfr w(p);
  mpfr_sub(w.get(), hi, lo, MPFR_RNDD);
  if (!mpfr_nan_p(w.get()) && mpfr_sgn(w.get()) <= 0) return std::nullopt;
  std::vector<ExprId> d{g};
  std::optional<uint64_t> lead_order;
  for (uint64_t k = 0; k <= 16; ++k) {
    budget_poll();
    if (k >= 1 && !push_derivative(var, pool, d)) return std::nullopt;
    // An order is passed over only when its derivative is exactly zero at the end, so k >= 1 means
    // g itself is zero there; verified_sign relies on this. For g = x^2 at 0, k becomes 2.
    if (!vanishes_exactly_at(d[k], pool, var, a)) {
      lead_order = k;
      break;
    }
    if (!enclosure_at_point_contains_zero(d[k], pool, var, a, options.order, p)) return std::nullopt;
  }
  if (!lead_order) return std::nullopt;
  const uint64_t k = *lead_order;
  while (d.size() < k + 5)
    if (!push_derivative(var, pool, d)) return std::nullopt;
  Mpfr lo_copy(mpfr_get_prec(lo)), hi_copy(mpfr_get_prec(hi));
  mpfr_set(lo_copy.get(), lo, MPFR_RNDN);
  mpfr_set(hi_copy.get(), hi, MPFR_RNDN);
  const std::vector<BoxInterval> whole{BoxInterval{var, std::move(lo_copy), std::move(hi_copy)}};
  std::optional<ArbBall> top;
  // Each order up to k + 4 must have a finite bound on the whole interval, not just at the end.
  // Only the last bound is kept, for the remainder.
  for (uint64_t i = 0; i <= k + 4; ++i) {
    auto e = bound_on_box_checked(d[i], pool, whole, options);
    if (!e || !ball_is_finite(e->ball)) return std::nullopt;
    if (i == k + 4) top = e->ball;
  }
  const ArbBall m = ArbBall::from_float(top->mag_upper().get(), p);
  const auto at = point_box(var, a);
  auto lead_value = tm_enclosure(d[k], pool, at, options.order, p);
  if (!lead_value) return std::nullopt;
  auto lead = point_enclosure(*lead_value, k, p);
  if (!lead) return std::nullopt;
  // At the upper end x = hi - t, so odd orders change sign. For g = 1 - x at hi = 1, k is 1 and
  // the coefficient -1 becomes 1, matching g = t.
  if (s < 0 && k % 2 == 1) *lead = ArbBall::neg(*lead);
  std::vector<ArbBall> next;
  for (uint64_t j = k + 1; j <= k + 3; ++j) {
    auto v = tm_enclosure(d[j], pool, at, options.order, p);
    if (!v) return std::nullopt;
    auto c = point_enclosure(ball_abs(*v), j, p);
    if (!c) return std::nullopt;
    next.push_back(std::move(*c));
  }
  auto rem = ArbBall::checked_div(m, factorial_ball(uint32_t(k + 4), p));
  if (!rem) return std::nullopt;
  return EndpointExpansion{k, std::move(*lead), {next[0], next[1], next[2]}, std::move(*rem), k + 4, std::move(w)};
}

Verdict verified_sign(ExprId expr, ExprPool& pool, const std::vector<BoxAxis>& box, SignPredicate pr,
                      const BoundOptions& options) {
  auto whole = bound_on_box(expr, pool, box, options);
  if (!whole) return std::unexpected(whole.error());
  if (auto v = decide_by_enclosure(whole->ball, pr)) return *v;

  const bool strict = pr == SignPredicate::Positive || pr == SignPredicate::Negative;
  for (const auto& pt : sample_points(box)) {
    std::vector<BoxAxis> degenerate;
    for (size_t j = 0; j < box.size(); ++j) degenerate.push_back({box[j].var, pt[j], pt[j]});
    auto e = bound_on_box(expr, pool, degenerate, options);
    if (!e) continue;
    if (fails_at(e->ball, pr)) return ValidatedVerdict::False;
    // Rounding keeps an exact zero from enclosing as 0 ± 0; the exact test settles it.
    if (strict && e->ball.contains_zero() &&
        exact_zero_at_point(expr, pool, to_box_intervals(degenerate, options.prec)))
      return ValidatedVerdict::False;
  }

  const bool lower_side = pr == SignPredicate::Positive || pr == SignPredicate::NonNegative;
  auto search = moore_skelboe_search(expr, pool, to_box_intervals(box, options.prec), options, !lower_side, true);
  if (!search) return std::unexpected(search.error());
  if (lower_side ? gt0(search->bound) : lt0(search->bound)) return ValidatedVerdict::True;

  if (box.size() != 1 || !(box[0].lo < box[0].hi)) return ValidatedVerdict::Undecided;
  // Negating turns an upper-side question into a lower-side one, so the rest only has to study
  // where g is positive.
  const ExprId g = lower_side ? expr : pool.mul({pool.integer_i32(-1), expr});
  const ExprId var = box[0].var;
  const Mpfr lo = exact_endpoint(box[0].lo, options.prec), hi = exact_endpoint(box[0].hi, options.prec);
  auto left = endpoint_expansion(g, pool, var, lo.get(), hi.get(), +1, options);
  auto right = endpoint_expansion(g, pool, var, lo.get(), hi.get(), -1, options);
  std::optional<Mpfr> dl, dr;
  for (auto* ex : {&left, &right}) {
    if (!*ex) continue;
    CollarSign c = sign_on_endpoint_collar(**ex, options.prec);
    if (c.sign == CollarSignKind::Negative) return ValidatedVerdict::False;
    if (c.sign == CollarSignKind::Positive) (ex == &left ? dl : dr) = std::move(c.width);
  }
  // With k >= 1, g is zero at an end that belongs to the box, which breaks a strict predicate
  // however positive g is inside.
  if (strict && ((left && left->k >= 1) || (right && right->k >= 1))) return ValidatedVerdict::False;
  // Without a strip the inner interval would be the whole one, which the search above has already
  // failed to settle.
  if (!dl && !dr) return ValidatedVerdict::Undecided;
  const mpfr_prec_t ip = lo.prec();
  Mpfr inner_lo(ip), inner_hi(ip);
  // Both inner ends are rounded outwards, so the inner interval may overlap the strips but leaves
  // no gap beside them.
  if (dl) mpfr_add(inner_lo.get(), lo.get(), dl->get(), MPFR_RNDD);
  else mpfr_set(inner_lo.get(), lo.get(), MPFR_RNDN);
  if (dr) mpfr_sub(inner_hi.get(), hi.get(), dr->get(), MPFR_RNDU);
  else mpfr_set(inner_hi.get(), hi.get(), MPFR_RNDN);
  if (mpfr_greaterequal_p(inner_lo.get(), inner_hi.get())) return ValidatedVerdict::True;
  auto inner = moore_skelboe_search(g, pool, {BoxInterval{var, inner_lo, inner_hi}}, options, false, true);
  if (inner && gt0(inner->bound)) return ValidatedVerdict::True;
  return ValidatedVerdict::Undecided;
}

}  // namespace quorvane
