/*
 * Samples an expression in doubles at shrinking offsets from a finite point and returns false when
 * the samples contradict a claimed limit. Polynomials, expressions with a second symbol and
 * non-finite points are accepted unprobed. For the rest, a cheap divergence test on two offsets
 * decides whether the costlier one-sided estimates are built. Those estimates are then compared
 * with each other and with the claim. Missing or unstable samples count as no evidence, so doubt
 * ends in true.
 */
#include "calculus/limit_check.hpp"

#include <algorithm>
#include <cmath>

#include <absl/container/flat_hash_map.h>

#include "eval/evaluate.hpp"
#include "eval/float_eval.hpp"

namespace quorvane {

namespace {

// Must stay in descending order: one_sided takes the last kept samples as the closest to the
// point.
constexpr double kOffsets[] = {0.1, 0.01, 0.001, 0.0001};

// The two shape tests below judge each node once (memo by id): a shared
// subexpression may stand for exponentially many in the tree.
using Judged = absl::flat_hash_map<ExprId, bool>;

// The memo is keyed by id alone, so one map may serve one test and one x; limit_numeric_check
// keeps two.
template <class Judge>
bool judged_once(Judged& memo, ExprId id, Judge judge) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  const bool r = judge();
  // Inserted after judge() returns, because the recursion adds entries to the same map and could
  // invalidate an iterator held across it.
  memo.emplace(id, r);
  return r;
}

bool is_numeric_polynomial_in(const ExprPool& pool, ExprId id, ExprId x, Judged& memo) {
  if (id == x) return true;
  return judged_once(memo, id, [&] {
    auto each = [&](const std::vector<ExprId>& cs) {
      return std::ranges::all_of(cs, [&](ExprId c) { return is_numeric_polynomial_in(pool, c, x, memo); });
    };
    const ExprData& d = pool.node(id);
    switch (kind_of(d)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return true;
      case NodeKind::Add: return each(std::get<node::Add>(d).children);
      case NodeKind::Mul: return each(std::get<node::Mul>(d).children);
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        // The exponent must be a literal non-negative integer, so x^(1/2) and x^(-1) are left to
        // the probes.
        auto* e = std::get_if<node::Integer>(&pool.node(p.exp));
        return e && sgn(e->value.inner) >= 0 && is_numeric_polynomial_in(pool, p.base, x, memo);
      }
      default: return false;
    }
  });
}

bool has_other_symbol(const ExprPool& pool, ExprId id, ExprId x, Judged& memo) {
  if (id == x) return false;
  return judged_once(memo, id, [&] {
    auto any = [&](const std::vector<ExprId>& cs) {
      return std::ranges::any_of(cs, [&](ExprId c) { return has_other_symbol(pool, c, x, memo); });
    };
    const ExprData& d = pool.node(id);
    if (std::holds_alternative<node::Symbol>(d)) return true;
    if (auto* a = std::get_if<node::Add>(&d)) return any(a->children);
    if (auto* m = std::get_if<node::Mul>(&d)) return any(m->children);
    if (auto* f = std::get_if<node::Func>(&d)) return any(f->args);
    if (auto* p = std::get_if<node::Pow>(&d))
      return has_other_symbol(pool, p->base, x, memo) || has_other_symbol(pool, p->exp, x, memo);
    return false;
  });
}

bool finite(std::optional<double> v) { return v && std::isfinite(*v); }

struct Probe {
  ExprId f, x;
  const ExprPool& pool;
  std::optional<double> at(double t) const {
    F64Bindings b;
    b.emplace(x, t);
    return try_eval_f64(f, b, pool);
  }
};

struct Estimate {
  double value, spread;
};

std::optional<Estimate> one_sided(const Probe& p, double at, double s) {
  std::vector<double> kept;
  for (double h : kOffsets)
    if (auto v = p.at(at + s * h); finite(v)) kept.push_back(*v);
  // One of the four samples may fail; with two lost there is no estimate.
  if (kept.size() < 3) return std::nullopt;
  const double vn = kept.back(), vp = kept[kept.size() - 2];
  // The two closest samples must agree to about 1%. For 1/x at 0 they are 1000 and 10000, and 9000
  // exceeds 100.01, so a pole gives no estimate.
  if (std::fabs(vn - vp) > (std::fabs(vn) + 1) * 0.01) return std::nullopt;
  return Estimate{vn, std::fabs(vn - vp)};
}

// Moving from offset 0.01 to 0.0001 should bring f closer to the claim; keeping over 75% of the
// distance is suspicious. For sin(x)/x at 0 with claim 2, both distances are about 1, so this
// holds; with claim 1 the distance collapses.
bool diverges(const Probe& p, double at, double s, std::optional<double> lf) {
  if (!finite(lf)) return false;
  const auto a = p.at(at + 0.01 * s), b = p.at(at + 0.0001 * s);
  if (!finite(a) || !finite(b)) return false;
  return std::fabs(*b - *lf) > 0.75 * std::fabs(*a - *lf);
}

}  // namespace

bool limit_numeric_check(ExprId f, ExprId x, ExprId point, LimitDirection dir, ExprId value, ExprPool& pool) {
  Judged polynomial, other_symbol;
  if (is_numeric_polynomial_in(pool, f, x, polynomial) || has_other_symbol(pool, f, x, other_symbol)) return true;
  const std::optional<double> pv = try_eval_f64(point, {}, pool);
  if (!finite(pv)) return true;
  const double p = *pv;
  const Probe probe{f, x, pool};
  const bool one = dir != LimitDirection::TwoSided;
  const double s = dir == LimitDirection::Minus ? -1.0 : 1.0;

  if (one) {
    bool all_nan = true;
    for (double h : kOffsets) {
      const auto v = probe.at(p + s * h);
      // A missing result is not a NaN: it says nothing about realness, so it ends this test.
      if (!v || !std::isnan(*v)) {
        all_nan = false;
        break;
      }
    }
    // No real value on the side approached, unless the parts that are not
    // real there combine to real values (√x·√x for x < 0): principal
    // values read in complex doubles.
    auto real_in_complex = [&](double h) {
      ComplexBindings b;
      b.emplace(x, ComplexF64{p + s * h, 0.0});
      const auto v = evaluate_complex(f, pool, b);
      return v && std::fabs(v->im) <= 1e-9 * (1 + std::fabs(v->re));
    };
    if (all_nan && !std::ranges::all_of(kOffsets, real_in_complex))
      for (double h : kOffsets)
        if (finite(probe.at(p - s * h))) return false;
  }

  std::optional<double> lf = try_eval_f64(value, {}, pool);
  // An infinite claim has no distance to measure; from here it can be refuted just by two stable
  // sides that disagree.
  if (!finite(lf)) lf.reset();
  const bool div = one ? diverges(probe, p, s, lf)
                       : (diverges(probe, p, -1.0, lf) | diverges(probe, p, 1.0, lf));
  if (!div) {
    if (one || lf) return true;
    // Without a finite claim, a two-sided limit goes on to the estimates when the closest samples
    // on each side visibly differ.
    const auto a = probe.at(p - 0.0001), b = probe.at(p + 0.0001);
    if (!(finite(a) && finite(b) && std::fabs(*a - *b) > (std::max(std::fabs(*a), std::fabs(*b)) + 1) * 1e-6)) return true;
  }
  const auto left = one_sided(probe, p, -1.0), right = one_sided(probe, p, 1.0);
  if (!one && left && right && std::fabs(left->value - right->value) > 20 * (left->spread + right->spread) + 1e-6)
    return false;
  if (!lf) return true;
  const double claimed = *lf;
  // The margin scales with the estimate's own spread, so slow convergence is tolerated. For
  // sin(x)/x with claim 2, the gap of 1 far exceeds 20 times a spread near 1.7e-7 plus 3e-6.
  auto refutes = [&](const std::optional<Estimate>& e) {
    return e && std::fabs(e->value - claimed) > 20 * e->spread + (std::fabs(claimed) + 1) * 1e-6;
  };
  if (dir != LimitDirection::Plus && refutes(left)) return false;
  if (dir != LimitDirection::Minus && refutes(right)) return false;
  return true;
}

}  // namespace quorvane
