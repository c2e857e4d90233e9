#include "integrate/algebraic/substitution/generator_subst.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/substitution/generator_seams.hpp"
#include "integrate/algebraic/substitution/generator_subst_reduce.hpp"
#include "integrate/algebraic/substitution/subst_branches.hpp"
#include "integrate/algebraic/substitution/subst_steps.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/memo_rewriter.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "integrate/gate/seams.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/depth_guard.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kRule = "generator_substitution";
// Reductions handed to the driver per call, over all arguments; kinds that
// do not apply cost nothing.
constexpr unsigned kMaxAttempts = 8;

bool is_generator_head(Head h) {
  return h == Head::sin || h == Head::cos || h == Head::sinh || h == Head::cosh || h == Head::exp;
}

const node::Func* one_argument_call(ExprId e, const ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  return c && c->args.size() == 1 ? c : nullptr;
}


std::vector<GeneratorKind> attempt_list(const absl::flat_hash_set<Head>& heads) {
  using K = GeneratorKind;
  std::vector<GeneratorKind> kinds;
  if (heads.contains(Head::sin) || heads.contains(Head::cos)) kinds.insert(kinds.end(), {K::Tan, K::Cot, K::Cos, K::Sin, K::Sec, K::Csc});
  if (heads.contains(Head::sinh) || heads.contains(Head::cosh))
    kinds.insert(kinds.end(), {K::Tanh, K::Coth, K::Cosh, K::Sinh, K::Sech, K::Csch});
  if (heads.contains(Head::exp)) kinds.push_back(K::Exp);
  return kinds;
}

class TanExpander : public MemoRewriter<TanExpander, ExprId> {
 public:
  TanExpander(ExprId x, ExprPool& pool) : x_(x), pool_(pool) {}

 private:
  friend MemoRewriter;

  ExprId compute(ExprId e) {
    if (auto rebuilt = rewrite_sum_or_product(e, pool_)) return *rebuilt;
    const ExprData& d = pool_.node(e);
    if (const auto* p = std::get_if<node::Pow>(&d)) return pool_.pow(rewrite(p->base), p->exp);
    const auto* c = std::get_if<node::Func>(&d);
    if (!c) return e;
    if (c->args.size() != 1) return pool_.func(c->name, rewrite_all(c->args));
    const ExprId v = rewrite(c->args[0]);
    const Head h = pool_.head(e);
    if ((h == Head::tan || h == Head::tanh) && !is_free_of_rec(v, x_, pool_, free_memo_)) {
      const bool hyperbolic = h == Head::tanh;
      const ExprId s = pool_.func(hyperbolic ? "sinh" : "sin", {v});
      const ExprId co = pool_.func(hyperbolic ? "cosh" : "cos", {v});
      const ExprId minus_one = pool_.integer_i32(-1);
      return pool_.mul({s, pool_.pow(co, minus_one)});
    }
    return pool_.func(c->name, {v});
  }

  ExprId x_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

struct Answer {
  bool valued_at_poles;  // a value at every pole of the generator where f has one
  int finite_points;
  ExprId value;
  std::vector<SideCondition> conditions;

  bool better_than(const Answer& o) const {
    return valued_at_poles != o.valued_at_poles ? valued_at_poles : finite_points > o.finite_points;
  }
};

// One reduction integrated: an answer, the reason it gave none, or a budget stop.
using AttemptOutcome = std::variant<Answer, std::string, IntegrationError>;

class Search {
 public:
  Search(ExprId f, ExprId x, ExprId t, IntegrationContext& ctx) : f_(f), x_(x), t_(t), ctx_(ctx), pool_(ctx.pool) {
    const auto& grid = substitution_sample_grid();
    const auto finite = [this](double p) { return finite_at(f_, p); };
    for (double p : grid)
      if (finite(p)) f_points_.push_back(p);
    request_ = CertificationRequest{grid, {}, finite};
  }

  bool finite_everywhere(const Answer& a) const {
    return a.valued_at_poles && a.finite_points >= int(f_points_.size());
  }

  AttemptOutcome attempt(const GeneratorReduction& r, GeneratorKind kind, ExprId u, const mpq_class& c0,
                         const mpq_class& c1) {
    // A candidate corrected by the sign of the square factor w it took out of
    // the root has no value where w vanishes, and jumps there unless its
    // antiderivative vanishes too. Where f is finite at such a point the root
    // is integrated whole in t instead, where |w| is answered continuously or
    // not at all.
    const bool sign_candidates =
        r.has_sign_base && std::ranges::none_of(generator_preimages(kind, u, c0, c1, r.sign_base, t_, pool_),
                                                [&](double p) { return finite_beside(f_, x_, p, pool_); });
    const bool whole = r.status == GeneratorReduction::Status::RootRewritten && !sign_candidates;
    IntegrationResult inner = [&] {
      ContextSetting substituted(ctx_.nesting_mode, IntegrationContext::Nesting::Substituted);
      return ctx_.integrate(whole ? r.whole : r.reduced, t_);
    }();
    if (auto* e = std::get_if<IntegrationError>(&inner)) {
      if (is_budget_failure(*e)) return std::move(*e);
      if (e->kind == IntegrationError::Kind::NonElementary)
        return "the reduced integral ∫h(t) dt was reported non-elementary (" + e->text +
               "); that is a statement about t and is not imported";
      return "the reduced integral ∫h(t) dt declined: " + e->message();
    }
    const DerivedExpr& H = std::get<DerivedExpr>(inner);
    if (contains_rootsum(H.value, pool_)) return std::string("the reduced integral needs an unevaluable RootSum");
    const SubsMap back{{t_, r.generator}};
    const auto back_substitute = [&](ExprId e) { return simplify(subs(e, back, pool_), pool_).value; };
    const ExprId F1 = back_substitute(H.value);
    std::vector<ExprId> candidates{F1};
    if (sign_candidates && r.status == GeneratorReduction::Status::RootRewritten)
      candidates.push_back(simplify(pool_.mul({F1, back_substitute(r.sign_ratio)}), pool_).value);
    if (sign_candidates) {
      // w/√(w²): the sign of the square factor the root lost.
      const ExprId w = r.sign_base;
      const ExprId two = pool_.integer_i32(2), minus_one = pool_.integer_i32(-1);
      const ExprId root = pool_.func("sqrt", {pool_.pow(w, two)});
      candidates.push_back(simplify(pool_.mul({F1, back_substitute(pool_.mul({w, pool_.pow(root, minus_one)}))}), pool_).value);
    }
    // Written back, t has no value at the poles of the generator: an answer
    // with one there wherever f has one is preferred.
    const std::vector<ExprId> poles = generator_pole_points(kind, u, c0, c1, pool_);
    std::optional<Answer> best;
    for (ExprId F : candidates) {
      budget_poll();
      if (!is_free_of(F, t_, pool_) || !accepted(F)) continue;
      const int count = int(std::ranges::count_if(f_points_, [&](double p) { return finite_at(F, p); }));
      Answer a{has_values_at(F, x_, poles, pool_, f_), count, F, {}};
      if (!best || a.better_than(*best)) best = std::move(a);
    }
    if (!best) return "no back-substituted candidate for t = " + message_text(pool_, r.generator) + " passed the gate";
    best->conditions = conditions_back_substituted(H.steps, back, pool_);
    // Where the answer has no value at the poles of g it holds on the
    // intervals between them.
    if (auto pole = generator_pole_call(kind, u, pool_); pole && !has_values_at(best->value, x_, poles, pool_))
      add_fact_once(best->conditions, SideCondition::non_zero(*pole));
    return std::move(*best);
  }

 private:
  bool finite_at(ExprId e, double p) const {
    const auto v = eval_f64_with_registry(e, x_, pool_, p);
    return v && std::isfinite(*v);
  }

  // The gate depends on F, f and x alone (the request is f's): its verdict is
  // kept for the outermost call by F and f's simplified spelling, as the
  // search meets one reduction of f, spelled several ways, on many branches.
  bool accepted(ExprId F) {
    if (!f_spelling_) f_spelling_ = simplify(f_, pool_).value;
    const auto key = std::tuple{F, *f_spelling_, x_};
    if (const auto known = ctx_.substitution_gate.find(key); known != ctx_.substitution_gate.end()) return known->second;
    const ResidualCertificate c =
        certify_residual_on_boxes(F, ResidualTarget{f_, {}}, x_, request_,
                                  points_only_certification(kSubstitutionCheckPoints), pool_);
    const bool ok = is_accepted(c) && derivative_agrees_where_not_real(F, f_, x_, request_.abscissae, pool_) &&
                    verify_antiderivative(F, f_, x_, pool_) != Verdict::Rejected;
    ctx_.substitution_gate.emplace(key, ok);
    return ok;
  }

  ExprId f_, x_, t_;
  IntegrationContext& ctx_;
  ExprPool& pool_;
  std::optional<ExprId> f_spelling_;  // f simplified, when a candidate first meets the gate
  std::vector<double> f_points_;
  CertificationRequest request_;
};

}  // namespace

bool has_nonpolynomial_radicand(ExprId e, ExprId x, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_memo;
  const auto nonpolynomial = [&](ExprId r) {
    return !is_free_of_rec(r, x, pool, free_memo) && !expr_to_qpoly(r, x, pool);
  };
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId c : a->children) enter(c);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId c : m->children) enter(c);
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(p->exp));
      if (k && k->value.inner.get_den() != 1 && nonpolynomial(p->base)) return true;
      enter(p->base);
    } else if (const auto* c = std::get_if<node::Func>(&d)) {
      const Head h = pool.head(id);
      if ((h == Head::sqrt || h == Head::cbrt) && c->args.size() == 1 && nonpolynomial(c->args[0])) return true;
      for (ExprId a : c->args) enter(a);
    }
    return false;
  });
}

ExprId expand_tan_tanh(ExprId e, ExprId x, ExprPool& pool) {
  require_walkable(pool, e);
  return TanExpander(x, pool).rewrite(e);
}

std::vector<ExprId> collect_generator_arguments(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  absl::flat_hash_map<ExprId, bool> free_memo;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* c = one_argument_call(id, pool)) {
      const ExprId v = c->args[0];
      if (is_generator_head(pool.head(id)) && !is_free_of_rec(v, x, pool, free_memo) &&
          std::ranges::find(out, v) == out.end())
        out.push_back(v);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

absl::flat_hash_set<Head> collect_generator_functions(ExprId e, ExprId u, const ExprPool& pool) {
  absl::flat_hash_set<Head> heads;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* c = one_argument_call(id, pool); c && c->args[0] == u && is_generator_head(pool.head(id)))
      heads.insert(pool.head(id));
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return heads;
}

StrategyOutcome integrate_generator_substitution(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const ExprId t = placeholder(pool, "$gensubst_t$");
  if (t == x || !has_nonpolynomial_radicand(f, x, pool)) return Declined{};
  const ExprId fs = simplify(expand_tan_tanh(f, x, pool), pool).value;
  const std::vector<ExprId> arguments = collect_generator_arguments(fs, x, pool);
  if (arguments.empty()) return Declined{};
  Search search(f, x, t, ctx);
  std::optional<Answer> best;
  std::optional<std::string> reason;
  unsigned attempts = 0;
  // The integrand as given first; then, for the generators it did not reduce
  // under, with integer powers of products distributed (cot u as cos u/sin u
  // reduces under t = cot u only so). An answer that the first round leaves
  // with no value at a pole of its generator, where f is finite, is bettered
  // in the second.
  absl::flat_hash_set<std::pair<ExprId, GeneratorKind>> reduced;
  for (const ReductionSpelling spelling : {ReductionSpelling::as_given, ReductionSpelling::powers_distributed}) {
    for (ExprId u : arguments) {
      auto q = expr_to_qpoly(u, x, pool);
      if (!q || q->size() != 2) continue;  // u = c0 + c1·x with c1 ≠ 0
      for (GeneratorKind kind : attempt_list(collect_generator_functions(fs, u, pool))) {
        if (attempts >= kMaxAttempts) break;
        budget_poll();
        if (reduced.contains(std::pair{u, kind})) continue;
        const GeneratorReduction r = reduce_under_generator(fs, f, x, u, (*q)[1], kind, t, pool, spelling);
        if (r.status == GeneratorReduction::Status::NotApplicable) continue;
        reduced.insert(std::pair{u, kind});
        ++attempts;
        AttemptOutcome out = search.attempt(r, kind, u, (*q)[0], (*q)[1]);
        if (auto* stop = std::get_if<IntegrationError>(&out)) return std::move(*stop);
        if (auto* why = std::get_if<std::string>(&out)) {
          reason = std::move(*why);
          continue;
        }
        Answer& a = std::get<Answer>(out);
        if (!best || a.better_than(*best)) best = std::move(a);
        // Finite wherever f is, poles included: no later generator can do better.
        if (search.finite_everywhere(*best)) break;
      }
      if (attempts >= kMaxAttempts || (best && search.finite_everywhere(*best))) break;
    }
    if (attempts >= kMaxAttempts || (best && search.finite_everywhere(*best))) break;
  }
  if (best) {
    std::vector<RewriteStep> steps;
    push_step(steps, RewriteStep{kRule, f, best->value, std::move(best->conditions)});
    return DerivedExpr{std::move(steps), best->value};
  }
  if (reason) return IntegrationError::not_implemented("generator substitution t = g(x) reduced the integrand, but " + *reason);
  return Declined{};
}

}  // namespace quorvane
