#include "ode/sample_points.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "kernel/children.hpp"
#include "ode/common.hpp"
#include "ode/real_zeros.hpp"

namespace quorvane::ode {

namespace {

// Abscissae on both sides of 0, and offsets on both sides of each zero.
constexpr int kPoints[][2] = {{11, 100}, {27, 100}, {43, 100}, {61, 100}, {79, 100}, {13, 10}, {17, 7}};
constexpr int kOffsets[][2] = {{1, 9}, {1, 2}, {6, 5}, {17, 7}};
constexpr size_t kMaxFactors = 8;

// The expressions whose zeros make e singular or branch: bases of powers with
// an exponent other than a natural number, arguments of log, sqrt and abs.
std::optional<ExprId> branching_part(ExprId e, const ExprPool& pool) {
  const auto& n = pool.node(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (k && sgn(k->value.inner) >= 0) return std::nullopt;
    return p->base;
  }
  if (const auto* f = std::get_if<node::Func>(&n); f && f->args.size() == 1)
    if (f->name == "log" || f->name == "sqrt" || f->name == "abs") return f->args[0];
  return std::nullopt;
}

// A zero of a factor as a rational: the zero itself, or one within 2^-40 of
// an irrational zero.
struct Zero {
  mpq_class at;
  bool exact = true;
};

// The zeros of a factor under the values: a linear one's exact when its
// coefficients come out rational, else a nearby rational (kept as exact: the
// offsets keep the sides apart); another's from exact isolation.
std::vector<Zero> zeros_of(ExprId factor, const SubsMap& values, ExprId x, ExprPool& pool) {
  const ExprId u = dsolve_simplify(subs(factor, values, pool), pool);
  if (auto ab = affine_parts(u, x, pool)) {
    const ExprId a = ab->first, b = ab->second;
    auto qa = rational_value(a, pool), qb = rational_value(b, pool);
    if (qa && qb && *qa != 0) return {{mpq_class(-*qb / *qa)}};
    const IntervalEnv none(128);
    auto ba = evaluate_interval(a, pool, none), bb = evaluate_interval(b, pool, none);
    if (!ba || !bb || ba->contains_zero()) return {};
    const double z = -bb->mid_f64() / ba->mid_f64();
    if (!std::isfinite(z) || std::fabs(z) > 1e6) return {};
    mpq_class q(mpz_class(std::lround(z * 1000)), mpz_class(1000));
    q.canonicalize();
    return {{q}};
  }
  std::vector<Zero> out;
  if (auto zeros = real_zeros({u}, x, pool))
    for (const RootInterval& iv : *zeros) {
      mpq_class mid = (iv.lo + iv.hi) / 2;
      mid.canonicalize();
      out.push_back({std::move(mid), iv.lo == iv.hi});
    }
  return out;
}

bool inside_domain(const mpq_class& p, Domain d) {
  switch (d) {
    case Domain::Positive: return p > 0;
    case Domain::NonNegative: return p >= 0;
    case Domain::NonZero: return p != 0;
    default: return true;
  }
}

}  // namespace

std::vector<ExprId> singular_factors(const std::vector<ExprId>& exprs, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  absl::flat_hash_set<ExprId> seen, bases;
  std::vector<ExprId> stack(exprs.begin(), exprs.end());
  while (!stack.empty() && out.size() < kMaxFactors) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(e).second) continue;
    for_each_child(pool.node(e), Children::All, [&](ExprId c) { stack.push_back(c); });
    const auto part = branching_part(e, pool);
    if (!part) continue;
    for (ExprId g : factors_of(*part, pool)) {
      if (const auto* p = std::get_if<node::Pow>(&pool.node(g)); p && pool.kind(p->exp) == NodeKind::Integer) g = p->base;
      if (!bases.insert(g).second || out.size() >= kMaxFactors) continue;
      if (polynomial_in_x(g, x, pool)) out.push_back(g);
    }
  }
  return out;
}

size_t SamplePlan::stretch(const mpq_class& p) const {
  return size_t(std::lower_bound(zeros.begin(), zeros.end(), p) - zeros.begin());
}

SamplePlan plan_samples(const std::vector<ExprId>& factors, const SubsMap& values, ExprId x, ExprPool& pool) {
  SamplePlan plan;
  std::vector<Zero> found;
  for (ExprId f : factors)
    for (Zero& z : zeros_of(f, values, x, pool)) found.push_back(std::move(z));
  for (const Zero& z : found) plan.zeros.push_back(z.at);
  std::sort(plan.zeros.begin(), plan.zeros.end());
  plan.zeros.erase(std::unique(plan.zeros.begin(), plan.zeros.end()), plan.zeros.end());
  std::vector<mpq_class> points;
  for (const auto& p : kPoints) {
    points.emplace_back(p[0], p[1]);
    points.emplace_back(-p[0], p[1]);
  }
  // Beside an irrational zero, the simplest rational within 1/50 of each
  // offset: as far on the same side, and a short number.
  const mpq_class slack(1, 50);
  for (const Zero& z : found)
    for (const auto& d : kOffsets)
      for (const mpq_class& p : {mpq_class(z.at + mpq_class(d[0], d[1])), mpq_class(z.at - mpq_class(d[0], d[1]))})
        points.push_back(z.exact ? p : simplest_between(p - slack, p + slack));
  const auto* symbol = std::get_if<node::Symbol>(&pool.node(x));
  const Domain domain = symbol ? symbol->domain : Domain::Real;
  for (mpq_class& p : points) {
    p.canonicalize();
    if (inside_domain(p, domain) && !std::binary_search(plan.zeros.begin(), plan.zeros.end(), p))
      plan.abscissae.push_back(p);
  }
  std::sort(plan.abscissae.begin(), plan.abscissae.end());
  plan.abscissae.erase(std::unique(plan.abscissae.begin(), plan.abscissae.end()), plan.abscissae.end());
  return plan;
}

}  // namespace quorvane::ode
