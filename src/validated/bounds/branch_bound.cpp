/*
 * Bounds the range of an expression over a box by two best-first branch-and-bound searches, one
 * for the minimum and one for the maximum, which is run as the minimum of -f. Each search encloses
 * the whole box, then keeps taking the pending box with the smallest lower bound and either drops
 * it, retires it at the width floor, or bisects it and encloses the halves. The pending boxes, the
 * best upper bound and the lowest retired bound together determine the result. The first box must
 * be pushed before run is called.
 */
#include "validated/bounds/branch_bound.hpp"

#include <fmt/format.h>

#include <bit>

#include "budget/budget.hpp"

namespace quorvane {

namespace {

// Each pending box carries its key, so the bound over all pending boxes is the smallest key.
struct WorkBox {
  Mpfr key;  // lower bound of the oriented function; -inf while unresolved
  std::vector<BoxInterval> box;
};

struct Oriented {
  Mpfr lower, upper;
};

// Bounds of f, or of -f when maximising (negation is exact).
Oriented orient(const ArbBall& b, bool maximise) {
  // When maximising, the ends swap roles: f in [2, 5] becomes -f in [-5, -2], so lower is -5 and
  // upper is -2.
  Mpfr lo = b.lower_bound(), hi = b.upper_bound();
  if (!maximise) return {std::move(lo), std::move(hi)};
  mpfr_neg(lo.get(), lo.get(), MPFR_RNDN);
  mpfr_neg(hi.get(), hi.get(), MPFR_RNDN);
  return {std::move(hi), std::move(lo)};
}

Mpfr minus_infinity(uint32_t p) {
  Mpfr v(p);
  mpfr_set_inf(v.get(), -1);
  return v;
}

// Minimises the oriented function. Each region of the starting box is pending in work_, retired
// into floor_lower_, or dropped because its lower bound exceeds best_upper_; a box put aside in
// any other way would make the final bound wrong.
class Search {
 public:
  Search(ExprId expr, ExprPool& pool, const BoundOptions& o, bool maximise, double floor)
      : expr_(expr), pool_(pool), o_(o), maximise_(maximise), floor_(floor), tol_(o.prec) {
    mpfr_set_d(tol_.get(), o.tol, MPFR_RNDN);
  }

  // Encloses a box and files it: its upper bound may improve best_upper.
  std::expected<void, ValidatedError> push(std::vector<BoxInterval> box) {
    auto e = tm_enclosure_on_box(expr_, pool_, box, o_.order, floor_, o_.prec, o_.plain);
    if (!e) return std::unexpected(e.error());
    if (!*e) {
      // A key of -inf makes this box the next to be picked and keeps it from being dropped, so it
      // is split until its parts can be enclosed.
      work_.push_back({minus_infinity(o_.prec), std::move(box)});
      return {};
    }
    Oriented b = orient(**e, maximise_);
    // The minimum over the whole box is at most the upper bound on any part of it, so the smallest
    // one seen is kept.
    if (!best_upper_ || !mpfr_lessequal_p(best_upper_->get(), b.upper.get())) best_upper_ = std::move(b.upper);
    work_.push_back({std::move(b.lower), std::move(box)});
    return {};
  }

  std::expected<SearchBound, ValidatedError> run(bool sign_stop) {
    bool budget_stop = false;
    while (!work_.empty()) {
      budget_poll();
      // A linear scan finds the smallest key; the last box then fills the gap, so work_ has no
      // lasting order.
      size_t pick = 0;
      for (size_t j = 1; j < work_.size(); ++j)
        if (!mpfr_lessequal_p(work_[pick].key.get(), work_[j].key.get())) pick = j;
      WorkBox item = std::move(work_[pick]);
      work_[pick] = std::move(work_.back());
      work_.pop_back();
      const Mpfr& x = item.key;
      // r bounds the function over everything not yet dropped: x covers the pending boxes and
      // floor_lower_ the retired ones.
      const Mpfr& r = floor_lower_ && mpfr_less_p(floor_lower_->get(), x.get()) ? *floor_lower_ : x;
      if (sign_stop && !mpfr_nan_p(r.get()) && mpfr_sgn(r.get()) > 0) {
        // Each early stop puts the box back so that finish still counts its key. Both x and r may
        // refer to item, so neither may be used after the move.
        work_.push_back(std::move(item));
        break;
      }
      // The minimum cannot lie in a box whose lower bound is above best_upper_.
      if (best_upper_ && mpfr_greater_p(x.get(), best_upper_->get())) continue;
      if (!sign_stop && best_upper_) {
        Mpfr d(o_.prec);
        // The true minimum lies between r and best_upper_, so their gap measures the uncertainty
        // left. While r is -inf the gap is infinite and the search goes on.
        mpfr_sub(d.get(), best_upper_->get(), r.get(), MPFR_RNDN);
        if (mpfr_lessequal_p(d.get(), tol_.get())) {
          work_.push_back(std::move(item));
          break;
        }
      }
      if (!sign_stop && std::has_single_bit(splits_ + 1) && unresolved(item.box)) {
        work_.push_back(std::move(item));
        budget_stop = true;
        break;
      }
      // A budget of 0 still gives the enclosure of the starting box, marked exhausted unless an
      // earlier test ends the search.
      if (splits_ >= o_.max_subdivisions) {
        work_.push_back(std::move(item));
        budget_stop = true;
        break;
      }
      // A box this narrow is not split again; its key lives on in floor_lower_. The key is not
      // -inf, since push returns an error for a box of this width that has no enclosure.
      if (box_width(item.box, o_.prec) <= floor_) {
        if (!floor_lower_ || mpfr_less_p(x.get(), floor_lower_->get())) floor_lower_ = x;
        continue;
      }
      auto [lower, upper] = bisect_box(item.box, o_.prec);
      ++splits_;
      if (auto ok = push(std::move(lower)); !ok) return std::unexpected(ok.error());
      if (auto ok = push(std::move(upper)); !ok) return std::unexpected(ok.error());
    }
    return finish(budget_stop);
  }

 private:
  // Whether the function at the box's midpoint is enclosed wider than the
  // tolerance (or not at all): a value past the working precision's
  // resolution, or a function of an argument beyond it (sin of a number of
  // 2^60 bits). No sub-box there can be enclosed tighter, so splitting would
  // run to the end of the subdivision budget; the search stops with what it
  // has, marked exhausted. Asked at splits 0, 1, 3, 7, ...: a few point
  // evaluations in all.
  bool unresolved(const std::vector<BoxInterval>& box) const {
    std::vector<BoxInterval> point;
    for (const BoxInterval& b : box) {
      // Equal ends make a box of zero width, so the enclosure shows only the error of evaluating
      // at that point.
      const Mpfr m = interval_midpoint(b.lo, b.hi, o_.prec);
      point.push_back({b.var, m, m});
    }
    auto e = tm_enclosure(expr_, pool_, point, o_.order, o_.prec);
    // A singular midpoint is the splitting's to isolate; an overflow there is not.
    if (!e) return std::holds_alternative<ValidatedError::NotFinite>(e.error().kind);
    // With a tolerance of 0, any nonzero diameter counts as unresolved.
    return !ball_is_finite(*e) || mpfr_greater_p(e->diameter_upper().get(), tol_.get());
  }

  // Takes the smallest of the retired and pending keys as the bound. If an unresolved box is still
  // pending, that is -inf and the result is an error, not a bound.
  std::expected<SearchBound, ValidatedError> finish(bool budget_stop) {
    std::optional<Mpfr> lower = floor_lower_;
    for (const WorkBox& w : work_)
      if (!lower || mpfr_less_p(w.key.get(), lower->get())) lower = w.key;
    if (!lower) {
      if (!best_upper_) return std::unexpected(no_enclosure_error());
      lower = best_upper_;
    }
    if (best_upper_ && mpfr_greater_p(lower->get(), best_upper_->get())) lower = best_upper_;
    if (!mpfr_number_p(lower->get())) return std::unexpected(ValidatedError::not_finite("range enclosure"));
    // Running out of boxes also counts as exhausted if some were retired at the floor, because
    // their bounds were never brought within the tolerance.
    const bool exhausted = budget_stop || (work_.empty() && floor_lower_.has_value());
    // Undoes the orientation, turning a lower bound of -f into an upper bound of f.
    if (maximise_) mpfr_neg(lower->get(), lower->get(), MPFR_RNDN);
    return SearchBound{std::move(*lower), splits_, exhausted};
  }

  ExprId expr_;
  ExprPool& pool_;
  // Held by reference, so the options must outlive the search.
  const BoundOptions& o_;
  bool maximise_;
  double floor_;
  Mpfr tol_;
  std::vector<WorkBox> work_;
  std::optional<Mpfr> best_upper_;
  std::optional<Mpfr> floor_lower_;
  uint64_t splits_ = 0;
};

}  // namespace

std::expected<SearchBound, ValidatedError> moore_skelboe_search(ExprId expr, ExprPool& pool,
                                                                const std::vector<BoxInterval>& box,
                                                                const BoundOptions& options, bool maximise,
                                                                bool sign_stop) {
  // The floor is 2^-60 of the starting width, so an axis of width 1 can be halved about 60 times.
  // An empty box has width 0 and floor 0, so it is retired before bisect_box could read a first
  // axis.
  const double floor = box.empty() ? 0.0 : std::ldexp(box_width(box, options.prec), -60);
  Search s(expr, pool, options, maximise, floor);
  if (auto ok = s.push(box); !ok) return std::unexpected(ok.error());
  return s.run(sign_stop);
}

std::expected<Enclosure, ValidatedError> bound_on_box_checked(ExprId expr, ExprPool& pool,
                                                              const std::vector<BoxInterval>& box,
                                                              const BoundOptions& options) {
  if (box.empty()) return std::unexpected(ValidatedError::invalid("the box must constrain at least one variable"));
  if (options.order < 1 || options.order > kMaxTaylorOrder)
    return std::unexpected(ValidatedError::invalid(fmt::format("Taylor order must be in 1..={}", kMaxTaylorOrder)));
  if (auto ok = check_options(options); !ok) return std::unexpected(ok.error());
  // Each search has its own subdivision budget, so the reported total can reach twice
  // max_subdivisions: 4096 with the default 2048.
  auto lo = moore_skelboe_search(expr, pool, box, options, false, false);
  if (!lo) return std::unexpected(lo.error());
  auto hi = moore_skelboe_search(expr, pool, box, options, true, false);
  if (!hi) return std::unexpected(hi.error());
  ArbBall ball = ArbBall::from_endpoints(lo->bound.get(), hi->bound.get(), options.prec);
  if (!ball_is_finite(ball)) return std::unexpected(ValidatedError::not_finite("range enclosure"));
  return Enclosure{std::move(ball), lo->subdivisions + hi->subdivisions, lo->exhausted || hi->exhausted};
}

std::expected<Enclosure, ValidatedError> bound_on_box(ExprId expr, ExprPool& pool, const std::vector<BoxAxis>& box,
                                                      const BoundOptions& options) {
  return bound_on_box_checked(expr, pool, to_box_intervals(box, options.prec), options);
}

}  // namespace quorvane
