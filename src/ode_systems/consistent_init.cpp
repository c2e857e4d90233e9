#include "ode_systems/consistent_init.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "errors/analysis_codes.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "ideal/buchberger.hpp"
#include "ideal/fglm.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "matrix/zero_test.hpp"
#include "ode_systems/matching.hpp"
#include "ode_systems/ode.hpp"
#include "ode_systems/pivoted_qr.hpp"
#include "poly/multipoly.hpp"
#include "simplify/entry_points.hpp"
#include "solver/solve.hpp"
#include "solver/solve_hypotheses.hpp"

namespace quorvane {

errors::CodedError DaeInitError::coded() const {
  const size_t v = size_t(kind);
  switch (slots.size()) {
    case 0: return errors::coded(errors::kDaeInitErrors, v);
    case 1: return errors::coded(errors::kDaeInitErrors, v, {slots[0]});
    default: return errors::coded(errors::kDaeInitErrors, v, {slots[0], slots[1]});
  }
}

namespace {

using Kind = DaeInitError::Kind;
using Fail = std::unexpected<DaeInitError>;
using Values = std::vector<ExprId>;  // one per free unknown

constexpr uint32_t kBallPrec = 128;
constexpr int kMaxNewtonIterations = 100;
constexpr int kMaxHalvings = 40;
// Residuals a Newton solution may keep, relative to 1 + the largest value.
constexpr double kResidualTol = 1e-9;

Fail fail(Kind k, std::vector<std::string> slots = {}) { return Fail(DaeInitError{k, std::move(slots)}); }

std::string names_of(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::string out;
  for (ExprId id : ids) out += (out.empty() ? "" : ", ") + plain_text(pool, id);
  return out;
}

// The exact value of a number node or of constant arithmetic on numbers;
// a finite float counts by the binary value it holds.
std::optional<mpq_class> number_value(ExprId v, const ExprPool& pool) {
  if (auto* f = std::get_if<node::Float>(&pool.node(v))) {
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
  for (ExprId v : dae.variables) add(v);
  for (ExprId d : dae.derivatives)
    if (occurring.contains(d)) add(d);
  for (ExprId sym : in_order)
    if (!s.is_unknown.contains(sym) && sym != dae.time_var && s.is_param.insert(sym).second) s.params.push_back(sym);
  return s;
}

// A real number ball for a constant solved value; absent when it is not real.
std::optional<ArbBall> real_ball(ExprId v, const ExprPool& pool) { return interval_eval(IntervalEnv(kBallPrec), v, pool); }

// The closest real solution to the start values, by the coordinates that
// have one. Several real solutions that the start values do not separate
// are refused, not picked.
std::expected<Values, DaeInitError> choose(const std::vector<solver::Tuple>& tuples, const std::vector<ExprId>& free,
                                           const absl::flat_hash_map<ExprId, double>& guesses, const ExprPool& pool) {
  std::vector<std::pair<const solver::Tuple*, std::vector<double>>> real;
  for (const solver::Tuple& t : tuples)
    for (ExprId v : t)
      if (!sorted_free_symbols(pool, v).empty())
        return fail(Kind::Underdetermined, {fmt::format("a solution leaves {} free", plain_text(pool, v))});
  for (const solver::Tuple& t : tuples) {
    std::vector<double> mids;
    for (ExprId v : t) {
      auto b = real_ball(v, pool);
      if (!b) break;
      mids.push_back(b->mid_f64());
    }
    if (mids.size() == t.size()) real.emplace_back(&t, std::move(mids));
  }
  if (real.empty()) return fail(Kind::Inconsistent, {"the equations have no real solution at the fixed values"});
  if (real.size() == 1) return *real[0].first;
  std::vector<double> dist;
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

struct Problem {
  std::vector<ExprId> equations;  // after substituting t0 and the fixed values
  std::vector<ExprId> free;       // the unknowns to solve for
  absl::flat_hash_map<ExprId, double> guesses;
};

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
  if (auto q = eval_exact(e, pool, {})) return pool.from_rational(*q);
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
    const ExprId arg = fold_constants(*root, pool, depth + 1);
    if (auto q = eval_exact(arg, pool, {}); q && sgn(*q) >= 0 && mpz_perfect_square_p(q->get_num_mpz_t()) &&
                                             mpz_perfect_square_p(q->get_den_mpz_t())) {
      mpz_class num, den;
      mpz_sqrt(num.get_mpz_t(), q->get_num_mpz_t());
      mpz_sqrt(den.get_mpz_t(), q->get_den_mpz_t());
      return pool.from_rational(mpq_class(num, den));
    }
    rebuilt = pool.func("sqrt", {arg});
  } else if (auto* p = std::get_if<node::Pow>(&d)) {
    const ExprId base = fold_constants(p->base, pool, depth + 1);
    rebuilt = pool.pow(base, p->exp);
  }
  if (auto q = eval_exact(rebuilt, pool, {})) return pool.from_rational(*q);
  return rebuilt;
}

// Constant subexpressions that are not rational (sin(1/2), exp(-3)) enter
// the solver as parameters __c0, __c1, ... and are put back in its answers.
struct Opaque {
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
    if (!seen.insert(e).second) continue;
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

// Exactly, when every equation is a polynomial over Q in the free unknowns
// and the hidden constants. Absent when the route does not apply (not
// polynomial, roots beyond closed forms, a condition on the constants the
// zero test cannot decide): Newton takes over.
std::optional<std::expected<Values, DaeInitError>> solve_exactly(const Problem& p, ExprPool& pool) {
  const std::optional<Opaque> hidden = hide_constants(p.equations, pool);
  if (!hidden) return std::nullopt;
  const Opaque& opaque = *hidden;
  std::vector<ExprId> eqs, ring = p.free;
  ring.insert(ring.end(), opaque.placeholders.begin(), opaque.placeholders.end());
  for (ExprId e : p.equations) {
    eqs.push_back(subs(e, opaque.to_placeholder, pool));
    if (!ideal::expr_to_gbpoly(pool, eqs.back(), ring)) return std::nullopt;
  }
  auto s = solver::solve(eqs, p.free, pool);
  const std::vector<solver::SolveHypothesis> conditions = solver::take_side_conditions();
  if (!s) return std::nullopt;
  if (std::holds_alternative<solver::SolveOutcome::NoSolution>(s->value))
    return fail(Kind::Inconsistent, {"the equations have no solution at the fixed values"});
  if (auto* basis = std::get_if<solver::SolveOutcome::Basis>(&s->value)) {
    if (!opaque.placeholders.empty()) return std::nullopt;
    auto graded = ideal::buchberger(basis->basis.polys, ideal::MonomialOrder::Grevlex);
    if (graded && !ideal::is_zero_dimensional(*graded, p.free.size()))
      return fail(Kind::Underdetermined, {fmt::format("the values of {} form a family of solutions", names_of(pool, p.free))});
    return std::nullopt;
  }
  // What the solver assumed of the hidden constants, decided now that they are known.
  for (const solver::SolveHypothesis& h : conditions) {
    const ZeroVerdict v = entry_zero_test(pool, subs(h.expr, opaque.back, pool));
    if (h.vanishes && v == ZeroVerdict::NonZero)
      return fail(Kind::Inconsistent, {"the equations have no solution at the fixed values"});
    if (v != (h.vanishes ? ZeroVerdict::Zero : ZeroVerdict::NonZero)) return std::nullopt;
  }
  std::vector<solver::Tuple> tuples = std::get<solver::SolveOutcome::Solutions>(s->value).tuples;
  for (solver::Tuple& t : tuples)
    for (ExprId& v : t) v = subs(v, opaque.back, pool);
  auto chosen = choose(tuples, p.free, p.guesses, pool);
  if (chosen)
    for (ExprId& v : *chosen) v = simplify(fold_constants(v, pool), pool).value;
  return chosen;
}

// The residuals at x, or absent where an equation has no finite value.
std::optional<std::vector<double>> residuals(const std::vector<ExprId>& eqs, const std::vector<ExprId>& free,
                                             const std::vector<double>& x, const ExprPool& pool) {
  F64Bindings b;
  for (size_t j = 0; j < free.size(); ++j) b[free[j]] = x[j];
  std::vector<double> r;
  for (ExprId e : eqs) {
    auto v = evaluate_f64(e, pool, b);
    if (!v) return std::nullopt;
    r.push_back(*v);
  }
  return r;
}

double norm2(const std::vector<double>& v) {
  double s = 0;
  for (double e : v) s += e * e;
  return std::sqrt(s);
}

double norm_inf(const std::vector<double>& v) {
  double s = 0;
  for (double e : v) s = std::max(s, std::abs(e));
  return s;
}

// Damped Gauss–Newton from the start values (0 where none is given). The
// answer must have small residuals and a Jacobian of full column rank: a
// rank-deficient one leaves a family of solutions, not one.
std::expected<Values, DaeInitError> solve_by_newton(const Problem& p, ExprPool& pool) {
  const size_t m = p.equations.size(), n = p.free.size();
  std::vector<ExprId> jac;
  for (ExprId e : p.equations)
    for (ExprId v : p.free) {
      budget_poll();
      auto d = diff(e, v, pool);
      if (!d) return fail(Kind::NoConvergence, {"differentiation error: " + d.error().message()});
      jac.push_back(d->value);
    }
  std::vector<double> x(n, 0.0);
  for (size_t j = 0; j < n; ++j)
    if (auto g = p.guesses.find(p.free[j]); g != p.guesses.end()) x[j] = g->second;
  auto jacobian_at = [&](const std::vector<double>& at) -> std::optional<std::vector<double>> {
    return residuals(jac, p.free, at, pool);
  };
  auto r = residuals(p.equations, p.free, x, pool);
  if (!r) return fail(Kind::NoConvergence, {"the equations have no finite value at the start values"});
  for (int it = 0; it < kMaxNewtonIterations; ++it) {
    budget_poll();
    const double scale = 1 + norm_inf(x);
    if (norm_inf(*r) <= 1e-15 * scale) break;
    auto j = jacobian_at(x);
    if (!j) return fail(Kind::NoConvergence, {"the Jacobian has no finite value at an iterate"});
    std::vector<double> minus_r(r->size());
    for (size_t i = 0; i < m; ++i) minus_r[i] = -(*r)[i];
    const LeastSquares step = pivoted_least_squares(*j, minus_r, m, n, 1e-13);
    bool accepted = false;
    double lambda = 1;
    for (int h = 0; h < kMaxHalvings && !accepted; ++h, lambda /= 2) {
      std::vector<double> trial(n);
      for (size_t k = 0; k < n; ++k) trial[k] = x[k] + lambda * step.x[k];
      auto tr = residuals(p.equations, p.free, trial, pool);
      if (tr && norm2(*tr) < norm2(*r)) {
        x = std::move(trial);
        r = std::move(tr);
        accepted = true;
      }
    }
    if (!accepted || lambda * norm_inf(step.x) <= 1e-16 * scale) break;
  }
  const double tol = kResidualTol * (1 + norm_inf(x));
  if (!std::isfinite(norm_inf(x)))
    return fail(Kind::NoConvergence, {"the iterates left the finite numbers"});
  if (norm_inf(*r) > tol)
    return fail(Kind::NoConvergence, {fmt::format("the residual stays at {:.3g} (the fixed values may be inconsistent)",
                                                  norm_inf(*r))});
  auto j = jacobian_at(x);
  if (!j) return fail(Kind::NoConvergence, {"the Jacobian has no finite value at the solution"});
  const size_t rank = pivoted_least_squares(*j, std::vector<double>(m, 0.0), m, n, 1e-10).rank;
  if (rank < n)
    return fail(Kind::Underdetermined, {fmt::format("the equations determine only {} of the {} unknowns {} near the "
                                                    "solution", rank, n, names_of(pool, p.free))});
  Values out;
  for (double v : x) out.push_back(pool.float_(53, v));
  return out;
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
  const double tol = kResidualTol * (1 + largest_value);
  for (ExprId e : reduced.equations) {
    budget_poll();
    if (exact) {
      if (entry_zero_test(pool, subs(e, assignment, pool)) != ZeroVerdict::Zero)
        return fail(Kind::Verification, {fmt::format("{} = 0 is not proved at the values", plain_text(pool, e))});
      continue;
    }
    auto ball = interval_eval(env, e, pool);
    if (!ball) return fail(Kind::Verification, {fmt::format("{} has no value at the values", plain_text(pool, e))});
    const double bound = mpfr_get_d(ball->mag_upper().get(), MPFR_RNDU);
    if (!(bound <= tol))
      return fail(Kind::Verification, {fmt::format("{} = 0 fails by up to {:.3g}", plain_text(pool, e), bound)});
    worst = std::max(worst, bound);
  }
  return worst;
}

}  // namespace

std::expected<DaeInitialValues, DaeInitError> dae_consistent_initial_values(const Dae& dae,
                                                                           std::span<const DaeStartValue> start,
                                                                           ExprId t0, ExprPool& pool) {
  DaeInitialValues out;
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
  if (!t_value) return fail(Kind::NotANumber, {plain_text(pool, reduced.time_var)});
  numbers[reduced.time_var] = *t_value;
  for (const DaeStartValue& s : start) {
    if (!sym.is_unknown.contains(s.var) && !sym.is_param.contains(s.var))
      return fail(Kind::UnknownSymbol, {plain_text(pool, s.var)});
    auto q = number_value(s.value, pool);
    if (!q) return fail(Kind::NotANumber, {plain_text(pool, s.var)});
    if (s.fixed || sym.is_param.contains(s.var)) {
      numbers[s.var] = *q;
      given[s.var] = s.value;
    } else {
      problem.guesses[s.var] = q->get_d();
    }
  }
  for (ExprId p : sym.params)
    if (!numbers.contains(p)) return fail(Kind::MissingParameter, {plain_text(pool, p)});
  SubsMap assignment;
  for (const auto& [s, q] : numbers) assignment[s] = pool.from_rational(q);

  // Equations left with unknowns; constant ones must already hold.
  for (ExprId e : reduced.equations) {
    budget_poll();
    const ExprId at = subs(e, assignment, pool);
    if (!sorted_free_symbols(pool, at).empty()) {
      problem.equations.push_back(at);
    } else if (entry_zero_test(pool, at) == ZeroVerdict::NonZero) {
      return fail(Kind::Inconsistent, {fmt::format("{} = 0 fails at the fixed values", plain_text(pool, e))});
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
  for (size_t i = 0; i < edges.size(); ++i) matching.augment(int(i), all);
  std::vector<ExprId> unmatched;
  for (size_t j = 0; j < problem.free.size(); ++j)
    if (matching.owner(int(j)) < 0) unmatched.push_back(problem.free[j]);
  if (!unmatched.empty())
    return fail(Kind::Underdetermined, {fmt::format("no equation is left to determine {}", names_of(pool, unmatched))});

  Values solved;
  if (!problem.free.empty()) {
    auto exact = solve_exactly(problem, pool);
    auto values = exact ? std::move(*exact) : solve_by_newton(problem, pool);
    if (!values) return Fail(values.error());
    solved = std::move(*values);
    out.exact = exact.has_value();
  }
  for (size_t j = 0; j < problem.free.size(); ++j) {
    assignment[problem.free[j]] = solved[j];
    if (!out.exact) numbers[problem.free[j]] = *number_value(solved[j], pool);
  }
  auto residual = verify(reduced, assignment, numbers, out.exact, pool);
  if (!residual) return Fail(residual.error());
  out.max_residual = *residual;
  for (ExprId u : sym.unknowns) {
    auto g = given.find(u);
    out.values.emplace_back(u, g != given.end() ? g->second : assignment.at(u));
  }
  return out;
}

}  // namespace quorvane
