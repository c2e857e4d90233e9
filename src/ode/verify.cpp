#include "ode/verify.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "ode/common.hpp"
#include "ode/real_zeros.hpp"
#include "ode/sample_points.hpp"

namespace quorvane::ode {

namespace {

// Precision of the ball check, and the width below which an enclosure of the
// residual that holds 0 counts as agreement: 2^-150, about 7e-46.
constexpr uint32_t kCheckBits = 320;
constexpr long kAgreeExponent = -150;

// Values of the constants, as exact rationals: three rows.
constexpr int kConstantRows[][5][2] = {
    {{57, 10}, {43, 10}, {32, 5}, {51, 10}, {49, 10}},
    {{17, 2}, {39, 5}, {33, 5}, {46, 5}, {71, 10}},
    {{-123, 10}, {10, 1}, {-117, 10}, {21, 2}, {-47, 5}},
};
// Values of any other free symbol (a parameter of the equation).
constexpr int kParameterValues[][2] = {{7, 3}, {11, 5}, {13, 4}, {19, 6}, {23, 7}, {29, 9}};
// A candidate with more distinct |u| than this is not split into sides.
constexpr size_t kMaxAbsArguments = 4;

std::vector<ExprId> free_symbols(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out, stack{e};
  absl::flat_hash_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId c = stack.back();
    stack.pop_back();
    if (!seen.insert(c).second) continue;
    if (pool.kind(c) == NodeKind::Symbol) out.push_back(c);
    for_each_child(pool.node(c), Children::All, [&](ExprId g) { stack.push_back(g); });
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The distinct u of the |u| in e with u a polynomial in x.
std::vector<ExprId> abs_arguments(ExprId e, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(e, pool, [&](ExprId c, const ExprData& node, auto&& enter) {
    const auto* f = std::get_if<node::Func>(&node);
    if (f && pool.head(c) == Head::abs && f->args.size() == 1 && polynomial_in_x(f->args[0], x, pool) &&
        std::find(out.begin(), out.end(), f->args[0]) == out.end())
      out.push_back(f->args[0]);
    for_each_child(node, Children::All, enter);
    return false;
  });
  return out;
}

// The candidate where each |u_i| is s_i·u_i: the sides of the zeros of the
// arguments. Every sign pattern is a branch, except where the arguments have
// rational coefficients: their zeros, found exactly, show which patterns occur
// on the real line.
struct Branch {
  std::vector<int> signs;
  ExprId candidate;
  ExprId residual;
};

std::vector<std::vector<int>> sign_patterns(const std::vector<ExprId>& args, ExprId x, ExprPool& pool) {
  std::vector<std::vector<int>> all;
  for (size_t m = 0; m < (size_t(1) << args.size()); ++m) {
    std::vector<int> s;
    for (size_t i = 0; i < args.size(); ++i) s.push_back((m >> i) & 1 ? -1 : 1);
    all.push_back(std::move(s));
  }
  if (args.empty()) return all;
  const auto zeros = real_zeros(args, x, pool);
  if (!zeros) return all;
  std::vector<std::vector<int>> occurring;
  for (const mpq_class& p : points_between(*zeros)) {
    budget_poll();
    std::vector<int> s;
    for (ExprId u : args) {
      const auto v = rational_value(dsolve_simplify(subs(u, {{x, pool.from_rational(p)}}, pool), pool), pool);
      if (!v || *v == 0) return all;
      s.push_back(*v > 0 ? 1 : -1);
    }
    if (std::find(occurring.begin(), occurring.end(), s) == occurring.end()) occurring.push_back(std::move(s));
  }
  return occurring;
}

// The equation with y and its derivatives replaced by the candidate's,
// simplified once.
DsolveResult<ExprId> residual_of(const DsolveProblem& problem, ExprId candidate, ExprPool& pool) {
  std::vector<ExprId> d{candidate};
  for (size_t k = 1; k <= problem.derivs.size(); ++k) {
    budget_poll();
    auto dk = dsolve_diff(d.back(), problem.x, pool);
    if (!dk) return std::unexpected(dk.error());
    d.push_back(*dk);
  }
  ExprId residual = dsolve_subs_simplify(problem.equation, problem.y, d[0], pool);
  for (size_t k = 1; k < d.size(); ++k) residual = dsolve_subs_simplify(residual, problem.derivs[k - 1], d[k], pool);
  return dsolve_simplify(residual, pool);
}

enum class Sample { Agree, Disagree, Undecided, NotReal };

// A residual with no ball at the point has no real value there (or no ball
// rule): the point lies outside what the check can look at.
Sample sample(ExprId r, const IntervalEnv& env, const ExprPool& pool) {
  auto v = evaluate_interval(r, pool, env);
  if (!v) return Sample::NotReal;
  if (!v->contains_zero()) return Sample::Disagree;
  const Mpfr mag = v->mag_upper();
  if (mpfr_zero_p(mag.get()) || (mpfr_number_p(mag.get()) && mpfr_get_exp(mag.get()) < kAgreeExponent))
    return Sample::Agree;
  return Sample::Undecided;
}

mpq_class row_value(const int (&v)[2]) {
  mpq_class q(v[0], v[1]);
  q.canonicalize();
  return q;
}

}  // namespace

DsolveResult<Verification> verify_ode_candidate(const DsolveProblem& problem, ExprId candidate,
                                                const std::vector<ExprId>& constants, ExprPool& pool) {
  const ExprId x = problem.x;
  std::vector<ExprId> args = abs_arguments(candidate, x, pool);
  if (args.size() > kMaxAbsArguments) args.clear();
  std::vector<Branch> branches;
  for (auto& signs : sign_patterns(args, x, pool)) {
    SubsMap sides;
    for (size_t i = 0; i < args.size(); ++i) {
      const ExprId magnitude = pool.func("abs", {args[i]});
      sides.emplace(magnitude, signs[i] > 0 ? args[i] : dsolve_neg(args[i], pool));
    }
    const ExprId c = sides.empty() ? candidate : dsolve_simplify(subs(candidate, sides, pool), pool);
    auto r = residual_of(problem, c, pool);
    if (!r) return std::unexpected(r.error());
    branches.push_back({std::move(signs), c, *r});
  }
  bool exact = true;
  for (const Branch& b : branches) {
    if (dsolve_is_zero(b.residual, pool)) continue;
    budget_poll();
    if (dsolve_is_zero(dsolve_full_simplify(b.residual, pool), pool)) continue;
    // A side where |u| is −u leaves quotients such as x·(−x)^−1 that only
    // cancelling over one denominator takes apart.
    if (!args.empty() && dsolve_is_zero(dsolve_cancel(b.residual, {x}, pool), pool)) continue;
    exact = false;
    break;
  }
  if (exact) return Verification{};

  // Numeric stage: every free symbol of the residuals gets an exact value,
  // except y and its derivative symbols, whose presence is a rejection.
  std::vector<ExprId> symbols;
  for (const Branch& b : branches)
    for (ExprId e : {b.residual, b.candidate})
      for (ExprId s : free_symbols(e, pool))
        if (std::find(symbols.begin(), symbols.end(), s) == symbols.end()) symbols.push_back(s);
  std::sort(symbols.begin(), symbols.end());
  const ExprId shown = branches.front().residual;
  for (ExprId s : symbols)
    if (s == problem.y || std::find(problem.derivs.begin(), problem.derivs.end(), s) != problem.derivs.end())
      return std::unexpected(DsolveError::rejected("residual still contains the unknown or a derivative symbol: " +
                                                   message_text(pool, shown)));
  std::vector<ExprId> scanned{candidate};
  for (const Branch& b : branches) scanned.push_back(b.residual);
  const auto factors = singular_factors(scanned, x, pool);

  // The samples are taken where the answer has a real value, or, for an answer
  // real at none of the abscissae (a complex family of a real equation),
  // wherever its residual has one. A disagreement counts wherever it is met.
  struct Record {
    size_t row, side;
    mpq_class x;
    bool answer_real;
    Sample result;
  };
  std::vector<Record> records;
  std::vector<size_t> stretches;
  for (const auto& row : kConstantRows) {
    std::vector<std::pair<ExprId, mpq_class>> values;
    SubsMap exact_values;
    size_t parameter = 0;
    for (ExprId s : symbols) {
      if (s == x) continue;
      mpq_class v;
      if (auto it = std::find(constants.begin(), constants.end(), s); it != constants.end())
        v = row_value(row[(it - constants.begin()) % 5]);
      else
        v = row_value(kParameterValues[parameter++ % std::size(kParameterValues)]);
      exact_values.emplace(s, pool.from_rational(v));
      values.emplace_back(s, std::move(v));
    }
    const SamplePlan plan = plan_samples(factors, exact_values, x, pool);
    stretches.push_back(plan.zeros.size() + 1);
    for (const mpq_class& p : plan.abscissae) {
      budget_poll();
      IntervalEnv env(kCheckBits);
      env.bind(x, ArbBall::from_rational(p, kCheckBits));
      for (const auto& [s, v] : values) env.bind(s, ArbBall::from_rational(v, kCheckBits));
      std::vector<int> signs;
      for (ExprId u : args) {
        auto b = evaluate_interval(u, pool, env);
        if (!b || b->contains_zero()) break;
        signs.push_back(mpfr_sgn(b->mid.get()) > 0 ? 1 : -1);
      }
      auto branch = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.signs == signs; });
      if (signs.size() != args.size() || branch == branches.end()) continue;
      const bool answer_real = evaluate_interval(branch->candidate, pool, env).has_value();
      records.push_back({stretches.size() - 1, plan.stretch(p), p, answer_real, sample(branch->residual, env, pool)});
    }
  }
  const bool real_somewhere = std::any_of(records.begin(), records.end(), [](const Record& r) { return r.answer_real; });

  // Every stretch between zeros where a counted sample has a real residual
  // (or, for a family written with |u|, a real value) must hold an agreeing
  // sample: both sides of each singular point are checked.
  uint64_t agree = 0, disagree = 0, unknown = 0;
  std::vector<std::vector<uint8_t>> real(stretches.size()), agreed(stretches.size());
  for (size_t r = 0; r < stretches.size(); ++r) real[r].assign(stretches[r], 0), agreed[r].assign(stretches[r], 0);
  std::vector<mpq_class> points;
  for (const Record& r : records) {
    if (r.result == Sample::Disagree) ++disagree;
    if (real_somewhere && !r.answer_real) continue;
    if (r.result != Sample::NotReal || (!args.empty() && r.answer_real)) real[r.row][r.side] = 1;
    if (r.result == Sample::Agree) {
      ++agree;
      agreed[r.row][r.side] = 1;
      if (std::find(points.begin(), points.end(), r.x) == points.end()) points.push_back(r.x);
    } else if (r.result != Sample::Disagree) {
      ++unknown;
    }
  }
  bool every_side = true;
  for (size_t r = 0; r < stretches.size(); ++r)
    for (size_t i = 0; i < stretches[r]; ++i) every_side = every_side && (!real[r][i] || agreed[r][i]);
  std::sort(points.begin(), points.end());
  if (disagree == 0 && every_side && agree >= 6 && points.size() >= 3)
    return Verification{Verification::Kind::Numeric, std::move(points)};
  return std::unexpected(DsolveError::rejected(
      "residual did not reduce to zero (samples: " + std::to_string(agree) + " agreeing, " +
      std::to_string(disagree) + " disagreeing, " + std::to_string(unknown) + " undecided or not evaluable" +
      (every_side ? "" : "; a side of a singular point had no agreeing sample") + "): " + message_text(pool, shown)));
}

std::optional<double> dsolve_eval_f64(ExprId e, const F64Bindings& env, const ExprPool& pool) {
  auto v = eval_f64(e, pool, env);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace quorvane::ode
