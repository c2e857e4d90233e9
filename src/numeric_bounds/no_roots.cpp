/*
 * Decides whether an expression has no zero on a box by collecting proven signs. The range bound
 * over the whole box runs first, and only it can answer True. After it, fixed points (centre, face
 * centres and, for up to three axes, corners) are probed, and then the box is bisected
 * breadth-first. Both stages share one SignMemory, so a sign proven at a point can pair with the
 * opposite sign of a later sub-box.
 */
#include "numeric_bounds/no_roots.hpp"

#include <cmath>
#include <deque>

#include "budget/budget.hpp"

namespace quorvane {

namespace {

// The sign must hold strictly for the whole ball: [0, 2] decides nothing, since it still admits a
// zero. A NaN bound decides nothing either.
std::optional<PointSign> decided_sign(const ArbBall& b) {
  const Mpfr l = b.lower_bound(), u = b.upper_bound();
  if (!mpfr_nan_p(l.get()) && mpfr_sgn(l.get()) > 0) return PointSign::Positive;
  if (!mpfr_nan_p(u.get()) && mpfr_sgn(u.get()) < 0) return PointSign::Negative;
  return std::nullopt;
}

bool encloses_only_zero(const ArbBall& b) {
  const Mpfr l = b.lower_bound(), u = b.upper_bound();
  return mpfr_zero_p(l.get()) && mpfr_zero_p(u.get());
}

std::vector<BoxInterval> centre_of(const std::vector<BoxInterval>& box, uint32_t prec) {
  std::vector<BoxInterval> c;
  for (const BoxInterval& b : box) {
    Mpfr m = interval_midpoint(b.lo, b.hi, prec);
    c.push_back({b.var, m, m});
  }
  return c;
}

struct SignMemory {
  bool positive = false, negative = false;
  // True once both signs have been seen.
  bool record(PointSign s) {
    if (s == PointSign::Positive) positive = true;
    if (s == PointSign::Negative) negative = true;
    return positive && negative;
  }
};

}  // namespace

PointSign probe_sign(ExprId expr, ExprPool& pool, const std::vector<BoxInterval>& box, uint64_t order, uint32_t prec,
                     bool exact) {
  auto e = tm_enclosure(expr, pool, box, order, prec);
  if (!e) return PointSign::Unknown;
  if (auto s = decided_sign(*e)) return *s;
  if (encloses_only_zero(*e)) return PointSign::Zero;
  // Rounding can leave a true zero inside a tiny ball around 0, which proves nothing; exact
  // substitution can settle it, but only on a box that is a single point.
  if (exact && e->contains_zero() && exact_zero_at_point(expr, pool, box)) return PointSign::Zero;
  return PointSign::Unknown;
}

std::expected<ValidatedVerdict, ValidatedError> verified_no_roots(ExprId expr, ExprPool& pool,
                                                                  const std::vector<BoxAxis>& axes,
                                                                  const BoundOptions& options) {
  auto whole = bound_on_box(expr, pool, axes, options);
  if (!whole) return std::unexpected(whole.error());
  if (!whole->ball.contains_zero()) return ValidatedVerdict::True;
  const uint32_t p = options.prec;
  const std::vector<BoxInterval> box = to_box_intervals(axes, p);
  const double floor = std::ldexp(box_width(box, p), -60);
  SignMemory seen;

  const std::vector<BoxInterval> centre = centre_of(box, p);
  std::vector<std::vector<BoxInterval>> points{centre};
  for (size_t i = 0; i < box.size(); ++i) {
    for (const Mpfr* end : {&box[i].lo, &box[i].hi}) {
      auto pt = centre;
      pt[i].lo = *end;
      pt[i].hi = *end;
      points.push_back(std::move(pt));
    }
  }
  if (box.size() <= 3) {
    // Bit j of m picks the upper end of axis j: with three axes, m = 5 gives hi, lo, hi. The limit
    // of three axes keeps this to 8 corners.
    for (uint32_t m = 0; m < (1u << box.size()); ++m) {
      std::vector<BoxInterval> pt;
      for (size_t j = 0; j < box.size(); ++j) {
        const Mpfr& v = (m >> j) & 1u ? box[j].hi : box[j].lo;
        pt.push_back({box[j].var, v, v});
      }
      points.push_back(std::move(pt));
    }
  }
  for (const auto& pt : points) {
    budget_poll();
    const PointSign s = probe_sign(expr, pool, pt, options.order, p, true);
    if (s == PointSign::Zero || seen.record(s)) return ValidatedVerdict::False;
  }

  std::deque<std::vector<BoxInterval>> queue{box};
  // The count rises per box taken from the queue, not per bisection. An empty queue ends as
  // Undecided too.
  for (uint64_t used = 0;; ++used) {
    budget_poll();
    if (queue.empty() || used >= options.max_subdivisions) return ValidatedVerdict::Undecided;
    std::vector<BoxInterval> b = std::move(queue.front());
    queue.pop_front();
    if (auto e = tm_enclosure(expr, pool, b, options.order, p)) {
      if (auto s = decided_sign(*e)) {
        if (seen.record(*s)) return ValidatedVerdict::False;
        // A box of one proven sign holds no zero, so it isn't split; its sign stays in the memory.
        continue;
      }
      if (encloses_only_zero(*e)) return ValidatedVerdict::False;
    }
    // Reached also when the box's own enclosure failed, as the centre alone may still have a
    // provable sign.
    const PointSign s = probe_sign(expr, pool, centre_of(b, p), options.order, p, false);
    if (s == PointSign::Zero || seen.record(s)) return ValidatedVerdict::False;
    if (box_width(b, p) <= floor) continue;
    auto [lower, upper] = bisect_box(b, p);
    queue.push_back(std::move(lower));
    queue.push_back(std::move(upper));
  }
}

}  // namespace quorvane
