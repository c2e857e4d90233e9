/*
 * Finds values for the unknowns of a DAE at a start time that satisfy all equations of its
 * index-reduced form. The caller's fixed values and parameters are turned into exact rationals and
 * substituted, and a matching then checks that each remaining unknown can have an equation of its
 * own. The rest is solved exactly if possible and otherwise by Newton iteration from the guesses.
 * Whichever route is taken, the result is verified against the full reduced system before it is
 * returned, and the first failure ends the work with a coded error.
 */
#include "ode_systems/consistent_init.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "errors/analysis_codes.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "matrix/zero_test.hpp"
#include "ode_systems/init_routes.hpp"
#include "ode_systems/matching.hpp"
#include "poly/multipoly.hpp"

namespace quorvane {

std::string dae_init::names_of(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::string out;
  for (ExprId id : ids) out += (out.empty() ? "" : ", ") + message_text(pool, id);
  return out;
}

// The number of slots picks the overload, and slots past the second are not passed on. The kind is
// handed over as a number into kDaeInitErrors, so the enum and that table must keep the same
// order.
errors::CodedError DaeInitError::coded() const {
  const size_t v = size_t(kind);
  switch (slots.size()) {
    case 0: return errors::coded(errors::kDaeInitErrors, v);
    case 1: return errors::coded(errors::kDaeInitErrors, v, {slots[0]});
    default: return errors::coded(errors::kDaeInitErrors, v, {slots[0], slots[1]});
  }
}

namespace {

using namespace dae_init;

// The exact value of a number node or of constant arithmetic on numbers;
// a finite float counts by the binary value it holds.
std::optional<mpq_class> number_value(ExprId v, const ExprPool& pool) {
  if (auto* f = std::get_if<node::Float>(&pool.node(v))) {
    // NaN and the infinities have no rational value.
    if (!mpfr_number_p(f->value.inner.get())) return std::nullopt;
    mpq_class q;
    mpfr_get_q(q.get_mpq_t(), f->value.inner.get());
    return q;
  }
  auto q = eval_exact(v, pool, {});
  if (!q) return std::nullopt;
  return *q;
}

// The system's symbols: the unknowns (every variable, then every derivative
// jet the equations use) and the parameters (every other free symbol).
struct Symbols {
  // The vectors fix the order that later steps follow; the sets answer membership and keep
  // duplicates out.
  std::vector<ExprId> unknowns, params;
  absl::flat_hash_set<ExprId> is_unknown, is_param;
};

Symbols classify(const Dae& dae, const ExprPool& pool) {
  Symbols s;
  absl::flat_hash_set<ExprId> occurring;
  std::vector<ExprId> in_order;
  for (ExprId e : dae.equations)
    for (ExprId sym : sorted_free_symbols(pool, e))
      if (occurring.insert(sym).second) in_order.push_back(sym);
  auto add = [&](ExprId v) {
    if (s.is_unknown.insert(v).second) s.unknowns.push_back(v);
  };
  // Variables count as unknowns even if no equation mentions them, so one that is neither used nor
  // fixed is later reported as underdetermined. A derivative that occurs nowhere is left out
  // instead, since nothing could determine it.
  for (ExprId v : dae.variables) add(v);
  for (ExprId d : dae.derivatives)
    if (occurring.contains(d)) add(d);
  for (ExprId sym : in_order)
    if (!s.is_unknown.contains(sym) && sym != dae.time_var && s.is_param.insert(sym).second) s.params.push_back(sym);
  return s;
}

// Every equation of the reduced system at the full assignment: exactly zero
// (exact route), or a ball residual within the tolerance (Newton route).
std::expected<double, DaeInitError> verify(const Dae& reduced, const SubsMap& assignment,
                                           const absl::flat_hash_map<ExprId, mpq_class>& numbers, bool exact,
                                           ExprPool& pool) {
  double worst = 0, largest_value = 0;
  IntervalEnv env(kBallPrec);
  for (const auto& [sym, q] : numbers) {
    env.bind(sym, ArbBall::from_rational(q, kBallPrec));
    largest_value = std::max(largest_value, std::abs(q.get_d()));
  }
  // The tolerance grows with the largest magnitude bound: if that is 99, a residual may reach
  // 100·kResidualTol.
  const double tol = kResidualTol * (1 + largest_value);
  for (ExprId e : reduced.equations) {
    budget_poll();
    if (exact) {
      // An undecided verdict fails too: the exact route promises a proof, not just the absence of
      // a counterexample.
      if (entry_zero_test(pool, subs(e, assignment, pool)) != ZeroVerdict::Zero)
        return fail(Kind::Verification, {fmt::format("{} = 0 is not proved at the values", message_text(pool, e))});
      continue;
    }
    auto ball = interval_eval(env, e, pool);
    if (!ball) return fail(Kind::Verification, {fmt::format("{} has no value at the values", message_text(pool, e))});
    // Rounding up keeps the double from falling below the ball's true bound.
    const double bound = mpfr_get_d(ball->mag_upper().get(), MPFR_RNDU);
    // Written as a negated comparison so that a NaN bound is rejected as well.
    if (!(bound <= tol))
      return fail(Kind::Verification, {fmt::format("{} = 0 fails by up to {:.3g}", message_text(pool, e), bound)});
    worst = std::max(worst, bound);
  }
  return worst;
}

}  // namespace

std::expected<DaeInitialValues, DaeInitError> dae_consistent_initial_values(const Dae& dae,
                                                                           std::span<const DaeStartValue> start,
                                                                           ExprId t0, ExprPool& pool) {
  DaeInitialValues out;
  // A DAE that already carries an index is taken as reduced; any other goes through pantelides,
  // which may add equations and derivative symbols. From here on, symbols are judged against the
  // reduced system.
  if (dae.index) {
    out.reduced = dae;
  } else {
    auto p = pantelides(dae, pool);
    if (!p) return fail(Kind::IndexReduction, {p.error().message()});
    out.reduced = std::move(p->dae);
  }
  const Dae& reduced = out.reduced;
  const Symbols sym = classify(reduced, pool);
  if (const size_t count = sym.unknowns.size() + sym.params.size(); count > kMaxInitUnknowns)
    return fail(Kind::TooLarge, {std::to_string(count), std::to_string(kMaxInitUnknowns)});

  // The fixed values, the time and the parameters, exactly.
  absl::flat_hash_map<ExprId, mpq_class> numbers;
  absl::flat_hash_map<ExprId, ExprId> given;  // fixed symbol -> the caller's node
  Problem problem;
  auto t_value = number_value(t0, pool);
  if (!t_value) return fail(Kind::NotANumber, {message_text(pool, reduced.time_var)});
  numbers[reduced.time_var] = *t_value;
  for (const DaeStartValue& s : start) {
    if (!sym.is_unknown.contains(s.var) && !sym.is_param.contains(s.var))
      return fail(Kind::UnknownSymbol, {message_text(pool, s.var)});
    auto q = number_value(s.value, pool);
    if (!q) return fail(Kind::NotANumber, {message_text(pool, s.var)});
    // A parameter is treated as fixed whatever its flag says, because no equation is solved for
    // it. If a symbol is listed twice as fixed, the later entry wins.
    if (s.fixed || sym.is_param.contains(s.var)) {
      numbers[s.var] = *q;
      given[s.var] = s.value;
    } else {
      // Rounding to a double is harmless here, as a guess is just a starting point and never
      // enters the assignment.
      problem.guesses[s.var] = q->get_d();
    }
  }
  for (ExprId p : sym.params)
    if (!numbers.contains(p)) return fail(Kind::MissingParameter, {message_text(pool, p)});
  SubsMap assignment;
  for (const auto& [s, q] : numbers) assignment[s] = pool.from_rational(q);

  // Equations left with unknowns; constant ones must already hold.
  for (ExprId e : reduced.equations) {
    budget_poll();
    const ExprId at = subs(e, assignment, pool);
    if (!sorted_free_symbols(pool, at).empty()) {
      problem.equations.push_back(at);
    } else if (entry_zero_test(pool, at) == ZeroVerdict::NonZero) {
      return fail(Kind::Inconsistent, {fmt::format("{} = 0 fails at the fixed values", message_text(pool, e))});
    }
  }
  for (ExprId u : sym.unknowns)
    if (!numbers.contains(u)) problem.free.push_back(u);

  // Every free unknown needs an equation of its own.
  absl::flat_hash_map<ExprId, int> column;
  for (size_t j = 0; j < problem.free.size(); ++j) column[problem.free[j]] = int(j);
  std::vector<std::vector<int>> edges;
  for (ExprId e : problem.equations) {
    std::vector<int> row;
    for (ExprId s : sorted_free_symbols(pool, e))
      if (auto it = column.find(s); it != column.end()) row.push_back(it->second);
    std::sort(row.begin(), row.end());
    edges.push_back(std::move(row));
  }
  Matching matching(edges, problem.free.size());
  const std::vector<bool> all(problem.free.size(), true);
  // Equal counts are not enough: with free unknowns x and y and two equations that both mention x
  // alone, one equation takes x, the other finds no column, and y is reported. Surplus equations
  // are not an error at this point.
  for (size_t i = 0; i < edges.size(); ++i) matching.augment(int(i), all);
  std::vector<ExprId> unmatched;
  for (size_t j = 0; j < problem.free.size(); ++j)
    if (matching.owner(int(j)) < 0) unmatched.push_back(problem.free[j]);
  if (!unmatched.empty())
    return fail(Kind::Underdetermined, {fmt::format("no equation is left to determine {}", names_of(pool, unmatched))});

  Values solved;
  if (!problem.free.empty()) {
    auto exact = solve_exactly(problem, pool);
    // Newton is tried when solve_exactly returns nothing. If it returns an error, that error is
    // final and there is no second attempt.
    auto values = exact ? std::move(*exact) : solve_by_newton(problem, pool);
    if (!values) return Fail(values.error());
    solved = std::move(*values);
    out.exact = exact.has_value();
  }
  for (size_t j = 0; j < problem.free.size(); ++j) {
    assignment[problem.free[j]] = solved[j];
    // verify binds its balls from numbers on the Newton route, so the solved values must be added
    // there. Exact solutions are checked by substitution and need no rational value.
    if (!out.exact) numbers[problem.free[j]] = *number_value(solved[j], pool);
  }
  auto residual = verify(reduced, assignment, numbers, out.exact, pool);
  if (!residual) return Fail(residual.error());
  out.max_residual = *residual;
  for (ExprId u : sym.unknowns) {
    auto g = given.find(u);
    // A fixed unknown is returned as the caller's own node, so a float given as 0.5 comes back as
    // that float and not as the rational 1/2.
    out.values.emplace_back(u, g != given.end() ? g->second : assignment.at(u));
  }
  return out;
}

}  // namespace quorvane
