#include "integrate/driver/continuous_arctangent.hpp"

#include <algorithm>
#include <optional>

#include "derivative/diff.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// The radicands of the square roots in e: sqrt(u) and u^(k/2).
std::vector<ExprId> square_root_radicands(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  auto note = [&](ExprId u) {
    if (std::ranges::find(out, u) == out.end()) out.push_back(u);
  };
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* c = std::get_if<node::Func>(&d); c && pool.head(id) == Head::sqrt && c->args.size() == 1) {
      note(c->args[0]);
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto k = expr_as_rational(w->exp, pool);
      if (k && k->get_den() == 2) note(w->base);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

// 1 when every term of e, expanded, has a positive numeric coefficient, −1
// when every one has a negative one, 0 otherwise.
int sign_of_terms(ExprId e, ExprPool& pool) {
  const ExprId expanded = simplify_expanded(e, pool).value;
  const auto* sum = std::get_if<node::Add>(&pool.node(expanded));
  const std::vector<ExprId> terms = sum ? sum->children : std::vector<ExprId>{expanded};
  int sign = 0;
  for (ExprId term : terms) {
    int s = 1;
    const auto* m = std::get_if<node::Mul>(&pool.node(term));
    for (ExprId c : m ? m->children : std::vector<ExprId>{term})
      if (const auto v = expr_as_rational(c, pool)) s *= sgn(*v);
    if (s == 0 || (sign != 0 && s != sign)) return 0;
    sign = s;
  }
  return sign;
}

// α and β are real where every radicand in them is positive: those the
// symbols' domains do not decide are conditions of the form.
std::vector<SideCondition> realness_conditions(ExprId alpha, ExprId beta, const ExprPool& pool) {
  std::vector<SideCondition> out;
  for (ExprId e : {alpha, beta})
    for (ExprId u : square_root_radicands(e, pool))
      if (sign_by_domains(pool, u) != 1) add_fact_once(out, SideCondition::positive(u));
  return out;
}

// What tells the sign of a real α: α itself and, for α = P/√R with one
// root, P and R/P, which have its sign wherever R > 0 and which the
// symbols' domains may decide where α's own form does not ((b − a)/√(a² − b²)
// is negative for positive a and b: R/P = −(a + b)).
std::vector<ExprId> sign_witnesses(ExprId alpha, ExprPool& pool) {
  std::vector<ExprId> out{alpha};
  const std::vector<ExprId> radicands = square_root_radicands(alpha, pool);
  if (radicands.size() != 1) return out;
  const ExprId P = simplify(pool.mul({alpha, pool.func("sqrt", {radicands[0]})}), pool).value;
  if (!square_root_radicands(P, pool).empty()) return out;
  out.push_back(P);
  if (auto q = cancel(pool, pool.mul({radicands[0], pool.pow(P, pool.integer_i32(-1))}), {})) out.push_back(*q);
  return out;
}

// The sign of a real α where the domains decide it; none otherwise.
std::optional<int> witnessed_sign(const std::vector<ExprId>& witnesses, const ExprPool& pool) {
  for (ExprId w : witnesses)
    if (const auto s = sign_by_domains(pool, w); s && *s != 0) return s;
  return std::nullopt;
}

// The sign whose witness reads positive (or negative) term by term, to be
// stated as a condition; 1 when none does.
int apparent_sign(const std::vector<ExprId>& witnesses, ExprPool& pool) {
  for (ExprId w : witnesses)
    if (const int s = sign_of_terms(w, pool); s != 0) return s;
  return 1;
}

struct ContinuousForm {
  ExprId form;
  std::vector<SideCondition> conditions;
};

// z = cos θ + i·(α·sin θ + β·cos θ) has the angle atan(α·tan θ + β) up to a
// multiple of π. With α > 0, the angle of z·e^(−iθ) has the tangent N/D,
//   N = (α − 1)·sin 2θ + β·(1 + cos 2θ),
//   D = (1 + α) + (1 − α)·cos 2θ + β·sin 2θ,
// and D > 0 for every θ when 4α > β²: then θ + atan(N/D) is continuous and
// differs from atan(α·tan θ + β) by a constant on each period. Whatever β,
// z = M·e^(iθ) for M = [[1, 0], [β, α]], which is R_ψ·S with S positive
// definite and tan ψ = β/(1 + α); z·e^(−iθ) turned by −ψ has the tangent
//   N' = (1 + α)·N − β·D = (α² − β² − 1)·sin 2θ + 2αβ·cos 2θ,
//   D' = (1 + α)·D + β·N = (1 + α)² + β² + (1 − α² + β²)·cos 2θ + 2αβ·sin 2θ,
// D' > 0 for every θ (its constant squared less its amplitude squared is
// 4α·((1 + α)² + β²)). The first form where it is known to hold, being the
// shorter; for α < 0 the form of −α·t − β, negated.
ExprId angle_quotient(ExprId alpha, ExprId beta, ExprId theta, bool narrow, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId one = pool.integer_i32(1);
  const ExprId two = pool.integer_i32(2);
  const ExprId two_theta = pool.mul({two, theta});
  const ExprId sin2 = pool.func("sin", {two_theta});
  const ExprId cos2 = pool.func("cos", {two_theta});
  auto times = [&](ExprId a, ExprId b) { return pool.mul({a, b}); };
  auto minus = [&](ExprId a) { return pool.mul({minus_one, a}); };
  if (narrow) {
    const ExprId numerator = pool.add({times(pool.add({alpha, minus_one}), sin2), times(beta, pool.add({one, cos2}))});
    const ExprId denominator =
        pool.add({pool.add({one, alpha}), times(pool.add({one, minus(alpha)}), cos2), times(beta, sin2)});
    return times(numerator, pool.pow(denominator, minus_one));
  }
  // Products, not powers: the simplifier reduces (p/√r)·(p/√r) to p²/r.
  const ExprId alpha2 = simplify(times(alpha, alpha), pool).value;
  const ExprId beta2 = simplify(times(beta, beta), pool).value;
  const ExprId two_alpha_beta = simplify(pool.mul({two, alpha, beta}), pool).value;
  const ExprId numerator =
      pool.add({times(pool.add({alpha2, minus(beta2), minus_one}), sin2), times(two_alpha_beta, cos2)});
  const ExprId constant = pool.add({pool.pow(pool.add({one, alpha}), two), beta2});
  const ExprId swing = pool.add({one, minus(alpha2), beta2});
  const ExprId denominator = pool.add({constant, times(swing, cos2), times(two_alpha_beta, sin2)});
  return times(numerator, pool.pow(denominator, minus_one));
}

std::optional<ContinuousForm> continuous_arctangent(ExprId arg, ExprId t, ExprId theta, ExprPool& pool) {
  auto slope = diff(arg, t, pool);
  if (!slope) return std::nullopt;
  ExprId alpha = simplify(slope->value, pool).value;
  if (!is_free_of(alpha, t, pool)) return std::nullopt;
  ExprId beta = simplify(subs(arg, SubsMap{{t, pool.integer_i32(0)}}, pool), pool).value;
  if (!is_free_of(beta, t, pool)) return std::nullopt;
  const ExprId minus_one = pool.integer_i32(-1);
  std::vector<SideCondition> conditions = realness_conditions(alpha, beta, pool);
  int sign = 1;
  // A number's sign is decided (a zero or undecided slope has no form here);
  // a parameter's is read from the domains or stated as a condition.
  if (is_number_constant(alpha, pool)) {
    const std::optional<int> s = decided_sign(alpha, pool);
    if (!s || *s == 0) return std::nullopt;
    sign = *s;
  } else {
    const std::vector<ExprId> witnesses = sign_witnesses(alpha, pool);
    if (const auto s = witnessed_sign(witnesses, pool)) {
      sign = *s;
    } else {
      sign = apparent_sign(witnesses, pool);
      add_fact_once(conditions, SideCondition::positive(simplify(pool.mul({pool.integer_i32(sign), alpha}), pool).value));
    }
  }
  if (sign < 0) {
    alpha = simplify(pool.mul({minus_one, alpha}), pool).value;
    beta = simplify(pool.mul({minus_one, beta}), pool).value;
  }
  // Whether 4α > β² is known: decided for numbers, from the domains otherwise.
  bool narrow = is_zero_expr(beta, pool);
  if (!narrow) {
    const ExprId margin = pool.add({pool.mul({pool.integer_i32(4), alpha}), pool.mul({minus_one, beta, beta})});
    narrow = is_number_constant(margin, pool) ? decided_sign(margin, pool) == 1
                                              : sign_by_domains(pool, simplify(margin, pool).value) == 1;
  }
  const ExprId form = pool.add({theta, pool.func("atan", {angle_quotient(alpha, beta, theta, narrow, pool)})});
  return ContinuousForm{sign < 0 ? pool.mul({minus_one, form}) : form, std::move(conditions)};
}

}  // namespace

ExprId continuous_arctangents(ExprId F, ExprId t, ExprId theta, ExprPool& pool, std::vector<SideCondition>& conditions) {
  SubsMap continuous;
  walk_dag(F, pool, [&](ExprId id, const ExprData& d, auto enter) {
    const auto* call = std::get_if<node::Func>(&d);
    if (call && pool.head(id) == Head::atan && call->args.size() == 1) {
      if (auto c = continuous_arctangent(call->args[0], t, theta, pool)) {
        continuous.emplace(id, c->form);
        for (const SideCondition& s : c->conditions) add_fact_once(conditions, s);
      }
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return continuous.empty() ? F : subs(F, continuous, pool);
}

}  // namespace quorvane
