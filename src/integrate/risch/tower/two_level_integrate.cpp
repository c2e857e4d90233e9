/*
 * Integrates over two stacked generators, θ1 below and θ2 on top, by turning the question for each
 * power of θ2 into one over Q(x)(θ1). A fraction in θ2 first goes through Hermite reduction and
 * residues, and what remains becomes a list of powers like any other. Over an exponential θ2 the
 * powers are solved independently; over a logarithm they are solved from the top down, each step
 * feeding the next. The first failure ends the work: a decline leaves the question open, while a
 * non-elementary error states that no elementary integral exists.
 */
#include "integrate/risch/tower/two_level_integrate.hpp"

#include <string>

#include "budget/budget.hpp"
#include "integrate/risch/rde/level.hpp"
#include "integrate/risch/tower/hermite.hpp"
#include "integrate/risch/tower/residue_expr.hpp"
#include "integrate/risch/tower/one_level.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"

namespace quorvane {

namespace {

IntegrationError decline(std::string why) { return IntegrationError::not_implemented("Risch: " + why); }

bool lower_is_exp(const TwoLevelTower& t) { return t.lower.kind == SimpleTower::Kind::Exp; }

TExpr derive(const TwoLevelTower& t, const TExpr& e) {
  return lower_is_exp(t) ? texpr_derivative<ExpLevel>(t.w1, e) : texpr_derivative<LogLevel>(t.w1, e);
}

TExpr rational(const mpq_class& c) { return TExpr::from_ratfn(RatFn::from_rational(c)); }

// Reads the value from the numerator alone, so it relies on a constant's denominators being
// normalised to 1 on both levels.
std::optional<mpq_class> rational_constant(const TExpr& t) {
  if (t.is_zero()) return mpq_class(0);
  if (t.num.size() != 1 || t.den.size() != 1 || t.num[0].num.size() != 1 || t.num[0].den.size() != 1)
    return std::nullopt;
  return t.num[0].num[0];
}

std::string shown(const TwoLevelTower& t, const TExpr& e, ExprId x, ExprPool& pool) {
  return message_text(pool, texpr_to_expr(e, x, t.lower_call, pool));
}

// ∫c on the lower level.
RischOutcome integrate_lower(const TwoLevelTower& t, const TExpr& c, ExprId x, ExprPool& pool) {
  // Keeps the generator of the lower tower and puts c in place of its integrand.
  return integrate_one_level(SimpleTower{t.lower.kind, t.lower.argument, t.lower.eta, c}, x, pool);
}

// A power of an exponential is folded into the argument, so k = -2 gives exp(-2·η) and not a power
// node.
ExprId upper_power(const TwoLevelTower& t, int64_t k, ExprPool& pool) {
  if (k == 1) return t.upper_call;
  if (t.upper_kind == SimpleTower::Kind::Exp) {
    const auto& call = std::get<node::Func>(pool.node(t.upper_call));
    return pool.func("exp", {pool.mul({pool.integer_i64(k), call.args[0]})});
  }
  return pool.pow(t.upper_call, pool.integer_i64(k));
}

ExprId piece(const TwoLevelTower& t, const TExpr& y, int64_t k, ExprId x, ExprPool& pool) {
  const ExprId c = texpr_to_expr(y, x, t.lower_call, pool);
  if (k == 0) return c;
  return c == pool.integer_i32(1) ? upper_power(t, k, pool) : pool.mul({c, upper_power(t, k, pool)});
}

RischOutcome sum(std::vector<ExprId> pieces, std::string_view step, ExprPool& pool) {
  if (pieces.empty()) return RischAnswer{pool.integer_i32(0), step};
  return RischAnswer{pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces)), step};
}

// Since (y·θ2^k)' = (y' + k·η'·y)·θ2^k, each term c·θ2^k with k ≠ 0 needs a y in the lower field
// with y' + k·η'·y = c. For c = 2·η' and k = 2 that is y = 1, and the piece is exp(2·η). Negative
// k work the same way.
RischOutcome exp_upper(const TwoLevelTower& t, ExprId x, ExprPool& pool) {
  const TExpr deta = derive(t, t.upper);
  std::vector<ExprId> pieces;
  for (const auto& [k, c] : t.terms) {
    budget_poll();
    // Without a power of θ2 the equation is a plain integral, whose answer may bring in new
    // logarithms, so it goes to the lower integrator and not to the equation solver.
    if (k == 0) {
      RischOutcome r = integrate_lower(t, c, x, pool);
      if (auto* a = std::get_if<RischAnswer>(&r)) pieces.push_back(a->value);
      else return r;
      continue;
    }
    const TExpr f = TExpr::mul(rational(mpq_class(long(k))), deta);
    const LevelRdeOutcome y = lower_is_exp(t) ? solve_level_rde<ExpLevel>(t.w1, f, c) : solve_level_rde<LogLevel>(t.w1, f, c);
    if (std::holds_alternative<RdeUndecided>(y))
      return decline("D(y) + (" + shown(t, f, x, pool) + ")*y = " + shown(t, c, x, pool) + " is undecided on the lower level");
    // Different powers of θ2 cannot cancel each other, so one unsolvable equation settles the
    // whole integral. An undecided one proves nothing and only declines.
    if (std::holds_alternative<RdeNoSolution>(y)) {
      return IntegrationError::non_elementary("D(y) + (" + shown(t, f, x, pool) + ")*y = " + shown(t, c, x, pool) +
                                              " has no solution in Q(x)(" + message_text(pool, t.lower_call) +
                                              "), so the coefficient of " + message_text(pool, t.upper_call) + "^" +
                                              std::to_string(k) + " has no elementary integral");
    }
    const TExpr& s = std::get<TExpr>(y);
    if (!s.is_zero()) pieces.push_back(piece(t, s, k, x, pool));
  }
  return sum(std::move(pieces), "risch_exp", pool);
}

// ∫a = b + e·θ2 read from a lower-level answer F: b on the lower level, and
// each logarithm c·log(v) with v'/v = r·θ2' adding c·r to e.
std::optional<std::pair<TExpr, mpq_class>> split_upper_log(const TwoLevelTower& t, ExprId F, const TExpr& dtheta2,
                                                            ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.node(F))) terms = a->children;
  else terms = {F};
  TExpr b;
  mpq_class e = 0;
  // The reciprocal of θ2', used below to compare logarithmic derivatives; θ2' must not be zero.
  const TExpr inv = TExpr::make(dtheta2.den, dtheta2.num);
  for (ExprId term : terms) {
    // Tried before the logarithm test, so that a multiple of θ1 counts as part of b when the lower
    // generator is itself a logarithm.
    if (auto v = texpr_from_expr(term, x, t.lower_call, pool)) {
      b = TExpr::add(b, *v);
      continue;
    }
    const auto rlog = rational_times_log(term, pool);
    if (!rlog) return std::nullopt;
    const auto& [c, arg] = *rlog;
    auto v = texpr_from_expr(arg, x, t.lower_call, pool);
    if (!v || v->is_zero()) return std::nullopt;
    const auto dlog = lower_is_exp(t) ? texpr_log_derivative<ExpLevel>(t.w1, *v) : texpr_log_derivative<LogLevel>(t.w1, *v);
    // With θ2 = log(u), the term 3·log(u²) has v'/v = 2·θ2', so r = 2 and e grows by 6. A ratio
    // that is not a rational constant means a logarithm independent of θ2.
    const auto r = rational_constant(TExpr::mul(*dlog, inv));
    if (!r) return std::nullopt;
    e += c * *r;
  }
  return std::pair{std::move(b), e};
}

// Looks for Σ b_i·θ2^i with b_i' + (i+1)·b_(i+1)·θ2' = a_i, from the highest power down. Each
// b_(i+1) is known only up to a constant until the next integral fixes it. For the integrand
// θ2'·θ2, step i = 1 integrates θ2' to θ2, so e = 1 and b_2 = 1/2, and the answer is θ2²/2.
RischOutcome log_upper(const TwoLevelTower& t, ExprId x, ExprPool& pool) {
  const TExpr dtheta2 = TExpr::mul(derive(t, t.upper), TExpr::make(t.upper.den, t.upper.num));
  // The terms ascend in k and polynomial_part has ruled out an empty list, so the last entry gives
  // the degree. Powers must not be negative here, as they index a.
  const int64_t n = t.terms.back().first;
  if (n > kMaxRischDegree) return decline("a power of the upper logarithm above " + std::to_string(kMaxRischDegree));
  std::vector<TExpr> a(size_t(n) + 1);
  for (const auto& [k, c] : t.terms) a[size_t(k)] = c;
  // One slot more than the degree, because integrating can raise the power of θ2 by one.
  std::vector<TExpr> b(size_t(n) + 2);
  TExpr known;  // b_(i+1) up to its constant
  for (int64_t i = n; i >= 1; --i) {
    budget_poll();
    const TExpr h = TExpr::add(a[size_t(i)], TExpr::neg(TExpr::mul(rational(mpq_class(long(i + 1))), TExpr::mul(known, dtheta2))));
    RischOutcome r = integrate_lower(t, h, x, pool);
    if (auto* err = std::get_if<IntegrationError>(&r)) {
      // Only a non-elementary result is reworded to name the coefficient; other errors pass
      // through unchanged.
      if (err->kind != IntegrationError::Kind::NonElementary) return r;
      return IntegrationError::non_elementary("the coefficient " + shown(t, h, x, pool) + " of " + message_text(pool, t.upper_call) +
                                              "^" + std::to_string(i) + " has no elementary integral: " + err->text);
    }
    auto split = split_upper_log(t, std::get<RischAnswer>(r).value, dtheta2, x, pool);
    if (!split) return decline("the integral of a coefficient of " + message_text(pool, t.upper_call) + " leaves another logarithm");
    // The integral of h contains (i+1) times the missing constant as its multiple of θ2, hence the
    // division by i + 1.
    b[size_t(i) + 1] = TExpr::add(known, rational(split->second / (i + 1)));
    known = std::move(split->first);
  }
  // The constant of b_1 needs no separate step: a multiple of θ2 shows up as a logarithm in the
  // integral of h0.
  b[1] = known;
  std::vector<ExprId> pieces;
  const TExpr h0 = TExpr::add(a[0], TExpr::neg(TExpr::mul(known, dtheta2)));
  if (!h0.is_zero()) {
    RischOutcome r = integrate_lower(t, h0, x, pool);
    if (auto* err = std::get_if<IntegrationError>(&r)) {
      if (err->kind != IntegrationError::Kind::NonElementary) return r;
      return IntegrationError::non_elementary("the part " + shown(t, h0, x, pool) + " free of " + message_text(pool, t.upper_call) +
                                              " has no elementary integral: " + err->text);
    }
    // Used whole, without split_upper_log, since at power 0 any new logarithm is a valid term of
    // the answer.
    pieces.push_back(std::get<RischAnswer>(r).value);
  }
  for (size_t i = 1; i < b.size(); ++i)
    if (!b[i].is_zero()) pieces.push_back(piece(t, b[i], int64_t(i), x, pool));
  return sum(std::move(pieces), "risch_log", pool);
}

ExprId upper_poly_to_expr(const TwoLevelTower& t, const std::vector<TExpr>& p, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.size(); ++i)
    if (!p[i].is_zero()) terms.push_back(piece(t, p[i], int64_t(i), x, pool));
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId upper_frac_to_expr(const TwoLevelTower& t, const std::vector<TExpr>& num, const std::vector<TExpr>& den,
                          ExprId x, ExprPool& pool) {
  const ExprId n = upper_poly_to_expr(t, num, x, pool);
  if (den.size() == 1 && den[0] == TowerField{}.one()) return n;
  return pool.mul({n, pool.pow(upper_poly_to_expr(t, den, x, pool), pool.integer_i32(-1))});
}

RischOutcome polynomial_part(const TwoLevelTower& t, ExprId x, ExprPool& pool) {
  if (t.terms.empty()) return RischAnswer{pool.integer_i32(0), t.upper_kind == SimpleTower::Kind::Exp ? "risch_exp" : "risch_log"};
  return t.upper_kind == SimpleTower::Kind::Exp ? exp_upper(t, x, pool) : log_upper(t, x, pool);
}

// θ2 in a denominator: Hermite reduction and the residues over Q(x)(θ1), then
// the polynomial part.
template <class L1>
RischOutcome reduce_upper(TwoLevelTower t, ExprId x, ExprPool& pool) {
  // The tower is taken by value because its term list and fraction are overwritten below. L1 must
  // match the kind of the lower generator.
  const bool exp = t.upper_kind == SimpleTower::Kind::Exp;
  const LevelDiff<L1> k{TowerField{}, t.w1};
  const TExpr d_upper = derive(t, t.upper);
  // The derivative data of θ2: η' for exp(η), and g'/g for log(g).
  const TExpr w2 = exp ? d_upper : TExpr::mul(d_upper, TExpr::make(t.upper.den, t.upper.num));
  const Monomial<LevelDiff<L1>> m{k, exp, w2};
  // The denominator must have at least one entry, or the unsigned subtraction would wrap around.
  if (t.den.size() - 1 > size_t(kMaxRischDegree)) return decline("a denominator of high degree in the upper generator");
  auto split = hermite_split(m, frac_make(k, t.num, t.den));
  if (!split) return decline("a denominator factor shares a root with its derivative");
  std::vector<ExprId> pieces;
  // This part is already integrated and goes straight into the answer; a/d and p still have to be
  // integrated.
  if (!split->g.num.empty()) pieces.push_back(upper_frac_to_expr(t, split->g.num, split->g.den, x, pool));
  Frac<TowerField> p{split->p.num, split->p.den};
  // A denominator of length 1 is free of θ2, so there are no residues to find.
  if (split->d.size() > 1) {
    const Frac<LevelDiff<L1>> h = frac_make(k, split->a, split->d);
    const ExprId simple = upper_frac_to_expr(t, h.num, h.den, x, pool);
    ResidueOutcome<LevelDiff<L1>> r = residue_reduce(m, split->a, split->d);
    if (std::holds_alternative<ResidueTooLarge>(r)) return decline("a simple part of high degree in the upper generator");
    if (std::holds_alternative<AlgebraicResidues>(r))
      return decline("the residues of " + message_text(pool, simple) + " are algebraic of degree above 2");
    if (const auto* n = std::get_if<NonConstantResidue<LevelDiff<L1>>>(&r)) {
      return IntegrationError::non_elementary("the residues of the simple part " + message_text(pool, simple) +
                                              " are not constant (the normalised resultant's coefficient of z^" +
                                              std::to_string(n->power) + " is " + shown(t, n->coefficient, x, pool) +
                                              "), so no elementary antiderivative exists");
    }
    auto& logs = std::get<ResidueLogs<LevelDiff<L1>>>(r);
    for (const auto& [c, v] : logs.logs) {
      const ExprId l = pool.func("log", {upper_poly_to_expr(t, v, x, pool)});
      pieces.push_back(c == 1 ? l : pool.mul({pool.from_rational(c), l}));
    }
    for (const auto& quad : logs.quadratics)
      pieces.push_back(quadratic_log_expr(k, quad, [&](const std::vector<TExpr>& v) { return upper_poly_to_expr(t, v, x, pool); }, pool));
    // The logarithms may differentiate to more than a/d. Over θ2 = exp(η), log(θ2 + 1) has
    // derivative η' - η'/(θ2 + 1), so for the simple part -η'/(θ2 + 1) a rest of -η' has to be
    // integrated with p.
    p = frac_add(TowerField{}, p, Frac<TowerField>{logs.rest.num, logs.rest.den});
  }
  // The rest is a polynomial in θ2 (and 1/θ2 over an exponential).
  size_t shift = 0;
  while (shift + 1 < p.den.size() && p.den[shift].is_zero()) ++shift;
  // Only a single power of θ2 may remain below, and over a logarithm not even that, since
  // log_upper takes no negative powers.
  if (shift + 1 != p.den.size() || (!exp && shift != 0)) return decline("the upper generator left in a denominator");
  // The numerator x + θ2² over θ2² has shift 2 and gives the terms (-2, x) and (0, 1). Walking i
  // upwards keeps k ascending.
  t.terms.clear();
  for (size_t i = 0; i < p.num.size(); ++i)
    if (!p.num[i].is_zero()) t.terms.emplace_back(int64_t(i) - int64_t(shift), p.num[i]);
  t.num.clear();
  t.den.clear();
  RischOutcome rest = polynomial_part(t, x, pool);
  auto* answer = std::get_if<RischAnswer>(&rest);
  // If the polynomial part fails, the pieces found so far are dropped and its error stands for the
  // whole integral.
  if (!answer) return rest;
  pieces.push_back(answer->value);
  return sum(std::move(pieces), answer->step, pool);
}

}  // namespace

// An empty term list with a numerator marks a fraction in θ2. With both empty the integrand is
// zero, and polynomial_part answers 0.
RischOutcome integrate_two_level(const TwoLevelTower& t, ExprId x, ExprPool& pool) {
  if (t.terms.empty() && !t.num.empty())
    return lower_is_exp(t) ? reduce_upper<ExpLevel>(t, x, pool) : reduce_upper<LogLevel>(t, x, pool);
  return polynomial_part(t, x, pool);
}

}  // namespace quorvane
