/*
 * Settles signs, floors and side conditions, giving none where it cannot be sure. Constants go
 * through one loop that evaluates at rising precision and stops as soon as its callback accepts a
 * ball. Expressions with parameters rest on the simplifier and the declared domains, and a sum may
 * combine both routes. Condition checks substitute first and then read only the sign.
 */
#include "definite/sign_decision.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// Doubling from 64 to 4096 gives at most seven evaluations, so a value that is exactly zero costs
// all seven before the balls give up.
constexpr uint32_t kFirstPrec = 64, kLastPrec = 4096;

bool constant(ExprId e, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(e, pool, symbols);
  const ExprId pi = pi_symbol(pool);
  return std::ranges::all_of(symbols, [&](ExprId s) { return s == pi; });
}

// Balls of e at growing precision until `decided` accepts one.
template <class Decided>
auto refine(ExprId e, ExprPool& pool, Decided decided) -> decltype(decided(std::declval<const ArbBall&>())) {
  for (uint32_t prec = kFirstPrec; prec <= kLastPrec; prec *= 2) {
    budget_poll();
    IntervalEnv env(prec);
    env.bind(pi_symbol(pool), ArbBall::pi(prec));
    const std::optional<ArbBall> v = interval_eval(env, e, pool);
    // A failed evaluation ends the loop at once; only a ball that `decided` turns down leads to a
    // higher precision.
    if (!v) return std::nullopt;
    if (auto out = decided(*v)) return out;
  }
  return std::nullopt;
}

mpz_class floor_of(const Mpfr& v) {
  mpz_class z;
  // Rounding towards minus infinity makes this a floor for negative values too: -0.5 gives -1,
  // where truncation would give 0.
  mpfr_get_z(z.get_mpz_t(), v.get(), MPFR_RNDD);
  return z;
}

std::optional<int> sign_by_balls(ExprId e, ExprPool& pool) {
  return refine(e, pool, [](const ArbBall& v) -> std::optional<int> {
    // A ball without zero lies wholly on one side, so its midpoint carries the sign of the exact
    // value.
    if (v.contains_zero() || mpfr_number_p(v.mid.get()) == 0) return std::nullopt;
    return mpfr_sgn(v.mid.get()) > 0 ? 1 : -1;
  });
}

// A sum of a constant part and a part the domains give a strict sign, both of
// one sign: 1 − π − 2a for a > 0 is negative.
std::optional<int> sign_of_split_sum(ExprId e, ExprPool& pool) {
  const auto* sum = std::get_if<node::Add>(&pool.node(e));
  if (!sum) return std::nullopt;
  std::vector<ExprId> fixed, moving;
  for (ExprId t : sum->children) (constant(t, pool) ? fixed : moving).push_back(t);
  if (fixed.empty() || moving.empty()) return std::nullopt;
  const std::optional<int> rest = sign_by_domains(pool, simplify(pool.add(std::move(moving)), pool).value);
  // Both parts must be strictly of one sign; with opposite signs the total depends on their sizes,
  // so nothing is concluded.
  if (!rest || *rest == 0) return std::nullopt;
  return sign_by_balls(pool.add(std::move(fixed)), pool) == rest ? rest : std::nullopt;
}

}  // namespace

std::optional<int> decided_sign(ExprId e, ExprPool& pool) {
  // A constant goes to balls as written: the simplifier may fold a float
  // bound and π into one rounded number.
  const bool is_constant = constant(e, pool);
  if (is_constant) {
    if (auto by_balls = sign_by_balls(e, pool)) return by_balls;
  }
  const ExprId s = simplify(e, pool).value;
  if (is_zero_expr(s, pool)) return 0;
  if (const std::optional<int> by_domains = sign_by_domains(pool, s)) return by_domains;
  return sign_of_split_sum(s, pool);
}

std::optional<std::pair<mpz_class, mpz_class>> floor_range(ExprId e, const mpz_class& cap, ExprPool& pool) {
  if (!constant(e, pool)) return std::nullopt;
  std::optional<std::pair<mpz_class, mpz_class>> last;
  auto out = refine(e, pool, [&](const ArbBall& v) -> std::optional<std::pair<mpz_class, mpz_class>> {
    const Mpfr lo = v.lower_bound(), hi = v.upper_bound();
    if (mpfr_number_p(lo.get()) == 0 || mpfr_number_p(hi.get()) == 0) return std::nullopt;
    std::pair<mpz_class, mpz_class> range{floor_of(lo), floor_of(hi)};
    // Turning a ball down here only moves on to the next precision, where a narrower ball may come
    // within the cap.
    if (abs(range.first) > cap || abs(range.second) > cap) return std::nullopt;
    if (range.first == range.second) return range;
    // Kept for a value such as exactly 3, whose balls may reach from just below to just above it
    // at every precision: the floors are then 2 and 3.
    last = std::move(range);
    return std::nullopt;
  });
  if (out) return out;
  // An integer that no ball separates from its neighbour: both floors.
  if (last && last->second - last->first == 1) return last;
  return std::nullopt;
}

// An undecided sign stays none and is not turned into false, so callers must tell the two apart.
std::optional<bool> condition_holds_at(const SideCondition& c, const SubsMap& at, ExprPool& pool) {
  const std::optional<int> s = decided_sign(subs(c.expr, at, pool), pool);
  switch (c.kind) {
    case SideCondition::Kind::NonZero: return s ? std::optional(*s != 0) : std::nullopt;
    case SideCondition::Kind::Positive: return s ? std::optional(*s > 0) : std::nullopt;
    case SideCondition::Kind::InDomain:
      if (c.domain == Domain::NonNegative) return s ? std::optional(*s >= 0) : std::nullopt;
      if (c.domain == Domain::Positive) return s ? std::optional(*s > 0) : std::nullopt;
      if (c.domain == Domain::NonZero) return s ? std::optional(*s != 0) : std::nullopt;
      return true;
  }
  return std::nullopt;
}

}  // namespace quorvane
