/*
 * Integrates over one exponential or logarithm with exact rational-function arithmetic, and over
 * an exponential whose coefficients contain a logarithm. In the single-generator case, Hermite
 * reduction and the residues split off finished pieces, and what the residues leave over must join
 * the polynomial part before that part is integrated. In the mixed case the powers of the
 * exponential are handled one by one, the zeroth by the logarithmic path and the others by
 * differential equations. Errors keep two meanings apart: a decline leaves the question open,
 * while a non-elementary result is a proof. A budget stop in rational integration leaves as an
 * exception instead.
 */
#include "integrate/risch/tower/one_level.hpp"

#include <string>
#include <type_traits>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "integrate/risch/exponential/poly_in_log.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/hermite.hpp"
#include "integrate/risch/tower/residue_expr.hpp"
#include "kernel/display.hpp"

namespace quorvane {

namespace {

// A decline claims nothing about the integral, so it must not be used where the lack of an
// antiderivative has been proved.
IntegrationError decline(std::string why) { return IntegrationError::not_implemented("Risch: " + why); }

// ∫a dx over Q, kept in parts; a stop of the budget is thrown, a refusal is
// the decline's text.
std::expected<QAntiderivative, IntegrationError> integrate_q(const RatFn& a) {
  auto r = rational_antiderivative(a.num, a.den, RootSums::Allowed);
  if (!r) {
    if (const auto* b = std::get_if<BudgetError>(&r.error())) throw BudgetExhausted(*b);
    return std::unexpected(decline("rational integration refused: " + std::get<errors::CodedError>(r.error()).message));
  }
  if (!*r) return std::unexpected(decline("rational integration gave no result"));
  return std::move(**r);
}

// The rational part of an antiderivative over Q (its polynomial and
// b·v^(−m) terms); none when a power is too large to form.
std::optional<RatFn> rational_part(const QAntiderivative& q) {
  RatFn r = RatFn::from_poly(q.polynomial);
  for (const RationalTerm& t : q.rational) {
    // The size test comes before the power is formed and before the exponent is narrowed to
    // uint32_t.
    if (!qpoly_power_fits(t.v, t.m)) return std::nullopt;
    r = RatFn::add(r, RatFn::make(t.b, qpoly_pow(t.v, uint32_t(t.m))));
  }
  return r;
}

// Looks at the stored lengths only, so it relies on a reduced fraction, and it returns the
// numerator undivided, so a constant denominator must be 1. The empty numerator is zero.
std::optional<mpq_class> constant_of(const RatFn& r) {
  if (r.num.size() > 1 || r.den.size() > 1) return std::nullopt;
  return r.num.empty() ? mpq_class(0) : r.num[0];
}

std::string shown(const RatFn& r, ExprId x, ExprPool& pool) { return message_text(pool, ratfn_to_expr(r, x, pool)); }

// ∫F for F a Laurent polynomial in θ = exp(η).
RischOutcome exp_polynomial(const SimpleTower& t, const TExpr& F, ExprId x, ExprPool& pool) {
  // A Laurent polynomial: the denominator θ^m.
  const int64_t m = int64_t(F.den.size()) - 1;
  // Only the entries below the leading one are tested; the leading one is taken to be 1. With
  // denominator θ and three numerator entries, m = 1 and the exponents k run over −1, 0 and 1.
  for (int64_t i = 0; i < m; ++i)
    if (!F.den[size_t(i)].is_zero()) return decline("the integrand has a denominator in the exponential other than its power");
  if (int64_t(F.num.size()) > kMaxRischDegree) return decline("more than " + std::to_string(kMaxRischDegree) + " powers of the exponential");
  const RatFn deta = ratfn_derivative(t.eta);
  std::vector<ExprId> terms;
  for (size_t i = 0; i < F.num.size(); ++i) {
    budget_poll();
    const RatFn& a = F.num[i];
    if (a.is_zero()) continue;
    const int64_t k = int64_t(i) - m;
    // The θ-free term is a plain rational integral and may bring in new logarithms, which a
    // rational solution y could not express.
    if (k == 0) {
      auto q = integrate_q(a);
      if (!q) return std::move(q.error());
      terms.push_back(antiderivative_to_expr(*q, x, pool));
      continue;
    }
    // (y·θ^k)' = (y' + k·η'·y)·θ^k, so y must solve the equation with right side a. For
    // x·exp(x^2), y' + 2·x·y = x has the solution y = 1/2.
    const RatFn fk = RatFn::mul(RatFn::from_int(k), deta);
    const RdeOutcome y = solve_rational_rde(fk.num, fk.den, a.num, a.den);
    // An undecided equation has to be told apart from one without a solution, because only the
    // latter proves anything.
    if (const auto* u = std::get_if<RdeUndecided>(&y)) {
      return undecided_rde_error(u->reason, "∫ " + shown(a, x, pool) + " · exp(η)^" + std::to_string(k) + " dx");
    }
    if (std::holds_alternative<RdeNoSolution>(y)) {
      const ExprId c = ratfn_to_expr(a, x, pool);
      // The two messages differ in that η' is shown only when it is a polynomial.
      if (deta.den.size() == 1) return no_rational_solution_error(k, pool, ratfn_to_expr(deta, x, pool), c, t.argument);
      return no_rational_eta_solution_error(k, pool, c, t.argument);
    }
    const auto& s = std::get<RdeSolved>(y);
    const RatFn yk = RatFn::make(s.numerator, s.denominator);
    if (!yk.is_zero()) terms.push_back(pool.mul({ratfn_to_expr(yk, x, pool), theta_power(t, k, pool)}));
  }
  return RischAnswer{terms.empty() ? pool.integer_i32(0) : pool.add(std::move(terms)), "risch_exp"};
}

// ∫F for F a polynomial in θ = log(g).
RischOutcome log_polynomial(const SimpleTower& t, const TExpr& F, ExprId x, ExprPool& pool) {
  if (F.den.size() != 1) return decline("the logarithm is left in a denominator");
  if (F.num.empty()) return RischAnswer{pool.integer_i32(0), "risch_log"};
  const int64_t n = int64_t(F.num.size()) - 1;
  if (n > kMaxRischDegree) return decline("a power of the logarithm above " + std::to_string(kMaxRischDegree));
  const RatFn& g = t.eta;
  // Both inverses are dereferenced directly, so g must be neither zero nor constant. In the
  // logarithmic case t.eta holds g itself.
  const RatFn dtheta = RatFn::mul(ratfn_derivative(g), *RatFn::inv(g));  // g'/g
  const RatFn inv_dtheta = *RatFn::inv(dtheta);
  // ∫f = Σ b_i·θ^i (1 ≤ i ≤ n + 1) + ∫h_0, with b_i' + (i+1)·b_(i+1)·θ' = a_i.
  // From the top down b_(i+1) is known up to a constant, which the
  // logarithmic part of the next level fixes.
  std::vector<RatFn> b(size_t(n) + 2);
  // Starts as zero, so at the top level h is just a_n.
  RatFn known;  // b_(i+1) up to its constant
  for (int64_t i = n; i >= 1; --i) {
    budget_poll();
    // What is left of a_i once the derivative of b_(i+1)·θ^(i+1) has contributed its
    // (i+1)·b_(i+1)·θ' to the power i.
    const RatFn h = RatFn::sub(F.num[size_t(i)], RatFn::mul(RatFn::from_int(i + 1), RatFn::mul(known, dtheta)));
    auto q = integrate_q(h);
    if (!q) return std::move(q.error());
    auto r = rational_part(*q);
    if (!r) return decline("a rational part too large to form");
    // The logarithmic part must be e·log(g): otherwise no b_i in Q(x) exists.
    const RatFn log_part = RatFn::sub(h, ratfn_derivative(*r));
    const auto e = constant_of(RatFn::mul(log_part, inv_dtheta));
    if (!e) {
      return IntegrationError::non_elementary("the coefficient of log(" + message_text(pool, t.argument) + ")^" +
                                              std::to_string(i) + " leaves the logarithmic part " +
                                              shown(log_part, x, pool) + ", not a constant multiple of " +
                                              shown(dtheta, x, pool));
    }
    // Adding a constant C to b_(i+1) adds (i+1)·C·θ' one level down, so C = e/(i+1) absorbs the
    // logarithmic part e·θ'. For log(x)/x, h = 1/x gives r = 0 and e = 1, hence b_2 = 1/2 and the
    // answer θ^2/2.
    b[size_t(i) + 1] = RatFn::add(known, RatFn::from_rational(*e / (i + 1)));
    known = std::move(*r);
  }
  // The constant of b_1 needs no fixing: h_0 may integrate to any logarithms, and a multiple of
  // log(g) simply appears among them. For log(x), b_1 = x and h_0 = −1, so the result is x·θ − x.
  b[1] = known;
  const RatFn h0 = RatFn::sub(F.num[0], RatFn::mul(known, dtheta));
  std::vector<ExprId> terms;
  if (!h0.is_zero()) {
    auto q = integrate_q(h0);
    if (!q) return std::move(q.error());
    terms.push_back(antiderivative_to_expr(*q, x, pool));
  }
  for (size_t i = 1; i < b.size(); ++i)
    if (!b[i].is_zero()) terms.push_back(pool.mul({ratfn_to_expr(b[i], x, pool), theta_power(t, int64_t(i), pool)}));
  return RischAnswer{terms.empty() ? pool.integer_i32(0) : pool.add(std::move(terms)), "risch_log"};
}

// f = D(g) + a/d + p by Hermite reduction, a/d = Σ c·D(v)/v + r by the
// residues (r joins p), then the polynomial part; a non-constant residue is
// the proof.
template <class Level>
RischOutcome tower_case(const SimpleTower& t, ExprId x, ExprPool& pool) {
  const bool exp = std::is_same_v<Level, ExpLevel>;
  // w is what the derivation needs for the generator: θ' = w·θ with w = η' for an exponential, θ'
  // = w with w = g'/g for a logarithm.
  const RatFn w = exp ? ratfn_derivative(t.eta) : RatFn::mul(ratfn_derivative(t.eta), *RatFn::inv(t.eta));
  const ExprId theta = theta_power(t, 1, pool);
  if (t.integrand.den.size() - 1 > size_t(kMaxRischDegree)) return decline("a denominator of degree above " + std::to_string(kMaxRischDegree) + " in the generator");
  const Monomial<QxDiff> m{QxDiff{}, exp, w};
  auto split = hermite_split(m, Frac<QxDiff>{t.integrand.num, t.integrand.den});
  if (!split) return decline("a denominator factor shares a root with its derivative");
  std::vector<ExprId> pieces;
  if (!split->g.num.empty()) pieces.push_back(texpr_to_expr(TExpr{split->g.num, split->g.den}, x, theta, pool));
  TExpr p{split->p.num, split->p.den};
  // A constant d means that there is no simple part, so the residues are skipped and p is already
  // complete.
  if (split->d.size() > 1) {
    // Built only to be shown in the messages below.
    const ExprId simple = texpr_to_expr(TExpr::make(split->a, split->d), x, theta, pool);
    ResidueOutcome<QxDiff> r = residue_reduce(m, split->a, split->d);
    if (std::holds_alternative<ResidueTooLarge>(r)) return decline("a simple part of degree above " + std::to_string(kMaxResidueDegree) + " in the generator");
    if (const auto* a = std::get_if<AlgebraicResidues>(&r)) {
      return decline("the residues of " + message_text(pool, simple) + " are the roots of " +
                     shown(RatFn::from_poly(a->factor), x, pool) +
                     " (in the variable) of degree above 2; logarithms over their number field are not formed");
    }
    if (const auto* n = std::get_if<NonConstantResidue<QxDiff>>(&r)) {
      return IntegrationError::non_elementary(
          "the residues of the simple part " + message_text(pool, simple) +
          " are not constant (the normalised resultant's coefficient of z^" + std::to_string(n->power) + " is " +
          shown(n->coefficient, x, pool) + "), so no elementary antiderivative exists");
    }
    auto& logs = std::get<ResidueLogs<QxDiff>>(r);
    for (const auto& [c, v] : logs.logs) {
      const ExprId l = pool.func("log", {tower_poly_to_expr(v, x, theta, pool)});
      pieces.push_back(c == 1 ? l : pool.mul({pool.from_rational(c), l}));
    }
    for (const auto& quad : logs.quadratics)
      pieces.push_back(quadratic_log_expr(QxDiff{}, quad, [&](const TPoly& v) { return tower_poly_to_expr(v, x, theta, pool); }, pool));
    // The logarithms' derivatives can differ from the simple part by r, which still has to be
    // integrated. For 1/(exp(x) + 1) the residue is −1, and −log(θ + 1) has the derivative 1/(θ +
    // 1) − 1, so r = 1 joins p and later gives x.
    p = TExpr::add(p, TExpr{logs.rest.num, logs.rest.den});
  }
  RischOutcome rest = exp ? exp_polynomial(t, p, x, pool) : log_polynomial(t, p, x, pool);
  auto* answer = std::get_if<RischAnswer>(&rest);
  // f differs from p only by derivatives of the elementary pieces already found, so a proof that p
  // has no elementary integral holds for f too, and the pieces are dropped.
  if (!answer) return rest;
  pieces.push_back(answer->value);
  return RischAnswer{pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces)), answer->step};
}

// θ = exp(η) over Q(x)(L): each θ^k term with k ≠ 0 needs y in Q(x)[L] with
// y' + k·η'·y = c_k, found one power of L at a time from the top (the
// solution is unique and has the degree of c_k, so a power without a rational
// solution is the proof); the θ-free term is the logarithmic case's.
RischOutcome exp_log_case(const ExpLogTower& t, ExprId x, ExprPool& pool) {
  const RatFn deta = ratfn_derivative(t.eta);
  const RatFn dlog = RatFn::mul(ratfn_derivative(t.g), *RatFn::inv(t.g));
  const ExprId log_call = pool.func("log", {t.g_expr});
  std::vector<ExprId> pieces;
  for (const auto& [k, c] : t.terms) {
    budget_poll();
    if (k == 0) {
      // The coefficient of θ^0 is a function of x and L alone, so the whole single-generator path
      // is run with L as its generator. An error from it, proof or decline, becomes the result for
      // the full integrand.
      RischOutcome r = tower_case<LogLevel>(SimpleTower{SimpleTower::Kind::Log, t.g_expr, t.g, c}, x, pool);
      if (auto* e = std::get_if<IntegrationError>(&r)) return std::move(*e);
      pieces.push_back(std::get<RischAnswer>(r).value);
      continue;
    }
    if (c.den.size() != 1) return decline("the logarithm in a denominator");
    if (int64_t(c.num.size()) > kMaxRischDegree) return decline("a power of the logarithm above " + std::to_string(kMaxRischDegree));
    // Must precede the solver call, whose degree argument size() − 1 would wrap around for an
    // empty numerator.
    if (c.num.empty()) continue;
    const RatFn fk = RatFn::mul(RatFn::from_int(k), deta);
    // Matching powers of L gives b_j' + k·η'·b_j = c_j − (j+1)·b_(j+1)·L'. For exp(x)·(log(x) +
    // 1/x), b_1' + b_1 = 1 gives b_1 = 1, then the right side for j = 0 is 1/x − 1/x = 0 and b_0 =
    // 0, so the answer is log(x)·exp(x).
    auto b = solve_rde_in_log_powers(fk, dlog, c.num.size() - 1, [&](size_t j) { return c.num[j]; });
    if (!b) {
      const size_t j = b.error().power;
      // An undecided equation at power j only declines; the message after it is reserved for an
      // equation shown to have no rational solution.
      if (const auto* u = std::get_if<RdeUndecided>(&*b.error().outcome)) return decline(std::string(alg_rde_error_text(u->reason)));
      return IntegrationError::non_elementary("y' + " + shown(fk, x, pool) + "*y = " + shown(b.error().remaining, x, pool) +
                                              " has no rational solution, so the coefficient of log(" +
                                              message_text(pool, t.g_expr) + ")^" + std::to_string(j) + "*exp(" +
                                              message_text(pool, t.eta_expr) + ")^" + std::to_string(k) +
                                              " has no elementary integral");
    }
    std::vector<ExprId> y;
    for (size_t j = b->size(); j-- > 0;) {
      const RatFn& bj = (*b)[j];
      if (bj.is_zero()) continue;
      const ExprId power = j == 0 ? pool.integer_i32(1) : j == 1 ? log_call : pool.pow(log_call, pool.integer_i64(int64_t(j)));
      y.push_back(pool.mul({ratfn_to_expr(bj, x, pool), power}));
    }
    if (y.empty()) continue;
    const ExprId exp_call = pool.func("exp", {t.eta_expr});
    pieces.push_back(pool.mul({pool.add(std::move(y)), k == 1 ? exp_call : pool.pow(exp_call, pool.integer_i64(k))}));
  }
  return RischAnswer{pieces.empty() ? pool.integer_i32(0) : pool.add(std::move(pieces)), "risch_exp"};
}

}  // namespace

RischOutcome integrate_one_level(const SimpleTower& t, ExprId x, ExprPool& pool) {
  return t.kind == SimpleTower::Kind::Exp ? tower_case<ExpLevel>(t, x, pool) : tower_case<LogLevel>(t, x, pool);
}

RischOutcome integrate_exp_over_log(const ExpLogTower& t, ExprId x, ExprPool& pool) { return exp_log_case(t, x, pool); }

}  // namespace quorvane
