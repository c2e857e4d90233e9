/*
 * Solves the initial equations in closed form and returns one real solution, a definite error, or
 * nothing when the route does not apply. Non-rational constants are first swapped for placeholder
 * symbols, and the solver runs only if every equation is then polynomial. Its side conditions and
 * its answers are translated back through the reverse map. One real tuple is then chosen by its
 * distance to the start values, and only that tuple is folded and simplified.
 */
#include "ode_systems/init_routes.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <mpfr.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "ideal/buchberger.hpp"
#include "ideal/convert.hpp"
#include "ideal/fglm.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "matrix/zero_test.hpp"
#include "ode_systems/ode.hpp"
#include "poly/multipoly.hpp"
#include "simplify/entry_points.hpp"
#include "solver/solve.hpp"
#include "solver/solve_hypotheses.hpp"

namespace quorvane::dae_init {

namespace {

// A real number ball for a constant solved value; absent when it is not real.
std::optional<ArbBall> real_ball(ExprId v, const ExprPool& pool) { return interval_eval(IntervalEnv(kBallPrec), v, pool); }

// The closest real solution to the start values, by the coordinates that
// have one. Several real solutions that the start values do not separate
// are refused, not picked.
std::expected<Values, DaeInitError> choose(const std::vector<solver::Tuple>& tuples, const std::vector<ExprId>& free,
                                           const absl::flat_hash_map<ExprId, double>& guesses, const ExprPool& pool) {
  // Pairs a solution with the midpoints of its balls, in the order of the free unknowns, so that
  // the loops below can index both by j.
  std::vector<std::pair<const solver::Tuple*, std::vector<double>>> real;
  // This runs over all tuples before any is tested for being real: one that still holds a symbol
  // fails the whole call, even if the others are constant.
  for (const solver::Tuple& t : tuples)
    for (ExprId v : t)
      if (!sorted_free_symbols(pool, v).empty())
        return fail(Kind::Underdetermined, {fmt::format("a solution leaves {} free", message_text(pool, v))});
  for (const solver::Tuple& t : tuples) {
    std::vector<double> mids;
    for (ExprId v : t) {
      auto b = real_ball(v, pool);
      if (!b) break;
      mids.push_back(b->mid_f64());
    }
    // The break above leaves mids short, so a length mismatch marks a tuple with a coordinate that
    // has no real ball.
    if (mids.size() == t.size()) real.emplace_back(&t, std::move(mids));
  }
  if (real.empty()) return fail(Kind::Inconsistent, {"the equations have no real solution at the fixed values"});
  // A single real solution is taken without consulting the start values, however far away they
  // lie.
  if (real.size() == 1) return *real[0].first;
  std::vector<double> dist;
  // Squared distance over the guessed unknowns only. For solutions 2 and -2 with guess 1.5 the
  // distances are 0.25 and 12.25, so 2 wins. Without any guess every distance is 0, and the tie is
  // refused below.
  for (const auto& [t, mids] : real) {
    double d = 0;
    for (size_t j = 0; j < free.size(); ++j)
      if (auto g = guesses.find(free[j]); g != guesses.end()) d += (mids[j] - g->second) * (mids[j] - g->second);
    dist.push_back(d);
  }
  std::vector<size_t> order(real.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dist[a] < dist[b]; });
  const double best = dist[order[0]], second = dist[order[1]];
  // The margin is relative to the runner-up. Solutions 2 and -2 with guess 0 both have distance 4,
  // and their difference 0 is within 1e-12 * 5.
  if (second - best <= 1e-12 * (1 + second)) {
    std::vector<ExprId> differing;
    for (size_t j = 0; j < free.size(); ++j)
      if (std::any_of(real.begin(), real.end(), [&](const auto& r) { return r.second[j] != real[0].second[j]; }))
        differing.push_back(free[j]);
    return fail(Kind::Ambiguous, {fmt::format("{} real solutions that the start values do not tell apart; they differ in {}",
                                              real.size(), names_of(pool, differing))});
  }
  return *real[order[0]].first;
}

// a of sqrt(a) or of a^(1/2).
std::optional<ExprId> square_root_argument(const ExprData& d, const ExprPool& pool) {
  if (auto* f = std::get_if<node::Func>(&d); f && f->name == "sqrt" && f->args.size() == 1) return f->args[0];
  if (auto* p = std::get_if<node::Pow>(&d))
    if (auto* r = std::get_if<node::Rational>(&pool.node(p->exp)); r && r->value.inner == mpq_class(1, 2)) return p->base;
  return std::nullopt;
}

// The closed forms of the solver with their rational parts folded and square
// roots of rational squares taken, so that 3/5 reads as 3/5.
ExprId fold_constants(ExprId e, ExprPool& pool, unsigned depth = 0) {
  // A subexpression with an exact rational value collapses at once, so the recursion only descends
  // where something irrational remains.
  if (auto q = eval_exact(e, pool, {})) return pool.from_rational(*q);
  // Past this depth the subexpression is returned unfolded, which leaves its value unchanged.
  if (depth > 256) return e;
  const ExprData& d = pool.node(e);
  auto fold_all = [&](const std::vector<ExprId>& kids) {
    std::vector<ExprId> out;
    for (ExprId k : kids) out.push_back(fold_constants(k, pool, depth + 1));
    return out;
  };
  ExprId rebuilt = e;
  if (auto* a = std::get_if<node::Add>(&d)) {
    rebuilt = pool.add(fold_all(a->children));
  } else if (auto* m = std::get_if<node::Mul>(&d)) {
    rebuilt = pool.mul(fold_all(m->children));
  } else if (auto root = square_root_argument(d, pool)) {
    // The argument is folded first so that nested roots can resolve: sqrt(sqrt(16)) becomes
    // sqrt(4) and then 2.
    const ExprId arg = fold_constants(*root, pool, depth + 1);
    // Numerator and denominator are tested separately, so 9/25 gives 3/5. A negative argument or a
    // non-square such as 2 stays under the root.
    if (auto q = eval_exact(arg, pool, {}); q && sgn(*q) >= 0 && mpz_perfect_square_p(q->get_num_mpz_t()) &&
                                             mpz_perfect_square_p(q->get_den_mpz_t())) {
      mpz_class num, den;
      mpz_sqrt(num.get_mpz_t(), q->get_num_mpz_t());
      mpz_sqrt(den.get_mpz_t(), q->get_den_mpz_t());
      return pool.from_rational(mpq_class(num, den));
    }
    // Both spellings of a square root leave here as a sqrt call.
    rebuilt = pool.func("sqrt", {arg});
  } else if (auto* p = std::get_if<node::Pow>(&d)) {
    const ExprId base = fold_constants(p->base, pool, depth + 1);
    rebuilt = pool.pow(base, p->exp);
  }
  // Folded children can make the whole rational: sqrt(4) + 1 is rebuilt from 2 and 1 and returned
  // as 3.
  if (auto q = eval_exact(rebuilt, pool, {})) return pool.from_rational(*q);
  return rebuilt;
}

// Constant subexpressions that are not rational (sin(1/2), exp(-3)) enter
// the solver as parameters __c0, __c1, ... and are put back in its answers.
struct Opaque {
  // The two maps are inverses of each other. The list keeps creation order, which also numbers the
  // names.
  SubsMap to_placeholder, back;
  std::vector<ExprId> placeholders;
};

// Absent when a constant has no finite real value (1/0, f(1)): no exact
// answer can hold it.
std::optional<Opaque> hide_constants(const std::vector<ExprId>& equations, ExprPool& pool) {
  Opaque o;
  NameGuard names(pool, equations);
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack(equations.begin(), equations.end());
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    // A node reached along several paths is handled once and so gets a single placeholder.
    if (!seen.insert(e).second) continue;
    // A node without symbols is not descended into, so the largest constant is hidden whole: in x
    // * sin(exp(1)) one placeholder stands for sin(exp(1)). Rational constants stay in place.
    if (sorted_free_symbols(pool, e).empty()) {
      if (!eval_exact(e, pool, {})) {
        auto ball = interval_eval(IntervalEnv(kBallPrec), e, pool);
        if (!ball || !mpfr_number_p(ball->mid.get()) || !mpfr_number_p(ball->rad.get())) return std::nullopt;
        const ExprId c = names.fresh(fmt::format("__c{}", o.placeholders.size()), pool);
        o.placeholders.push_back(c);
        o.to_placeholder[e] = c;
        o.back[c] = e;
      }
      continue;
    }
    for_each_child(pool.node(e), Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return o;
}

}  // namespace

std::optional<std::expected<Values, DaeInitError>> solve_exactly(const Problem& p, ExprPool& pool) {
  const std::optional<Opaque> hidden = hide_constants(p.equations, pool);
  if (!hidden) return std::nullopt;
  const Opaque& opaque = *hidden;
  std::vector<ExprId> eqs, ring = p.free;
  // The placeholders join the ring as extra variables, which lets the polynomial test accept them
  // as coefficients. The solver is still asked for the free unknowns only.
  ring.insert(ring.end(), opaque.placeholders.begin(), opaque.placeholders.end());
  for (ExprId e : p.equations) {
    eqs.push_back(subs(e, opaque.to_placeholder, pool));
    // The converted polynomial is discarded; the conversion serves only to test that the equation
    // fits the ring.
    if (!ideal::expr_to_gbpoly(pool, eqs.back(), ring)) return std::nullopt;
  }
  auto s = solver::solve(eqs, p.free, pool);
  // The conditions come from a separate call, not with the result, so they are collected right
  // after the solve they belong to.
  const std::vector<solver::SolveHypothesis> conditions = solver::take_side_conditions();
  if (!s) return std::nullopt;
  if (std::holds_alternative<solver::SolveOutcome::NoSolution>(s->value))
    return fail(Kind::Inconsistent, {"the equations have no solution at the fixed values"});
  // A basis instead of tuples means the solver gave no explicit solutions. Without placeholders, a
  // graded basis tells an infinite family, which is an error, from finitely many solutions, which
  // are left to the other route.
  if (auto* basis = std::get_if<solver::SolveOutcome::Basis>(&s->value)) {
    if (!opaque.placeholders.empty()) return std::nullopt;
    auto graded = ideal::buchberger(basis->basis.polys, ideal::MonomialOrder::Grevlex);
    if (graded && !ideal::is_zero_dimensional(*graded, p.free.size()))
      return fail(Kind::Underdetermined, {fmt::format("the values of {} form a family of solutions", names_of(pool, p.free))});
    return std::nullopt;
  }
  // What the solver assumed of the hidden constants, decided now that they are known.
  for (const solver::SolveHypothesis& h : conditions) {
    // With the real constants back in place, a condition that must vanish but is proven nonzero
    // rules out every solution.
    const ZeroVerdict v = entry_zero_test(pool, subs(h.expr, opaque.back, pool));
    if (h.vanishes && v == ZeroVerdict::NonZero)
      return fail(Kind::Inconsistent, {"the equations have no solution at the fixed values"});
    // An undecided test, or a zero where a nonzero value was assumed, leaves the tuples
    // unconfirmed, so the route declines instead of reporting an error.
    if (v != (h.vanishes ? ZeroVerdict::Zero : ZeroVerdict::NonZero)) return std::nullopt;
  }
  std::vector<solver::Tuple> tuples = std::get<solver::SolveOutcome::Solutions>(s->value).tuples;
  // This must precede the choice, which would take a leftover placeholder for a free symbol.
  for (solver::Tuple& t : tuples)
    for (ExprId& v : t) v = subs(v, opaque.back, pool);
  auto chosen = choose(tuples, p.free, p.guesses, pool);
  if (chosen)
    for (ExprId& v : *chosen) v = simplify(fold_constants(v, pool), pool).value;
  return chosen;
}

}  // namespace quorvane::dae_init
