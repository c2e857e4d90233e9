/*
 * Supplies the steps a bound search repeats on boxes: vetting the options, turning binary64 axes
 * into exact intervals, enclosing an expression over a box, and cutting a box in two. The search
 * gets from tm_enclosure_on_box either a ball, an empty result that asks for a split, or an error
 * that ends it, and bisect_box then makes the halves. Widths are rounded upward throughout, so a
 * box is never taken for narrower than it is. No state is kept between calls.
 */
#include "validated/bounds/box.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/depth_guard.hpp"

namespace quorvane {

// The Taylor order is not tested here; bound_on_box_checked does that itself.
std::expected<void, ValidatedError> check_options(const BoundOptions& o) {
  if (o.prec < 1 || o.prec > kMaxFloatPrec)
    return std::unexpected(ValidatedError::invalid(fmt::format("precision must be in 1..={} bits", kMaxFloatPrec)));
  // NaN needs its own test because o.tol < 0 is false for it.
  if (std::isnan(o.tol) || o.tol < 0 || std::isinf(o.tol))
    return std::unexpected(ValidatedError::invalid("tolerance must be a finite number >= 0"));
  if (o.max_subdivisions > kMaxSubdivisions)
    return std::unexpected(ValidatedError::invalid(fmt::format("max_subdivisions must be at most {}", kMaxSubdivisions)));
  return {};
}

Mpfr exact_endpoint(double v, uint32_t prec) {
  Mpfr out(std::max<mpfr_prec_t>(prec, 53));
  mpfr_set_d(out.get(), v, MPFR_RNDN);
  return out;
}

std::vector<BoxInterval> to_box_intervals(const std::vector<BoxAxis>& axes, uint32_t prec) {
  std::vector<BoxInterval> box;
  box.reserve(axes.size());
  for (const BoxAxis& a : axes) box.push_back({a.var, exact_endpoint(a.lo, prec), exact_endpoint(a.hi, prec)});
  return box;
}

namespace {

Mpfr axis_width(const BoxInterval& b, uint32_t prec) {
  Mpfr w(prec);
  mpfr_sub(w.get(), b.hi.get(), b.lo.get(), MPFR_RNDU);
  return w;
}

}  // namespace

double box_width(const std::vector<BoxInterval>& box, uint32_t prec) {
  double widest = 0;
  for (const BoxInterval& b : box) {
    const double w = mpfr_get_d(axis_width(b, prec).get(), MPFR_RNDU);
    if (w > widest) widest = w;
  }
  return widest;
}

std::expected<ArbBall, ValidatedError> tm_enclosure(ExprId expr, ExprPool& pool, const std::vector<BoxInterval>& box,
                                                    uint64_t order, uint32_t prec) {
  // Depth comes first, so an expression nested too deeply is refused before the model is built.
  if (!check_depth(pool.entry(expr).depth))
    return std::unexpected(ValidatedError::invalid(fmt::format("expression is deeper than {} levels", kDepthLimit)));
  auto ctx = check_box(pool, box, order, prec);
  if (!ctx) return std::unexpected(ctx.error());
  auto model = taylor_model_of(*ctx, expr);
  if (!model) return std::unexpected(model.error());
  ArbBall e = model->enclosure();
  if (!ball_is_finite(e)) return std::unexpected(ValidatedError::not_finite("range enclosure"));
  return e;
}

namespace {

// Both balls hold every value, so their intersection does too.
ArbBall intersect(const ArbBall& a, const ArbBall& b, uint32_t prec) {
  // For a = [0, 2] and b = [1, 3] this picks lo = 1 and hi = 2. Ends that cross give back a, which
  // is the Taylor-model ball at the call below.
  const Mpfr alo = a.lower_bound(), ahi = a.upper_bound(), blo = b.lower_bound(), bhi = b.upper_bound();
  mpfr_srcptr lo = mpfr_greater_p(blo.get(), alo.get()) ? blo.get() : alo.get();
  mpfr_srcptr hi = mpfr_less_p(bhi.get(), ahi.get()) ? bhi.get() : ahi.get();
  if (!mpfr_lessequal_p(lo, hi)) return a;
  return ArbBall::from_endpoints(lo, hi, prec);
}

}  // namespace

std::expected<std::optional<ArbBall>, ValidatedError> tm_enclosure_on_box(ExprId expr, ExprPool& pool,
                                                                          const std::vector<BoxInterval>& box,
                                                                          uint64_t order, double width_floor,
                                                                          uint32_t prec, PlainEnclosureFn plain) {
  auto e = tm_enclosure(expr, pool, box, order, prec);
  if (e) {
    // The plain ball can only tighten a result: when it is missing or not finite, the Taylor-model
    // ball stands alone.
    if (plain)
      if (auto p = plain(expr, pool, box, prec); p && ball_is_finite(*p)) return std::optional<ArbBall>(intersect(*e, *p, prec));
    return std::optional<ArbBall>(std::move(*e));
  }
  // Splitting can cure only a domain violation or an overflow, so other errors are returned at any
  // width.
  if (!e.error().is_domain_or_not_finite()) return std::unexpected(e.error());
  if (box_width(box, prec) <= width_floor) return std::unexpected(e.error());
  return std::optional<ArbBall>();
}

Mpfr interval_midpoint(const Mpfr& lo, const Mpfr& hi, uint32_t prec) {
  Mpfr m(std::max<mpfr_prec_t>({mpfr_prec_t(prec), lo.prec(), hi.prec()}));
  // Both ends fit in m's precision, so the rounded sum stays between 2·lo and 2·hi, and halving
  // then lands inside [lo, hi].
  mpfr_add(m.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  return m;
}

std::pair<std::vector<BoxInterval>, std::vector<BoxInterval>> bisect_box(const std::vector<BoxInterval>& box,
                                                                         uint32_t prec) {
  size_t cut = 0;
  // Needs at least one axis.
  Mpfr best = axis_width(box[0], prec);
  for (size_t i = 1; i < box.size(); ++i) {
    Mpfr w = axis_width(box[i], prec);
    // The strict comparison keeps the first of equal widths: 1, 3, 3 cuts axis 1.
    if (mpfr_greater_p(w.get(), best.get())) {
      best = std::move(w);
      cut = i;
    }
  }
  const Mpfr m = interval_midpoint(box[cut].lo, box[cut].hi, prec);
  std::vector<BoxInterval> lower = box, upper = box;
  lower[cut].hi = m;
  upper[cut].lo = m;
  return {std::move(lower), std::move(upper)};
}

ValidatedError no_enclosure_error() { return ValidatedError::invalid("no enclosure was produced"); }

}  // namespace quorvane
