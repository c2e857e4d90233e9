#include "ode/verify.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "ode/common.hpp"

namespace quorvane::ode {

namespace {

// Precision of the ball check, and the width below which an enclosure of the
// residual that holds 0 counts as agreement: 2^-150, about 7e-46.
constexpr uint32_t kCheckBits = 320;
constexpr long kAgreeExponent = -150;

// Abscissae and constant values of the numeric check, as exact rationals.
constexpr int kPoints[][2] = {{11, 100}, {27, 100}, {43, 100}, {61, 100}, {79, 100}, {13, 10}, {17, 7}};
constexpr int kConstantRows[][5][2] = {
    {{57, 10}, {43, 10}, {32, 5}, {51, 10}, {49, 10}},
    {{17, 2}, {39, 5}, {33, 5}, {46, 5}, {71, 10}},
    {{-123, 10}, {10, 1}, {-117, 10}, {21, 2}, {-47, 5}},
};
// Values of any other free symbol (a parameter of the equation).
constexpr int kParameterValues[][2] = {{7, 3}, {11, 5}, {13, 4}, {19, 6}, {23, 7}, {29, 9}};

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

enum class Sample { Agree, Disagree, Unknown };

Sample sample(ExprId r, const IntervalEnv& env, const ExprPool& pool) {
  auto v = evaluate_interval(r, pool, env);
  if (!v) return Sample::Unknown;
  if (!v->contains_zero()) return Sample::Disagree;
  const Mpfr mag = v->mag_upper();
  if (mpfr_zero_p(mag.get()) || (mpfr_number_p(mag.get()) && mpfr_get_exp(mag.get()) < kAgreeExponent))
    return Sample::Agree;
  return Sample::Unknown;
}

}  // namespace

DsolveResult<Verification> verify_ode_candidate(const DsolveProblem& problem, ExprId candidate,
                                                const std::vector<ExprId>& constants, ExprPool& pool) {
  const size_t n = problem.derivs.size();
  std::vector<ExprId> d{candidate};
  for (size_t k = 1; k <= n; ++k) {
    budget_poll();
    auto dk = dsolve_diff(d.back(), problem.x, pool);
    if (!dk) return std::unexpected(dk.error());
    d.push_back(*dk);
  }
  ExprId residual = dsolve_subs_simplify(problem.equation, problem.y, d[0], pool);
  for (size_t k = 1; k <= n; ++k) residual = dsolve_subs_simplify(residual, problem.derivs[k - 1], d[k], pool);
  const ExprId r1 = dsolve_simplify(residual, pool);
  if (dsolve_is_zero(r1, pool)) return Verification{};
  budget_poll();
  if (dsolve_is_zero(dsolve_full_simplify(r1, pool), pool)) return Verification{};

  // Numeric stage: every free symbol of the residual gets an exact value,
  // except y and its derivative symbols, whose presence is a rejection.
  const auto symbols = free_symbols(r1, pool);
  for (ExprId s : symbols)
    if (s == problem.y || std::find(problem.derivs.begin(), problem.derivs.end(), s) != problem.derivs.end())
      return std::unexpected(DsolveError::rejected("residual still contains the unknown or a derivative symbol: " +
                                                   message_text(pool, r1)));
  uint64_t agree = 0, disagree = 0, unknown = 0;
  std::vector<mpq_class> points;
  for (const auto& point : kPoints) {
    const mpq_class xv(point[0], point[1]);
    bool point_agrees = false;
    for (const auto& row : kConstantRows) {
      budget_poll();
      IntervalEnv env(kCheckBits);
      size_t parameter = 0;
      for (ExprId s : symbols) {
        mpq_class v;
        if (s == problem.x) {
          v = xv;
        } else if (auto it = std::find(constants.begin(), constants.end(), s); it != constants.end()) {
          const auto& c = row[(it - constants.begin()) % 5];
          v = mpq_class(c[0], c[1]);
        } else {
          const auto& c = kParameterValues[parameter++ % std::size(kParameterValues)];
          v = mpq_class(c[0], c[1]);
        }
        v.canonicalize();
        env.bind(s, ArbBall::from_rational(v, kCheckBits));
      }
      switch (sample(r1, env, pool)) {
        case Sample::Agree: ++agree; point_agrees = true; break;
        case Sample::Disagree: ++disagree; break;
        case Sample::Unknown: ++unknown; break;
      }
    }
    if (point_agrees) points.push_back(xv);
  }
  if (disagree == 0 && agree >= 6 && points.size() >= 3) return Verification{Verification::Kind::Numeric, std::move(points)};
  return std::unexpected(DsolveError::rejected(
      "residual did not reduce to zero (samples: " + std::to_string(agree) + " agreeing, " +
      std::to_string(disagree) + " disagreeing, " + std::to_string(unknown) +
      " undecided or not evaluable): " + message_text(pool, r1)));
}

std::optional<double> dsolve_eval_f64(ExprId e, const F64Bindings& env, const ExprPool& pool) {
  auto v = eval_f64(e, pool, env);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace quorvane::ode
