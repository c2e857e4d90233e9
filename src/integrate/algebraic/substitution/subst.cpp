#include "integrate/algebraic/substitution/subst.hpp"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/substitution/subst_branches.hpp"
#include "integrate/algebraic/substitution/subst_fit.hpp"
#include "integrate/algebraic/substitution/subst_steps.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/memo_rewriter.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/display.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/depth_guard.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kRule = "rationalizing_substitution";
// The least common multiple of the root indices: past it the rational
// integrand in u has degrees the strategy does not take on.
constexpr uint64_t kMaxIndexLcm = 12;
// Where an even root's radicand is sampled it must exceed this.
constexpr double kSmallestRadicand = 1e-4;

struct Occurrence {
  uint64_t index;
  ExprId radicand;
  bool real_cube_root = false;  // a cbrt call, not a principal power
};

// The radicals of e: powers with a non-integer rational exponent and sqrt and
// cbrt calls, of something that depends on x; a radical's own base is not entered.
std::vector<Occurrence> collect_radical_occurrences(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<Occurrence> out;
  absl::flat_hash_map<ExprId, bool> free_memo;
  const auto depends = [&](ExprId r) { return !is_free_of_rec(r, x, pool, free_memo); };
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId c : a->children) enter(c);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId c : m->children) enter(c);
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(p->exp));
      const mpz_class* q = k ? &k->value.inner.get_den() : nullptr;
      if (q && *q >= 2 && q->fits_ulong_p() && depends(p->base))
        out.push_back({q->get_ui(), p->base});
      else
        enter(p->base);
    } else if (const auto* c = std::get_if<node::Func>(&d)) {
      const Head h = pool.head(id);
      if ((h == Head::sqrt || h == Head::cbrt) && c->args.size() == 1 && depends(c->args[0]))
        out.push_back({h == Head::sqrt ? 2u : 3u, c->args[0], h == Head::cbrt});
      else
        for (ExprId a : c->args) enter(a);
    }
    return false;
  });
  return out;
}

// e written in u where u^N = R; none where x remains outside R.
class RootVariableRewriter : public MemoRewriter<RootVariableRewriter, std::optional<ExprId>> {
 public:
  RootVariableRewriter(ExprId x, ExprId R, int64_t N, ExprId u, ExprPool& pool) : x_(x), R_(R), N_(N), u_(u), pool_(pool) {}

 private:
  friend MemoRewriter;

  ExprId u_power(int64_t k) {
    const ExprId e = pool_.integer_i64(k);
    return pool_.pow(u_, e);
  }

  std::optional<ExprId> compute(ExprId e) {
    if (e == R_) return u_power(N_);
    if (is_free_of_rec(e, x_, pool_, free_memo_)) return e;
    if (e == x_) return std::nullopt;
    if (auto rebuilt = rewrite_sum_or_product(e, pool_)) return *rebuilt;
    const ExprData& d = pool_.node(e);
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      if (p->base == R_) {
        auto k = expr_as_rational(p->exp, pool_);
        if (!k) return std::nullopt;
        const mpq_class kn = *k * N_;
        if (kn.get_den() != 1 || !kn.get_num().fits_sint_p()) return std::nullopt;
        return u_power(kn.get_num().get_si());
      }
      if (!is_free_of_rec(p->exp, x_, pool_, free_memo_)) return std::nullopt;
      auto b = rewrite(p->base);
      if (!b) return std::nullopt;
      return pool_.pow(*b, p->exp);
    }
    if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1 && c->args[0] == R_) {
      const Head h = pool_.head(e);
      if (h == Head::sqrt && N_ % 2 == 0) return u_power(N_ / 2);
      if (h == Head::cbrt && N_ % 3 == 0) return u_power(N_ / 3);
    }
    return std::nullopt;
  }

  ExprId x_, R_;
  int64_t N_;
  ExprId u_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

// D of dx/du = N·u^(N−1)/D, by the radicand's function: a·(1 + u^(2N)) for
// tan, −a·(1 + u^(2N)) for cot, a·(1 − u^(2N)) for tanh, a·u^N for exp.
std::optional<ExprId> root_variable_jacobian_denominator(Head h, const mpq_class& a, ExprId u, int64_t N, ExprPool& pool) {
  const ExprId an = pool.from_rational(a);
  const ExprId one = pool.integer_i32(1);
  const ExprId two_n = pool.integer_i64(2 * N);
  const ExprId n_node = pool.integer_i64(N);
  switch (h) {
    case Head::tan: return pool.mul({an, pool.add({one, pool.pow(u, two_n)})});
    case Head::cot: return pool.mul({pool.integer_i32(-1), an, pool.add({one, pool.pow(u, two_n)})});
    case Head::tanh: return pool.mul({an, pool.add({one, pool.mul({pool.integer_i32(-1), pool.pow(u, two_n)})})});
    case Head::exp: return pool.mul({an, pool.pow(u, n_node)});
    default: return std::nullopt;
  }
}


struct Candidate {
  ExprId value;                    // in u
  std::vector<RewriteStep> steps;  // of its integration, in u
};

}  // namespace

StrategyOutcome integrate_rationalizing_substitution(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const std::vector<Occurrence> occurrences = collect_radical_occurrences(f, x, pool);
  if (occurrences.empty()) return Declined{};
  const ExprId R = occurrences.front().radicand;
  uint64_t N = 1;
  bool real_cube_roots = true;
  for (const Occurrence& o : occurrences) {
    real_cube_roots = real_cube_roots && o.real_cube_root;
    if (o.radicand != R) return Declined{};
    N = N / std::gcd(N, o.index) * o.index;
    if (N > kMaxIndexLcm) return Declined{};
  }
  if (expr_to_qpoly(R, x, pool)) return Declined{};
  const Head kind = pool.head(R);
  const auto* call = std::get_if<node::Func>(&pool.node(R));
  if (!call || call->args.size() != 1 ||
      (kind != Head::tan && kind != Head::cot && kind != Head::tanh && kind != Head::exp))
    return Declined{};
  auto g = expr_to_qpoly(call->args[0], x, pool);
  if (!g || g->size() != 2) return Declined{};
  const mpq_class a = (*g)[1];

  const ExprId u = placeholder(pool, "$subst_u$");
  require_walkable(pool, f);
  auto fu = RootVariableRewriter(x, R, int64_t(N), u, pool).rewrite(f);
  if (!fu) return Declined{};
  const ExprId D = *root_variable_jacobian_denominator(kind, a, u, int64_t(N), pool);
  const ExprId n_node = pool.integer_i64(int64_t(N)), n_minus_1 = pool.integer_i64(int64_t(N) - 1);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId dx_du = pool.mul({n_node, pool.pow(u, n_minus_1), pool.pow(D, minus_one)});
  const ExprId h = simplify(pool.mul({*fu, dx_du}), pool).value;
  auto rational = expr_to_qpoly_pair(h, u, pool);
  if (!rational) return Declined{};

  std::vector<Candidate> candidates;
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  IntegrationResult inner = integrate_substituted(h, u, ctx);
  if (auto* e = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*e)) return std::move(*e);
  } else if (auto& H = std::get<DerivedExpr>(inner); !contains_rootsum(H.value, pool)) {
    candidates.push_back({H.value, std::move(H.steps)});
  }
  // Tried whether or not the exact route answered: its sums over roots are
  // refused inside a substitution, which the fit can write out.
  if (auto fitted = fitted_rational_antiderivative(qpoly_trimmed(rational->first), qpoly_trimmed(rational->second), u, pool))
    candidates.push_back({*fitted, {}});
  if (candidates.empty()) {
    return IntegrationError::not_implemented("rationalizing substitution u^" + std::to_string(N) + " = " +
                                             message_text(pool, R) +
                                             " produced a rational integrand this engine cannot integrate");
  }

  // u = R^(1/N) as the integrand wrote it: the real cube root where it had
  // cbrt calls only (real for R < 0 too), else the principal root.
  const ExprId inverse_index = pool.rational_i32(1, int32_t(N));
  const bool real_root = N == 3 && real_cube_roots;
  const ExprId v = N == 2 ? pool.func("sqrt", {R}) : real_root ? pool.func("cbrt", {R}) : pool.pow(R, inverse_index);
  const SubsMap back{{u, v}};
  const auto in_domain = [&](double p) {
    const auto r = eval_f64_with_registry(R, x, pool, p);
    return r && std::isfinite(*r) && (real_root || *r > kSmallestRadicand);
  };
  const auto& grid = substitution_sample_grid();
  const CertificationRequest request{grid, {}, in_domain};
  for (const Candidate& c : candidates) {
    budget_poll();
    const ExprId F = simplify(subs(c.value, back, pool), pool).value;
    const ResidualCertificate cert =
        certify_residual_on_boxes(F, ResidualTarget{f, {}}, x, request,
                                  points_only_certification(kSubstitutionCheckPoints), pool);
    if (!is_accepted(cert) || !derivative_agrees_where_not_real(F, f, x, grid, pool) ||
        verify_antiderivative(F, f, x, pool) == Verdict::Rejected)
      continue;
    std::vector<SideCondition> conditions = conditions_back_substituted(c.steps, back, pool);
    // An odd root of tan or cot is real on both sides of a pole, where the
    // answer may jump: it holds between the poles.
    if (kind == Head::tan || kind == Head::cot) {
      const ExprId pole = pool.func(kind == Head::tan ? "cos" : "sin", {call->args[0]});
      add_fact_once(conditions, SideCondition::non_zero(pole));
    }
    std::vector<RewriteStep> steps;
    push_step(steps, RewriteStep{kRule, f, F, std::move(conditions)});
    return DerivedExpr{std::move(steps), F};
  }
  return Declined{};
}

}  // namespace quorvane
