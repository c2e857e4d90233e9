#include "integrate/driver/substituted_root_sums.hpp"

#include <gmpxx.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "flint/poly.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/real_roots.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// The values u takes on the real line, as far as they are known: [lo, hi],
// an end absent where it is infinite, `open_lo` where u never reaches lo.
struct Range {
  std::optional<mpq_class> lo, hi;
  bool open_lo = false;
  // Points inside, to confirm the answer's value at.
  std::array<double, 3> points;
};

// Whether e is a real number: a constant decided to lie in the real domain
// of each of its roots and logarithms.
bool real_constant(ExprId e, ExprPool& pool) { return constant_is_real(e, pool) == true; }

std::optional<Range> range_of(ExprId u, ExprId x, ExprPool& pool) {
  if (mentions_imaginary_unit(u, pool)) return std::nullopt;
  const Head head = pool.head(u);
  if (head == Head::sin || head == Head::cos || head == Head::exp) {
    const auto& call = std::get<node::Func>(pool.node(u));
    const auto v = call.args.size() == 1 ? linear_form(call.args[0], x, pool) : std::nullopt;
    if (v && real_constant(v->a, pool) && real_constant(v->b, pool)) {
      if (head == Head::exp) return Range{mpq_class(0), std::nullopt, true, {0.3719, 1.4231, 6.2291}};
      return Range{mpq_class(-1), mpq_class(1), false, {-0.6173, 0.3719, 0.9137}};
    }
  }
  return Range{std::nullopt, std::nullopt, false, {-1.4231, 0.3719, 2.1719}};
}

// The real roots of den, a polynomial over Q.
std::optional<std::vector<RootInterval>> real_poles(const QPoly& den, ExprId t) {
  mpz_class scale = 1;
  for (const mpq_class& c : den) mpz_lcm(scale.get_mpz_t(), scale.get_mpz_t(), c.get_den().get_mpz_t());
  std::vector<mpz_class> integer;
  integer.reserve(den.size());
  for (const mpq_class& c : den) integer.push_back(mpz_class(c * scale));
  auto roots = isolate_real_roots(UniPoly(FmpzPoly::from_coefficients(integer), t));
  if (!roots) return std::nullopt;
  return std::move(*roots);
}

bool below(const RootInterval& r, const Range& on) {
  if (!on.lo) return false;
  // An isolating interval lo < hi holds its root strictly inside.
  return r.lo == r.hi && !on.open_lo ? r.hi < *on.lo : r.hi <= *on.lo;
}

bool above(const RootInterval& r, const Range& on) {
  if (!on.hi) return false;
  return r.lo == r.hi ? r.lo > *on.hi : r.lo >= *on.hi;
}

// A with log(a) as log(−a) wherever a mentions the variable of a sum over
// roots around it: for a real root that is the logarithm of the positive
// side, and for a conjugate pair the two change by ∓iπ times conjugate
// residues, a real constant together.
ExprId negated_root_logarithms(ExprId A, ExprPool& pool) {
  std::vector<ExprId> sums;
  walk_dag(A, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (std::holds_alternative<node::RootSum>(d)) sums.push_back(id);
    else for_each_child(d, Children::Operands, enter);
    return false;
  });
  SubsMap flip;
  for (const ExprId s : sums) {
    const auto& r = std::get<node::RootSum>(pool.node(s));
    walk_dag(r.body, pool, [&](ExprId id, const ExprData& d, auto enter) {
      if (const auto* call = std::get_if<node::Func>(&d);
          call && pool.head(id) == Head::log && call->args.size() == 1 && !is_free_of(call->args[0], r.var, pool))
        flip.emplace(id, pool.func("log", {pool.mul({pool.integer_i32(-1), call->args[0]})}));
      for_each_child(d, Children::Operands, enter);
      return false;
    });
  }
  return subs(A, flip, pool);
}

// Whether A has a real value wherever G has one, at the range's points (at
// one of them at least).
bool real_at_points(ExprId A, ExprId G, ExprId t, const Range& on, const ExprPool& pool) {
  int compared = 0;
  for (const double p : on.points) {
    budget_poll();
    const F64Bindings at{{t, p}};
    const auto g = try_eval_f64(G, at, pool);
    if (!g || !std::isfinite(*g)) continue;
    const auto a = try_eval_f64(A, at, pool);
    if (!a || !std::isfinite(*a)) return false;
    ++compared;
  }
  return compared > 0;
}

}  // namespace

std::optional<ExprId> root_sums_real_on_range(ExprId A, ExprId G, ExprId t, ExprId u, ExprId x, ExprPool& pool) {
  const auto on = range_of(u, x, pool);
  if (!on) return std::nullopt;
  const auto fraction = expr_to_q_fraction(G, t, pool);
  if (!fraction || !*fraction) return std::nullopt;
  const auto poles = real_poles((*fraction)->second, t);
  if (!poles) return std::nullopt;
  const bool all_below = std::ranges::all_of(*poles, [&](const RootInterval& r) { return below(r, *on); });
  const bool all_above = !poles->empty() && std::ranges::all_of(*poles, [&](const RootInterval& r) { return above(r, *on); });
  if (!poles->empty() && !all_below && !all_above) return std::nullopt;
  const ExprId real = all_below ? A : negated_root_logarithms(A, pool);
  if (!real_at_points(real, G, t, *on, pool)) return std::nullopt;
  return real;
}

}  // namespace quorvane
