/*
 * Solves first-order equations by trying classes in a fixed order until one gives a solution that
 * passes verification. The Clairaut form is tried on the raw equation; after it the equation must
 * be affine in y' and is rewritten as y' = f(x, y). A class finds its candidate, usually by
 * integrating and inverting for y, and hands it to one shared finishing step, which builds the
 * solution. The classes share one context, so a constant name drawn by a class that then declines
 * stays taken for those after it. A decline is an empty optional; errors are reported by the entry
 * function.
 */
#include "ode/first_order.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/subs.hpp"
#include "ode/real_powers.hpp"
#include "ode/verify.hpp"

namespace quorvane::ode {

namespace {

// A class either returns its verified solution or declines; a failed
// integral or derivative inside a class is a decline too.
using Outcome = std::optional<DsolveSolution>;

// Holds the problem, the namer and the pool by reference, so it must not outlive the call that
// built it. The arithmetic helpers simplify, and the dependence tests rely on that: dep looks for
// occurrences, so x − x has to vanish before x counts as gone.
struct Ctx {
  const DsolveProblem& pr;
  ConstantNamer& namer;
  ExprPool& pool;
  ExprId x() const { return pr.x; }
  ExprId y() const { return pr.y; }
  ExprId simp(ExprId e) const { return dsolve_simplify(e, pool); }
  ExprId mul(std::vector<ExprId> f) const { return dsolve_mul(std::move(f), pool); }
  ExprId add(std::vector<ExprId> t) const { return dsolve_add(std::move(t), pool); }
  ExprId sub(ExprId a, ExprId b) const { return dsolve_sub(a, b, pool); }
  ExprId div(ExprId a, ExprId b) const { return dsolve_div(a, b, pool); }
  ExprId neg(ExprId a) const { return dsolve_neg(a, pool); }
  bool zero(ExprId e) const { return dsolve_is_zero(e, pool); }
  bool dep(ExprId e, ExprId t) const { return depends_on(e, t, pool); }
  ExprId inv(ExprId e) const { return dsolve_pow(e, pool.integer_i32(-1), pool); }
  ExprId exp(ExprId e) const { return simp(pool.func("exp", {e})); }
};

// e with every exp(c·k + r) (k a term of the argument with one numeric
// coefficient c throughout, r free of k) written as K·exp(r), K standing for
// e^(c·k); none when k occurs elsewhere or with different coefficients.
struct ExpConstant {
  ExprPool& pool;
  ExprId k, big_k;
  // Set by the first exp that contains k; later ones must match it, since one K can stand for only
  // one e^(c·k).
  std::optional<ExprId> coefficient;
  absl::flat_hash_map<ExprId, ExprId> memo;

  // The number c when t is k itself (c = 1) or a two-factor product with a rational first and k
  // second. Other shapes, such as x·k, give none and leave k in place.
  std::optional<ExprId> term_coefficient(ExprId t) const {
    if (t == k) return pool.integer_i32(1);
    const auto* m = std::get_if<node::Mul>(&pool.node(t));
    if (!m || m->children.size() != 2 || m->children[1] != k) return std::nullopt;
    if (!rational_value(m->children[0], pool)) return std::nullopt;
    return m->children[0];
  }

  // Rewrites children before their parent, so the exp test sees a finished argument. For exp(2·k +
  // x) the term 2·k gives c = 2, x goes to rest, and the result is K·exp(x). Beyond depth 512 a
  // node is kept as it stands; a k left in it makes the caller give up.
  ExprId run(ExprId e, unsigned depth) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    ExprId out = e;
    if (depth <= 512 && depends_on(e, k, pool)) {
      ChildList kids, mapped;
      for_each_child(pool.node(e), Children::All, [&](ExprId ch) { kids.push_back(ch); });
      for (ExprId ch : kids) mapped.push_back(run(ch, depth + 1));
      out = std::ranges::equal(kids, mapped) ? e : with_children(pool, e, mapped);
      const auto* fn = std::get_if<node::Func>(&pool.node(out));
      if (fn && fn->name == "exp" && fn->args.size() == 1) {
        std::vector<ExprId> rest;
        std::optional<ExprId> c;
        for (ExprId t : terms_of(fn->args[0], pool)) {
          auto tc = term_coefficient(t);
          // A second term in k lands in rest, so k survives in the result and the caller rejects
          // it.
          if (tc && !c) c = tc;
          else rest.push_back(t);
        }
        if (c && (!coefficient || *coefficient == *c)) {
          coefficient = c;
          const ExprId arg = rest.empty() ? pool.integer_i32(0) : rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
          out = pool.mul({big_k, pool.func("exp", {arg})});
        }
      }
    }
    memo.emplace(e, out);
    return out;
  }
};

// A logarithm's integration constant, exponentiated, gives only the solutions
// of one sign: y' = a·y solved as log y = a·x + C1 gives e^(a·x + C1), which
// misses y = −e^(a·x) and y = 0. The constant is taken out of the exponential
// as a factor ranging over all reals (C1·e^(a·x)); the verification decides
// whether the wider family still solves the equation.
std::optional<ExprId> constant_out_of_exp(ExprId candidate, ExprId k, ExprPool& pool) {
  const ExprId placeholder = pool.symbol("$exp_constant$", Domain::Real);
  ExpConstant walk{pool, k, placeholder, std::nullopt, {}};
  const ExprId out = walk.run(candidate, 0);
  // Without a coefficient no exponential gave up a k and there is nothing to widen. A k left over
  // would be merged with K by the renaming below, although the two are different quantities.
  if (!walk.coefficient || depends_on(out, k, pool)) return std::nullopt;
  return subs(out, SubsMap{{placeholder, k}}, pool);
}

// exp(a)^q (q rational) written exp(q·a), so that a constant inside an
// exponential in a denominator (1 − 1/exp(x + C1)) comes out as a factor of
// exp(−x − C1) like any other and ranges over 0 too (the equilibrium y ≡ 1).
ExprId powers_of_exp_folded(ExprId e, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* p = std::get_if<node::Pow>(&pool.node(id));
    if (!p || !rational_value(p->exp, pool)) return id;
    // q and arg are copied out first, so neither p nor f is read after the pool gains nodes.
    const ExprId q = p->exp;
    const auto* f = std::get_if<node::Func>(&pool.node(p->base));
    if (!f || f->name != "exp" || f->args.size() != 1) return id;
    const ExprId arg = f->args[0];
    return pool.func("exp", {dsolve_mul({q, arg}, pool)});
  });
}

// Every class hands its candidate here. The constant is written so that the
// family reaches every solution it stands for, exp(k·log u) as u^k, and a
// fractional power or a logarithm of a polynomial factor as one of its
// absolute value, real on both sides of its zeros. Each wider form is tried
// before the narrower one.
Outcome finish_candidate(Ctx& c, ExprId candidate, std::vector<ExprId> constants, const char* method) {
  const ExprId v = c.simp(exp_logs_as_powers(c.simp(candidate), c.pool));
  std::vector<ExprId> forms;
  // Widening handles a single constant only. For exp(2·x + C1) the list is C1·exp(2·x), then the
  // original form, and the first that verifies wins.
  if (constants.size() == 1)
    if (auto wider = constant_out_of_exp(powers_of_exp_folded(v, c.pool), constants[0], c.pool))
      forms.push_back(c.simp(exp_logs_as_powers(*wider, c.pool)));
  forms.push_back(v);
  // constants is moved only after a form has verified, so a rejected form leaves it intact for the
  // next one.
  for (ExprId form : forms)
    if (auto ok = verified_on_every_side(c.pr, form, constants, c.pool))
      return DsolveSolution{ok->y, std::move(constants), method, std::move(ok->verification)};
  return std::nullopt;
}

// Writes f as p(x)·q(y) and solves ∫dy/q = ∫p dx + C for y. For y' = x·y: p = x, q = y, and with
// log(y) = x²/2 + C1 the inversion gives exp(x²/2 + C1), which the finishing step widens to
// C1·exp(x²/2).
Outcome solve_separable(Ctx& c, ExprId f) {
  std::vector<ExprId> xs, ys, factors;
  for (ExprId g : factors_of(f, c.pool)) {
    // exp(a + b) splits into exp(a)·exp(b), so that exp(x − y) separates.
    const ExprData gn = c.pool.get(g);
    const auto* fn = std::get_if<node::Func>(&gn);
    if (fn && fn->name == "exp" && fn->args.size() == 1 && c.pool.kind(fn->args[0]) == NodeKind::Add) {
      for (ExprId t : terms_of(fn->args[0], c.pool)) factors.push_back(c.pool.func("exp", {t}));
    } else {
      factors.push_back(g);
    }
  }
  for (ExprId g : factors) {
    const bool dx = c.dep(g, c.x()), dy = c.dep(g, c.y());
    // A single factor in both variables ends the class. Factors free of both, such as numbers, go
    // with x.
    if (dx && dy) return std::nullopt;
    (dy ? ys : xs).push_back(g);
  }
  const ExprId p = c.mul(xs), q = c.mul(ys);
  if (!c.dep(q, c.y())) return std::nullopt;
  auto g = integrate_closing({c.inv(q)}, c.y(), c.pool);
  if (!g) return std::nullopt;
  auto h = integrate_closing({p}, c.x(), c.pool);
  if (!h) return std::nullopt;
  // Drawn only after both integrals have closed, because a name once handed out stays taken for
  // the rest of the call.
  const ExprId k = fresh_constant(c.namer, c.pool);
  auto y0 = solve_for_symbol(*g, c.y(), c.add({*h, k}), c.pool);
  if (!y0) return std::nullopt;
  return finish_candidate(c, *y0, {k}, "separable");
}

// Reads f as a·y + q with a = ∂f/∂y free of y. With mu = exp(−∫a dx) the equation becomes (mu·y)'
// = mu·q, so y = (∫mu·q dx + C)/mu. For y' = y + 1: mu = e^(−x), the second integral is −e^(−x),
// and y = −1 + C·e^x.
Outcome solve_linear(Ctx& c, ExprId f) {
  auto a = dsolve_diff(f, c.y(), c.pool);
  if (!a) return std::nullopt;
  const ExprId as = c.simp(*a);
  if (c.dep(as, c.y())) return std::nullopt;
  const ExprId q = c.sub(f, c.mul({as, c.y()}));
  // The subtraction must remove y altogether; if simplification leaves some behind, q cannot be
  // integrated as a function of x.
  if (c.dep(q, c.y())) return std::nullopt;
  auto i1 = integrate_closing({c.neg(as)}, c.x(), c.pool);
  if (!i1) return std::nullopt;
  const ExprId mu = exp_collecting_logs(*i1, c.pool);
  auto i2 = integrate_closing({c.mul({mu, q})}, c.x(), c.pool);
  if (!i2) return std::nullopt;
  const ExprId k = fresh_constant(c.namer, c.pool);
  return finish_candidate(c, c.div(c.add({*i2, k}), mu), {k}, "linear");
}

// Reads f as −P·y + Q·y^n with one integer n other than 0 and 1. For y' = y + y²: P = −1, Q = 1, n
// = 2 and m = −1, so mu = e^x, v = −1 + C·e^(−x) and y = 1/v.
Outcome solve_bernoulli(Ctx& c, ExprId f) {
  std::vector<ExprId> lin, nonlin;
  std::optional<int64_t> n;
  for (ExprId t : terms_of(f, c.pool)) {
    auto sm = split_monomial(t, c.y(), c.pool);
    if (!sm || c.dep(sm->first, c.y())) return std::nullopt;
    if (sm->second == 1) {
      lin.push_back(sm->first);
    } else if (sm->second == 0) {
      return std::nullopt;
    } else {
      if (n && *n != sm->second) return std::nullopt;
      n = sm->second;
      nonlin.push_back(sm->first);
    }
  }
  // Exponents of several factors can add up beyond the limit split_monomial sets for each one, so
  // n is bounded again; this also keeps 1 − n within int32_t below. The emptiness test comes first
  // because n is unset without a nonlinear term.
  if (nonlin.empty() || std::llabs(*n) > kMaxRhsDegree) return std::nullopt;
  const ExprId p = c.neg(c.add(lin)), q = c.add(nonlin);
  const ExprId m = c.pool.integer_i64(1 - *n);
  // v = y^(1-n) solves the linear equation v' + (1-n)·P·v = (1-n)·Q.
  auto i1 = integrate_closing({c.mul({m, p})}, c.x(), c.pool);
  if (!i1) return std::nullopt;
  const ExprId mu = exp_collecting_logs(*i1, c.pool);
  auto i2 = integrate_closing({c.mul({mu, m, q})}, c.x(), c.pool);
  if (!i2) return std::nullopt;
  const ExprId k = fresh_constant(c.namer, c.pool);
  const ExprId vv = c.div(c.add({*i2, k}), mu);
  const ExprId cand = dsolve_pow(vv, c.pool.rational_i32(1, static_cast<int32_t>(1 - *n)), c.pool);
  return finish_candidate(c, cand, {k}, "bernoulli");
}

// My − Nx, or none when a derivative cannot be taken.
std::optional<ExprId> exactness_defect(Ctx& c, ExprId m, ExprId n) {
  auto my = dsolve_diff(m, c.y(), c.pool);
  auto nx = dsolve_diff(n, c.x(), c.pool);
  if (!my || !nx) return std::nullopt;
  return c.sub(*my, *nx);
}

// An integrating factor of x alone ((My − Nx)/N free of y) or of y alone
// ((Nx − My)/M free of x).
std::optional<ExprId> integrating_factor(Ctx& c, ExprId m, ExprId n, ExprId defect) {
  // The quotient is reduced before the dependence test, because a common factor left uncancelled
  // would make it look dependent on both variables.
  const ExprId fx = dsolve_cancel(c.div(defect, n), {c.x(), c.y()}, c.pool);
  if (!c.dep(fx, c.y()))
    if (auto i = integrate_closing({fx}, c.x(), c.pool)) return exp_collecting_logs(*i, c.pool);
  // The second test divides by M, so M = 0 has to leave here.
  if (c.zero(m)) return std::nullopt;
  const ExprId fy = dsolve_cancel(c.div(c.neg(defect), m), {c.x(), c.y()}, c.pool);
  if (!c.dep(fy, c.x()))
    if (auto i = integrate_closing({fy}, c.y(), c.pool)) return exp_collecting_logs(*i, c.pool);
  return std::nullopt;
}

// Works on the equation itself as M + N·y' = 0 and looks for phi with phi_x = M and phi_y = N, so
// that phi = C. For 2·x + 2·y·y' = 0: M = 2·x, N = 2·y, the defect is 0, phi0 = x², h = 2·y, and y
// is solved from x² + y² = C.
Outcome solve_exact(Ctx& c) {
  const ExprId p = c.pr.derivs[0];
  auto nd = dsolve_diff(c.pr.equation, p, c.pool);
  if (!nd) return std::nullopt;
  ExprId n = c.simp(*nd);
  if (c.dep(n, p) || c.zero(n)) return std::nullopt;
  ExprId m = c.sub(c.pr.equation, c.mul({n, p}));
  if (c.dep(m, p)) return std::nullopt;
  auto defect = exactness_defect(c, m, n);
  if (!defect) return std::nullopt;
  if (!c.zero(*defect)) {
    auto mu = integrating_factor(c, m, n, *defect);
    if (!mu) return std::nullopt;
    m = c.mul({*mu, m});
    n = c.mul({*mu, n});
    // The defect is taken again for the scaled pair: the steps below need an exact equation, so a
    // factor that does not bring it to 0 is dropped.
    defect = exactness_defect(c, m, n);
    if (!defect || !c.zero(*defect)) return std::nullopt;
  }
  auto phi0 = integrate_closing({m}, c.x(), c.pool);
  if (!phi0) return std::nullopt;
  auto t = dsolve_diff(*phi0, c.y(), c.pool);
  if (!t) return std::nullopt;
  // phi0 is fixed only up to a function of y, and h is the derivative of that function. An x left
  // in h means none was found.
  const ExprId h = c.sub(n, *t);
  if (c.dep(h, c.x())) return std::nullopt;
  auto g = integrate_closing({h}, c.y(), c.pool);
  if (!g) return std::nullopt;
  const ExprId phi = c.add({*phi0, *g});
  const ExprId k = fresh_constant(c.namer, c.pool);
  // The quadratic solver goes first because solve_for_symbol does not invert a sum such as y² +
  // 2·x·y.
  auto y0 = solve_quadratic_in(phi, c.y(), k, c.pool);
  if (!y0) y0 = solve_for_symbol(phi, c.y(), k, c.pool);
  if (!y0) return std::nullopt;
  return finish_candidate(c, *y0, {k}, "exact");
}

// Puts y = v·x, which must turn f into a function L of v alone. Then x·v' = L − v, so ∫dv/(L − v)
// = log(x) + C. For y' = (x + y)/x: L = 1 + v, L − v = 1, v = log(x) + C and y = x·(log(x) + C).
Outcome solve_homogeneous(Ctx& c, ExprId f) {
  if (!c.dep(f, c.x()) || !c.dep(f, c.y())) return std::nullopt;
  const ExprId v = fresh_helper(c.namer, "v_hom", c.pool);
  const ExprId l = dsolve_cancel(dsolve_subs_simplify(f, c.y(), c.mul({v, c.x()}), c.pool), {c.x(), v}, c.pool);
  if (c.dep(l, c.x())) return std::nullopt;
  const ExprId t = c.sub(l, v);
  // L = v is the equation y' = y/x, for which 1/(L − v) does not exist.
  if (c.zero(t)) return std::nullopt;
  auto g = integrate_closing({c.inv(t)}, v, c.pool);
  if (!g) return std::nullopt;
  const ExprId k = fresh_constant(c.namer, c.pool);
  auto vv = solve_for_symbol(*g, v, c.add({c.pool.func("log", {c.x()}), k}), c.pool);
  if (!vv) return std::nullopt;
  const ExprId cand = c.mul({*vv, c.x()});
  if (c.dep(cand, v)) return std::nullopt;
  return finish_candidate(c, cand, {k}, "homogeneous");
}

// Returns the 9^n index tuples with the first index varying slowest. The indices point into
// kValues of solve_riccati, where 0 means an absent term.
std::vector<std::vector<int>> candidate_tuples(size_t n) {
  if (n == 0) return {{}};
  const auto rest = candidate_tuples(n - 1);
  std::vector<std::vector<int>> out;
  for (int a = 0; a < 9; ++a)
    for (const auto& t : rest) {
      std::vector<int> u{a};
      u.insert(u.end(), t.begin(), t.end());
      out.push_back(std::move(u));
    }
  return out;
}

// Needs f = a0 + a1·y + a2·y² with a2 ≠ 0 and one particular solution y1, found by trial. Then y =
// y1 + 1/v gives the linear equation v' + (a1 + 2·a2·y1)·v = −a2. For y' = 1 + x² − 2·x·y + y²: y1
// = x fits, b = 0, v = −x + C and y = x + 1/(C − x).
Outcome solve_riccati(Ctx& c, ExprId f) {
  static constexpr int kValues[9][2] = {{0, 1}, {1, 1}, {-1, 1}, {2, 1}, {-2, 1}, {1, 2}, {-1, 2}, {3, 1}, {-3, 1}};
  std::vector<ExprId> bucket[3];
  for (ExprId t : terms_of(f, c.pool)) {
    auto sm = split_monomial(t, c.y(), c.pool);
    if (!sm || c.dep(sm->first, c.y()) || sm->second < 0 || sm->second > 2) return std::nullopt;
    bucket[sm->second].push_back(sm->first);
  }
  const ExprId a1 = c.add(bucket[1]), a2 = c.add(bucket[2]);
  if (c.zero(a2)) return std::nullopt;
  std::optional<ExprId> y1;
  // None means the derivative could not be taken, which ends the class instead of moving on to the
  // next candidate.
  auto solves = [&](ExprId cand) -> std::optional<bool> {
    auto dc = dsolve_diff(cand, c.x(), c.pool);
    if (!dc) return std::nullopt;
    return c.zero(c.sub(*dc, dsolve_subs_simplify(f, c.y(), cand, c.pool)));
  };
  // Tries polynomials of degree at most 2 with coefficients from kValues, up to 9 + 81 + 729
  // candidates, so the budget is polled at each one.
  for (size_t d = 0; d <= 2 && !y1; ++d) {
    for (const auto& tup : candidate_tuples(d + 1)) {
      budget_poll();
      std::vector<ExprId> terms;
      for (size_t i = 0; i < tup.size(); ++i) {
        if (tup[i] == 0) continue;
        const ExprId r = c.pool.rational_i32(kValues[tup[i]][0], kValues[tup[i]][1]);
        terms.push_back(i == 0 ? r : c.pool.mul({r, c.pool.pow(c.x(), c.pool.integer_i64(int64_t(i)))}));
      }
      const ExprId cand = c.add(terms);
      auto ok = solves(cand);
      if (!ok) return std::nullopt;
      if (*ok) {
        y1 = cand;
        break;
      }
    }
  }
  // Then r/x, the particular solution of the equations y' = a·y² + b/x².
  for (size_t k = 1; k < 9 && !y1; ++k) {
    budget_poll();
    // r = 0 is left out because the zero polynomial was tried above. For y' = y² − 2/x², r = 1
    // fits: both sides are −1/x².
    const ExprId cand = c.mul({c.pool.rational_i32(kValues[k][0], kValues[k][1]), c.pool.pow(c.x(), c.pool.integer_i32(-1))});
    auto ok = solves(cand);
    if (!ok) return std::nullopt;
    if (*ok) y1 = cand;
  }
  if (!y1) return std::nullopt;
  const ExprId b = c.add({a1, c.mul({c.pool.integer_i32(2), a2, *y1})});
  auto i1 = integrate_closing({b}, c.x(), c.pool);
  if (!i1) return std::nullopt;
  const ExprId mu = exp_collecting_logs(*i1, c.pool);
  auto i2 = integrate_closing({c.mul({mu, c.neg(a2)})}, c.x(), c.pool);
  if (!i2) return std::nullopt;
  const ExprId k = fresh_constant(c.namer, c.pool);
  const ExprId v = c.div(c.add({*i2, k}), mu);
  return finish_candidate(c, c.add({*y1, c.inv(v)}), {k}, "riccati");
}

// Recognises y = x·y' + g(y') up to an overall sign and answers y = C·x + g(C) without
// integrating. For y − x·p − p² = 0: the y-derivative is 1, w = x·p + p², g = p², and the family
// is y = C·x + C².
Outcome solve_clairaut(Ctx& c) {
  const ExprId p = c.pr.derivs[0], F = c.pr.equation;
  auto fy = dsolve_diff(F, c.y(), c.pool);
  if (!fy) return std::nullopt;
  auto e = number_to_f64(c.simp(*fy), c.pool);
  if (!e || (*e != 1.0 && *e != -1.0)) return std::nullopt;
  const ExprId g0 = c.sub(F, c.mul({*fy, c.y()}));
  if (c.dep(g0, c.y())) return std::nullopt;
  const ExprId w = c.div(c.neg(g0), c.pool.integer_i32(*e > 0 ? 1 : -1));
  const ExprId g = c.sub(w, c.mul({c.x(), p}));
  if (c.dep(g, c.x()) || c.dep(g, c.y()) || !c.dep(w, p)) return std::nullopt;
  const ExprId k = fresh_constant(c.namer, c.pool);
  return finish_candidate(c, c.add({c.mul({k, c.x()}), dsolve_subs_simplify(g, p, k, c.pool)}), {k}, "clairaut");
}

// ±log(u) with u affine in s; the sign, or none.
std::optional<std::pair<int, ExprId>> signed_log(ExprId t, ExprId s, ExprPool& pool) {
  const ExprData n = pool.get(t);
  std::optional<ExprId> arg;
  mpq_class coeff = 1;
  auto take_log = [&](const ExprData& d) {
    const auto* f = std::get_if<node::Func>(&d);
    if (!f || f->name != "log" || f->args.size() != 1 || arg) return false;
    arg = f->args[0];
    return true;
  };
  if (!take_log(n)) {
    const auto* m = std::get_if<node::Mul>(&n);
    if (!m) return std::nullopt;
    // take_log refuses a second logarithm, so in log(u)·log(v) the second factor reaches
    // rational_value and the term is turned down.
    for (ExprId g : m->children) {
      if (take_log(pool.get(g))) continue;
      auto q = rational_value(g, pool);
      if (!q) return std::nullopt;
      coeff *= *q;
    }
  }
  if (!arg || (coeff != 1 && coeff != -1)) return std::nullopt;
  auto d = dsolve_diff(*arg, s, pool);
  // A derivative free of s is what makes the argument affine; an argument without s passes too,
  // with derivative 0.
  if (!d || depends_on(dsolve_simplify(*d, pool), s, pool)) return std::nullopt;
  return std::pair{coeff > 0 ? 1 : -1, *arg};
}

}  // namespace

// Splits a product into a coefficient free of s and the exponent of s, or gives none when s occurs
// in another way, as in s^(1/2). Exponents add up: 3·x·s·s² gives (3·x, 3), and a term without s
// has exponent 0. Negative exponents are accepted, so a caller that needs a polynomial must check
// the sign.
std::optional<std::pair<ExprId, int64_t>> split_monomial(ExprId term, ExprId s, ExprPool& pool) {
  int64_t k = 0;
  std::vector<ExprId> coeff;
  for (ExprId g : factors_of(term, pool)) {
    if (g == s) {
      ++k;
      continue;
    }
    const ExprData n = pool.get(g);
    if (const auto* p = std::get_if<node::Pow>(&n); p && p->base == s) {
      const auto* i = std::get_if<node::Integer>(&pool.node(p->exp));
      if (!i || !i->value.fits_i64()) return std::nullopt;
      const int64_t e = i->value.to_i64();
      if (std::llabs(e) > kMaxRhsDegree) return std::nullopt;
      k += e;
      continue;
    }
    if (depends_on(g, s, pool)) return std::nullopt;
    coeff.push_back(g);
  }
  return std::pair{dsolve_mul(coeff, pool), k};
}

namespace {

// Solves g = n by the first shape that fits: affine in s, a·log(s), one invertible function or
// power around s, or a sum of ±log terms. Peeling a layer recurses on the inner expression with
// its new value. For 3·exp(2·s) = n: rhs = n/3, then 2·s = log(n/3), then s = log(n/3)/2.
std::optional<ExprId> solve_for_symbol_at(ExprId g, ExprId s, ExprId n, ExprPool& pool, int depth) {
  budget_poll();
  const ExprId l = dsolve_simplify(g, pool);
  if (l == s) return n;
  auto d = dsolve_diff(l, s, pool);
  if (!d) return std::nullopt;
  const ExprId ds = dsolve_simplify(*d, pool);
  // The slope must be nonzero as well as free of s, since the solution divides by it; an
  // expression without s has slope 0.
  if (!depends_on(ds, s, pool) && !dsolve_is_zero(ds, pool)) {
    const ExprId b = dsolve_sub(l, dsolve_mul({ds, s}, pool), pool);
    if (!depends_on(b, s, pool)) return dsolve_div(dsolve_sub(n, b, pool), ds, pool);
  }
  const ExprData ln = pool.get(l);
  if (const auto* f = std::get_if<node::Func>(&ln); f && f->name == "log" && f->args.size() == 1 && f->args[0] == s)
    return dsolve_simplify(pool.func("exp", {n}), pool);
  if (const auto* m = std::get_if<node::Mul>(&ln)) {
    bool marked = false;
    std::vector<ExprId> other;
    for (ExprId h : m->children) {
      const ExprData hn = pool.get(h);
      const auto* hf = std::get_if<node::Func>(&hn);
      if (!marked && hf && hf->name == "log" && hf->args.size() == 1 && hf->args[0] == s)
        marked = true;
      else
        other.push_back(h);
    }
    if (marked) {
      const ExprId a = dsolve_mul(other, pool);
      if (!depends_on(a, s, pool)) return dsolve_simplify(pool.func("exp", {dsolve_div(n, a, pool)}), pool);
    }
  }
  // a·F(u) or a·u^k with a free of s and F invertible: undo F and solve for u.
  {
    std::vector<ExprId> coeff;
    std::optional<ExprId> core;
    for (ExprId h : factors_of(l, pool)) {
      if (!depends_on(h, s, pool)) {
        coeff.push_back(h);
      } else if (core) {
        // With s in two factors no single inverse undoes the product, so the search stops and the
        // log sum below gets its turn.
        core.reset();
        coeff.clear();
        break;
      } else {
        core = h;
      }
    }
    if (core) {
      const ExprId a = dsolve_mul(coeff, pool);
      const ExprId rhs = dsolve_div(n, a, pool);
      const ExprData cn = pool.get(*core);
      std::optional<std::pair<ExprId, ExprId>> inner;  // (u, value of u)
      // Inverse functions on their principal branch; the verification of the
      // candidate decides whether the branch fits.
      static constexpr std::pair<const char*, const char*> kInverse[] = {
          {"exp", "log"}, {"atan", "tan"}, {"asin", "sin"}, {"acos", "cos"}, {"sinh", "asinh"}, {"tanh", "atanh"}};
      if (const auto* f = std::get_if<node::Func>(&cn); f && f->args.size() == 1)
        for (const auto& [fn, inv] : kInverse)
          if (f->name == fn) inner = std::pair{f->args[0], dsolve_simplify(pool.func(inv, {rhs}), pool)};
      if (const auto* p = std::get_if<node::Pow>(&cn); p && !depends_on(p->exp, s, pool))
        inner = std::pair{p->base, dsolve_pow(rhs, dsolve_pow(p->exp, pool.integer_i32(-1), pool), pool)};
      // At most four layers are peeled, which bounds the recursion; a deeper expression falls
      // through to the log sum.
      if (inner && depth < 4) return solve_for_symbol_at(inner->first, s, inner->second, pool, depth + 1);
    }
  }
  // A sum of ±log(u) with every u affine in s: exponentiate and solve the
  // linear equation P = e^N·M.
  std::vector<ExprId> plus, minus;
  for (ExprId t : terms_of(l, pool)) {
    // One term of another kind, even a plain number, refuses the whole sum.
    auto sl = signed_log(t, s, pool);
    if (!sl) return std::nullopt;
    (sl->first > 0 ? plus : minus).push_back(sl->second);
  }
  const ExprId e = dsolve_simplify(pool.func("exp", {n}), pool);
  // For log(s) − log(1 − s) = n: P = s, M = 1 − s and r = s − e^n·(1 − s). Its slope is 1 + e^n
  // and its constant part −e^n, so s = e^n/(1 + e^n).
  const ExprId r = dsolve_sub(dsolve_mul(plus, pool), dsolve_mul({e, dsolve_mul(minus, pool)}, pool), pool);
  auto a = dsolve_diff(r, s, pool);
  if (!a) return std::nullopt;
  const ExprId as = dsolve_simplify(*a, pool);
  // Logs such as log(s) + log(s + 1) make r quadratic; the slope then still contains s and the
  // equation is declined.
  if (depends_on(as, s, pool) || dsolve_is_zero(as, pool)) return std::nullopt;
  const ExprId b = dsolve_sub(r, dsolve_mul({as, s}, pool), pool);
  if (depends_on(b, s, pool)) return std::nullopt;
  return dsolve_div(dsolve_neg(b, pool), as, pool);
}

}  // namespace

// n has to be free of s: it is carried into the answer as it stands, and only g is examined for s.
std::optional<ExprId> solve_for_symbol(ExprId g, ExprId s, ExprId n, ExprPool& pool) {
  return solve_for_symbol_at(g, s, n, pool, 0);
}

// Solves p = n for p of degree 1 or 2 in s, reading the coefficients off derivatives, and for
// degree 2 returns (−b + √disc)/(2·a). For p = s² + 2·x·s: p' = 2·s + 2·x and p'' = 2, so a = 1, b
// = 2·x, c = −n, disc = 4·x² + 4·n.
std::optional<ExprId> solve_quadratic_in(ExprId p, ExprId s, ExprId n, ExprPool& pool) {
  auto d1 = dsolve_diff(p, s, pool);
  if (!d1) return std::nullopt;
  const ExprId d1s = dsolve_simplify(*d1, pool);
  if (!depends_on(d1s, s, pool)) {
    if (dsolve_is_zero(d1s, pool)) return std::nullopt;
    const ExprId b = dsolve_sub(p, dsolve_mul({d1s, s}, pool), pool);
    if (depends_on(b, s, pool)) return std::nullopt;
    return dsolve_div(dsolve_sub(n, b, pool), d1s, pool);
  }
  auto d2 = dsolve_diff(d1s, s, pool);
  if (!d2) return std::nullopt;
  const ExprId d2s = dsolve_simplify(*d2, pool);
  // A second derivative that still has s means a degree above 2 or no polynomial at all; a zero
  // one would make a = 0 and the final division impossible.
  if (depends_on(d2s, s, pool) || dsolve_is_zero(d2s, pool)) return std::nullopt;
  const ExprId a = dsolve_mul({pool.rational_i32(1, 2), d2s}, pool);
  const ExprId b = dsolve_sub(d1s, dsolve_mul({d2s, s}, pool), pool);
  if (depends_on(b, s, pool)) return std::nullopt;
  const ExprId c0 = dsolve_sub(dsolve_sub(p, dsolve_mul({a, pool.pow(s, pool.integer_i32(2))}, pool), pool),
                               dsolve_mul({b, s}, pool), pool);
  if (depends_on(c0, s, pool)) return std::nullopt;
  const ExprId c = dsolve_sub(c0, n, pool);
  const ExprId disc =
      dsolve_sub(dsolve_mul({b, b}, pool), dsolve_mul({pool.integer_i32(4), a, c}, pool), pool);
  const ExprId r = dsolve_pow(disc, pool.rational_i32(1, 2), pool);
  return dsolve_div(dsolve_add({dsolve_neg(b, pool), r}, pool), dsolve_mul({pool.integer_i32(2), a}, pool), pool);
}

DsolveResult<std::vector<DsolveSolution>> dsolve_first_order(const DsolveProblem& problem, ConstantNamer& namer,
                                                             ExprPool& pool) {
  Ctx c{problem, namer, pool};
  const ExprId p = problem.derivs[0];
  // Classes turn a failed derivative into a decline, so ∂/∂y is taken once here to let the
  // differentiation error itself reach the caller.
  if (auto fy = dsolve_diff(problem.equation, problem.y, pool); !fy) return std::unexpected(fy.error());
  // Clairaut equations may be nonlinear in y', so they must be tried before the affine test below
  // turns them away.
  if (auto s = solve_clairaut(c)) return std::vector{std::move(*s)};
  auto nd = dsolve_diff(problem.equation, p, pool);
  if (!nd) return std::unexpected(nd.error());
  const ExprId n = c.simp(*nd);
  if (c.dep(n, p) || c.zero(n))
    return std::unexpected(DsolveError::unsupported("equation is not linear in y' (or independent of y')"));
  const ExprId d = c.sub(problem.equation, c.mul({n, p}));
  if (c.dep(d, p)) return std::unexpected(DsolveError::unsupported("equation is not affine in y'"));
  const ExprId f = c.div(c.neg(d), n);
  using Class = Outcome (*)(Ctx&, ExprId);
  // The first class to verify sets both the result and its method name, so reordering changes what
  // callers see: y' = y fits the first two and is tried as separable. solve_exact reads the
  // equation instead of f, hence the wrapper.
  static constexpr Class kClasses[] = {
      solve_separable, solve_linear, solve_bernoulli,
      [](Ctx& cc, ExprId) { return solve_exact(cc); }, solve_homogeneous, solve_riccati};
  for (Class cls : kClasses) {
    budget_poll();
    if (auto s = cls(c, f)) return std::vector{std::move(*s)};
  }
  return std::unexpected(DsolveError::unsupported("no implemented first-order class matched"));
}

}  // namespace quorvane::ode
