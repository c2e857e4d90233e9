#include "definite/placement/jump_placement.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "definite/ends/bound_values.hpp"
#include "definite/placement/jumps.hpp"
#include "definite/placement/numeric_scans.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "simplify/sign_decision.hpp"
#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// Jumps of an antiderivative corrected before giving up.
constexpr size_t kMaxJumps = 8;

// F with every real log(u) read as log|u|: on an interval where no u
// vanishes it differs from F by a constant, and it stays real where u < 0.
ExprId abs_logs(ExprId e, ExprPool& pool, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  if (depth > 512) return e;
  ExprId out = with_children_mapped(e, pool, [&](ExprId c, size_t) { return abs_logs(c, pool, memo, depth + 1); });
  if (const auto* fn = std::get_if<node::Func>(&pool.node(out));
      fn && fn->name == "log" && fn->args.size() == 1 && is_free_of(fn->args[0], pool.imaginary_unit(), pool)) {
    const ExprId arg = fn->args[0];
    const auto* inner = std::get_if<node::Func>(&pool.node(arg));
    if (!inner || inner->name != "abs") out = pool.func("log", {pool.func("abs", {arg})});
  }
  memo.emplace(e, out);
  return out;
}

// The antiderivative with logarithms of absolute values is accepted only when
// its central differences reproduce the integrand at interior points.
bool derivative_agrees(ExprId big_f, ExprId f, ExprId x, double lo, double hi, ExprPool& pool) {
  int checked = 0;
  for (double frac : {0.13, 0.37, 0.5, 0.71, 0.93}) {
    const double t = lo + frac * (hi - lo), h = 1e-6 * std::max(1.0, std::fabs(t));
    F64Bindings at = constant_bindings(pool);
    auto eval_at = [&](ExprId e, double v) {
      at[x] = v;
      return try_eval_f64(e, at, pool);
    };
    auto fv = eval_at(f, t), up = eval_at(big_f, t + h), down = eval_at(big_f, t - h);
    if (!fv || !up || !down) continue;
    if (std::fabs((*up - *down) / (2 * h) - *fv) > 1e-5 * (1 + std::fabs(*fv))) return false;
    ++checked;
  }
  return checked >= 3;
}

std::string instance_text(const SubsMap& at, const std::vector<ExprId>& params, const ExprPool& pool) {
  std::string out;
  for (ExprId p : params) out += (out.empty() ? "" : ", ") + message_text(pool, p) + " = " + message_text(pool, at.at(p));
  return out;
}

std::string points_text(const std::vector<ExprId>& points, const ExprPool& pool) {
  if (points.empty()) return "nowhere";
  std::string out;
  for (ExprId c : points) out += (out.empty() ? "" : ", ") + message_text(pool, c);
  return out;
}

// What one instance's scans found: the exact points strictly inside where F
// jumps with the instance's increments there, and the bounds at which F is
// singular, each ordered by id.
struct InstanceJumps {
  std::vector<ExprId> inside, bounds;
  std::vector<ExprId> sizes;  // beside inside
};

class Placer {
 public:
  Placer(ExprId f, ExprId x, ExprId a, ExprId b, double lo, double hi, const std::vector<SideCondition>& conditions,
         ExprPool& pool)
      : f_(f), x_(x), a_(a), b_(b), lo_(lo), hi_(hi), conditions_(conditions), pool_(pool) {}

  std::expected<JumpPlacement, std::string> run(ExprId big_f) {
    JumpPlacement out{big_f, {}, {}, {}};
    const std::vector<ExprId> params = parameters_of({f_, big_f}, x_, pool_);
    instances_ = params.empty() ? std::vector<SubsMap>{SubsMap{}} : parameter_instances(params, pool_);
    const bool too_many = instances_.empty();
    std::erase_if(instances_, [&](const SubsMap& at) {
      return !std::ranges::all_of(conditions_, [&](const SideCondition& c) { return condition_holds_at(c, at, pool_) == true; });
    });
    if (too_many)
      return std::unexpected(fmt::format(
          "the antiderivative {} has more than {} parameters, too many to scan it for jumps across [{}, {}] on "
          "instances, so F(b) - F(a) is not returned",
          message_text(pool_, big_f), kMaxSampledParameters, message_text(pool_, a_), message_text(pool_, b_)));
    // Jumps that move with the parameters show only between two instances.
    if (instances_.size() < (params.empty() ? 1U : 2U))
      return std::unexpected(fmt::format(
          "too few sampled values of the parameters meet the conditions under which the antiderivative {} holds, so "
          "it was not scanned for jumps across [{}, {}] and F(b) - F(a) is not returned",
          message_text(pool_, big_f), message_text(pool_, a_), message_text(pool_, b_)));
    if (auto e = mend_undefined_stretches(out)) return std::unexpected(*e);
    // Every instance is scanned before a failure is reported: jumps that move
    // with the parameters are the reason to give when one instance sees them.
    std::vector<InstanceJumps> seen;
    std::vector<SubsMap> seen_at;
    std::optional<std::string> failure;
    for (const SubsMap& at : instances_) {
      budget_poll();
      auto found = scan(out.big_f, at);
      if (!found) {
        failure = failure.value_or(found.error());
        continue;
      }
      seen.push_back(std::move(*found));
      seen_at.push_back(at);
    }
    for (size_t i = 1; i < seen.size(); ++i)
      if (seen[i].inside != seen[0].inside || seen[i].bounds != seen[0].bounds)
        return std::unexpected(fmt::format(
            "the antiderivative {} jumps at points that move with the parameters: over [{}, {}] at {} = {} when {}, "
            "but at {} = {} when {}; the jumps could not be placed for every admissible value, so F(b) - F(a) is "
            "not returned",
            message_text(pool_, out.big_f), message_text(pool_, a_), message_text(pool_, b_), message_text(pool_, x_),
            points_text(seen[0].inside, pool_) + bounds_suffix(seen[0]), instance_text(seen_at[0], params, pool_),
            message_text(pool_, x_), points_text(seen[i].inside, pool_) + bounds_suffix(seen[i]),
            instance_text(seen_at[i], params, pool_)));
    if (failure) return std::unexpected(*failure);
    out.bound_jumps = seen[0].bounds;
    if (params.empty()) {
      out.jumps = seen[0].sizes;
      return out;
    }
    // One increment for every instance, from the one-sided limits of F itself.
    for (ExprId c : seen[0].inside) {
      const auto size = jump_at(out.big_f, x_, c, instances_, pool_);
      if (!size)
        return std::unexpected(fmt::format(
            "the antiderivative {} jumps at {} = {} inside [{}, {}], but its increment there was not established as "
            "one expression in the parameters, so F(b) - F(a) is not returned",
            message_text(pool_, out.big_f), message_text(pool_, x_), message_text(pool_, c), message_text(pool_, a_),
            message_text(pool_, b_)));
      out.jumps.push_back(*size);
    }
    return out;
  }

 private:
  ExprId f_, x_, a_, b_;
  double lo_, hi_;
  const std::vector<SideCondition>& conditions_;
  ExprPool& pool_;
  std::vector<SubsMap> instances_;

  ExprId minus(ExprId u, ExprId v) { return pool_.add({u, pool_.mul({pool_.integer_i64(-1), v})}); }

  std::string bounds_suffix(const InstanceJumps& j) const {
    return j.bounds.empty() ? "" : " (singular at the bound " + points_text(j.bounds, pool_) + ")";
  }

  // A stretch where F has no real value on some instance: F with log|u| in
  // place of log u, when that is real and differentiates to f on every one.
  std::optional<std::string> mend_undefined_stretches(JumpPlacement& out) {
    for (const SubsMap& at : instances_) {
      auto why = find_undefined_stretch(subs(out.big_f, at, pool_), subs(f_, at, pool_), x_, pool_, lo_, hi_);
      if (!why) continue;
      absl::flat_hash_map<ExprId, ExprId> memo;
      const ExprId real_f = abs_logs(out.big_f, pool_, memo);
      if (real_f == out.big_f) return why;
      for (const SubsMap& other : instances_) {
        const ExprId fi = subs(f_, other, pool_), ri = subs(real_f, other, pool_);
        if (find_undefined_stretch(ri, fi, x_, pool_, lo_, hi_) || !derivative_agrees(ri, fi, x_, lo_, hi_, pool_))
          return why;
      }
      out.steps.push_back(RewriteStep{"logarithm_of_absolute_value", out.big_f, real_f, {}});
      out.big_f = real_f;
      return std::nullopt;
    }
    return std::nullopt;
  }

  // Jumps of F inside the interval (atan(tan(x/2)) and the like) on one
  // instance: the poles of F's trigonometric parts first; a jump the numeric
  // scan still finds once those are stepped out is placed at an exact point
  // near it.
  std::expected<InstanceJumps, std::string> scan(ExprId big_f, const SubsMap& at) {
    const ExprId fi = subs(f_, at, pool_), big_fi = subs(big_f, at, pool_);
    std::vector<std::pair<ExprId, ExprId>> found;  // point, increment
    InstanceJumps out;
    ExprId scanned = big_fi;
    double scan_lo = lo_, scan_hi = hi_;  // shrunk away from a bound where F is singular
    // A point on a bound (decided exactly: a pole 10^-20 inside is no pole on
    // it) makes F's value there a one-sided limit; one inside is a jump.
    auto take = [&](ExprId c, const std::string& why) -> std::optional<std::string> {
      const std::optional<int> above = decided_sign(minus(c, a_), pool_), below = decided_sign(minus(b_, c), pool_);
      if (!above || !below || *above < 0 || *below < 0) return why;
      if (*above == 0 || *below == 0) {
        const bool at_lo = *above == 0;
        const ExprId bound = at_lo ? a_ : b_;
        if (std::ranges::find(out.bounds, bound) == out.bounds.end()) out.bounds.push_back(bound);
        (at_lo ? scan_lo : scan_hi) += (at_lo ? 1e-7 : -1e-7) * (hi_ - lo_);
        return std::nullopt;
      }
      if (std::ranges::find(found, c, &std::pair<ExprId, ExprId>::first) != found.end()) return why;
      const auto size = found.size() < kMaxJumps ? jump_at(big_fi, x_, c, {SubsMap{}}, pool_) : std::nullopt;
      if (!size) return why;
      found.emplace_back(c, *size);
      const ExprId step = pool_.func("heaviside", {pool_.add({x_, pool_.mul({pool_.integer_i64(-1), c})})});
      scanned = pool_.add({scanned, pool_.mul({pool_.integer_i64(-1), *size, step})});
      return std::nullopt;
    };
    const std::optional<std::vector<ExprId>> poles = trig_pole_points(big_fi, x_, a_, b_, lo_, hi_, pool_);
    if (!poles)
      return std::unexpected(fmt::format(
          "the poles of the trigonometric parts of the antiderivative {} were not all placed against the bounds [{}, "
          "{}], so F(b) - F(a) is not returned",
          message_text(pool_, big_f), message_text(pool_, a_), message_text(pool_, b_)));
    for (ExprId c : *poles)
      if (auto e = take(c, fmt::format("the antiderivative {} is singular at {} = {} inside [{}, {}], where its jump "
                                       "could not be established",
                                       message_text(pool_, big_f), message_text(pool_, x_), message_text(pool_, c),
                                       message_text(pool_, a_), message_text(pool_, b_))))
        return std::unexpected(*e);
    for (size_t k = 0; k <= kMaxJumps; ++k) {
      auto j = find_jump(scanned, fi, x_, pool_, scan_lo, scan_hi);
      if (!j) break;
      const auto c = exact_point_near(j->at, pool_);
      if (!c || k == kMaxJumps) return std::unexpected(j->text);
      if (auto e = take(*c, j->text)) return std::unexpected(*e);
    }
    std::ranges::sort(found);
    for (const auto& [c, size] : found) {
      out.inside.push_back(c);
      out.sizes.push_back(size);
    }
    std::ranges::sort(out.bounds);
    return out;
  }
};

}  // namespace

std::expected<JumpPlacement, std::string> place_jumps(ExprId big_f, ExprId f, ExprId x, ExprId a, ExprId b,
                                                      double lo, double hi, const std::vector<SideCondition>& conditions,
                                                      ExprPool& pool) {
  return Placer(f, x, a, b, lo, hi, conditions, pool).run(big_f);
}

}  // namespace quorvane
