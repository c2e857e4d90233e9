/*
 * Integrates an element of a certified tower by working from the top level down. On each level
 * above the first, `integrate_at` removes the rational part by Hermite reduction, turns the simple
 * part into logarithms through its residues, and hands the remaining polynomial in θ to `exp_part`
 * or `log_part`. These pose problems for the coefficients one level down, and level 1 goes to the
 * one-level integrator. A NonElementary result is a proof and travels upward, while undecided
 * cases come back as NotImplemented.
 */
#include "integrate/risch/tower/integrate.hpp"

#include <string>

#include "budget/budget.hpp"
#include "integrate/risch/tower/one_level.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/rde/tower_elem.hpp"
#include "integrate/risch/tower/hermite.hpp"
#include "integrate/risch/tower/residue_expr.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"

namespace quorvane {

namespace {

IntegrationError decline(std::string why) { return IntegrationError::not_implemented("Risch: " + why); }

struct Ctx {
  const ElementaryTower& t;
  ExprId x;
  ExprPool& pool;

  ExprId expr(size_t level, const TowerElem& e) const { return tower_elem_to_expr(t, level, e, x, pool); }
  std::string shown(size_t level, const TowerElem& e) const { return message_text(pool, expr(level, e)); }
  std::string theta(size_t level) const { return message_text(pool, t.calls[level - 1]); }
  std::string field(size_t level) const {
    std::string s = "Q(x)";
    for (size_t i = 1; i <= level; ++i) s += "(" + theta(i) + ")";
    return s;
  }
};

// Declared ahead because exp_part and log_part call it and it calls them. The level drops by one
// on each round, so the recursion ends at level 1.
RischOutcome integrate_at(const Ctx& c, size_t level, const TowerElem& f);

RischOutcome sum(std::vector<ExprId> pieces, std::string_view step, ExprPool& pool) {
  if (pieces.empty()) return RischAnswer{pool.integer_i32(0), step};
  return RischAnswer{pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces)), step};
}

// y·θ^k on `level`, y one level down.
ExprId piece(const Ctx& c, size_t level, const TowerElem& y, int64_t k) {
  const ExprId v = c.expr(level - 1, y);
  if (k == 0) return v;
  const ExprId call = c.t.calls[level - 1];
  const ExprId power = k == 1 ? call : c.pool.pow(call, c.pool.integer_i64(k));
  return v == c.pool.integer_i32(1) ? power : c.pool.mul({v, power});
}

// On level 1 the coefficients are elements of Q(x), held entirely in `r`, so the fraction can be
// repacked for the one-level engine. On a higher level reading `r` would lose the coefficients.
RischOutcome first_level(const Ctx& c, const TowerElem& f) {
  const TowerLevel& l = c.t.levels[0];
  TPoly num, den;
  for (const TowerElem& e : f.num) num.push_back(e.r);
  for (const TowerElem& e : f.den) den.push_back(e.r);
  const SimpleTower s{l.exp ? SimpleTower::Kind::Exp : SimpleTower::Kind::Log, c.t.args[0], l.arg.r,
                      TExpr::make(std::move(num), std::move(den))};
  return integrate_one_level(s, c.x, c.pool);
}

// As θ' = w·θ, D(y·θ^k) = (y' + k·w·y)·θ^k, so powers of θ never mix and each term is solved
// alone. With w = 2x and c_1 = 2x, the equation y' + 2x·y = 2x has y = 1, giving the piece θ. One
// unsolvable power settles the whole sum.
RischOutcome exp_part(const Ctx& c, size_t level, const std::vector<std::pair<int64_t, TowerElem>>& terms) {
  const LevelField b = c.t.field(level - 1);
  const TowerLevel& l = c.t.levels[level - 1];
  std::vector<ExprId> pieces;
  for (const auto& [k, ck] : terms) {
    budget_poll();
    // For k = 0 the equation is y' = c_0, an ordinary integral one level down, which may bring in
    // new logarithms.
    if (k == 0) {
      RischOutcome r = integrate_at(c, level - 1, ck);
      if (auto* a = std::get_if<RischAnswer>(&r)) pieces.push_back(a->value);
      else return r;
      continue;
    }
    const TowerElem fk = b.mul(b.rational(mpq_class(long(k))), l.w);
    const TowerRdeOutcome y = solve_tower_elem_rde(b, fk, ck);
    const std::string eq = "D(y) + (" + c.shown(level - 1, fk) + ")*y = " + c.shown(level - 1, ck);
    // Undecided proves nothing, so it must not be reported as non-elementary.
    if (const auto* u = std::get_if<RdeUndecided>(&y))
      return decline(eq + " is undecided one level down (" + std::string(alg_rde_error_text(u->reason)) + ")");
    if (std::holds_alternative<RdeNoSolution>(y)) {
      return IntegrationError::non_elementary(eq + " has no solution in " + c.field(level - 1) +
                                              ", so the coefficient of " + c.theta(level) + "^" + std::to_string(k) +
                                              " has no elementary integral");
    }
    const TowerElem& s = std::get<TowerElem>(y);
    if (!b.is_zero(s)) pieces.push_back(piece(c, level, s, k));
  }
  return sum(std::move(pieces), "risch_exp", c.pool);
}

// ∫a = b + e·θ read from an answer F one level down: b on that level, and
// each logarithm r·log(v) with v'/v = q·θ' adding r·q to e.
std::optional<std::pair<TowerElem, mpq_class>> split_log(const Ctx& c, size_t level, ExprId F) {
  const LevelField b = c.t.field(level - 1);
  // w is nonzero on a certified level, since zero would be a rational combination of the lower
  // ones; the inverse therefore exists.
  const TowerElem inv = *b.inv(c.t.levels[level - 1].w);
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&c.pool.node(F))) terms = a->children;
  else terms = {F};
  TowerElem rest = b.zero();
  mpq_class e = 0;
  for (ExprId term : terms) {
    budget_poll();
    // Conversion targets the level below, where θ itself is unknown, so a term containing θ falls
    // through to the logarithm test. For θ = log(log x), the term log(log x) has v = log x and
    // v'/v = 1/(x·log x) = w, hence q = 1.
    if (auto v = tower_elem_from_expr(c.t, level - 1, term, c.x, c.pool)) {
      rest = b.add(rest, *v);
      continue;
    }
    const auto rlog = rational_times_log(term, c.pool);
    if (!rlog) return std::nullopt;
    const auto& [r, arg] = *rlog;
    auto v = tower_elem_from_expr(c.t, level - 1, arg, c.x, c.pool);
    if (!v || b.is_zero(*v)) return std::nullopt;
    const auto q = b.constant_of(b.mul(b.mul(b.derive(*v), *b.inv(*v)), inv));
    // A logarithm whose v'/v is no constant multiple of θ' can't be absorbed into θ, and the form
    // b + e·θ fails.
    if (!q) return std::nullopt;
    e += r * *q;
  }
  return std::pair{std::move(rest), e};
}

// Seeks Σ b_i·θ^i with b_i' + (i + 1)·b_(i+1)·θ' = a_i, from the top power down. Each b_(i+1) is
// known only up to a constant, which the next integral fixes: if it contains e·θ, the constant is
// e/(i + 1). For θ = log(log x) and the integrand θ·θ', a_1 = θ' integrates to θ, so e = 1,
// coef[2] = 1/2 and the answer is θ²/2.
RischOutcome log_part(const Ctx& c, size_t level, const std::vector<TowerElem>& a) {
  const LevelField b = c.t.field(level - 1);
  const TowerElem& dtheta = c.t.levels[level - 1].w;
  const int64_t n = int64_t(a.size()) - 1;
  if (n > kMaxRischDegree) return decline("a power of " + c.theta(level) + " above " + std::to_string(kMaxRischDegree));
  // Integration can raise the degree by one, hence slots up to n + 1. `a` must not be empty,
  // because coef[1] is written even for n = 0; integrate_at checks this before calling.
  std::vector<TowerElem> coef(size_t(n) + 2, b.zero());
  TowerElem known = b.zero();  // b_(i+1) up to its constant
  for (int64_t i = n; i >= 1; --i) {
    budget_poll();
    const TowerElem h = b.sub(a[size_t(i)], b.mul(b.rational(mpq_class(long(i + 1))), b.mul(known, dtheta)));
    RischOutcome r = integrate_at(c, level - 1, h);
    // The constant still open in `known` can't change this verdict: it would alter h by a multiple
    // of θ', whose integral θ is elementary.
    if (auto* err = std::get_if<IntegrationError>(&r)) {
      if (err->kind != IntegrationError::Kind::NonElementary) return r;
      return IntegrationError::non_elementary("the coefficient " + c.shown(level - 1, h) + " of " + c.theta(level) + "^" +
                                              std::to_string(i) + " has no elementary integral: " + err->text);
    }
    auto split = split_log(c, level, std::get<RischAnswer>(r).value);
    if (!split) return decline("the integral of a coefficient of " + c.theta(level) + " leaves another logarithm");
    coef[size_t(i) + 1] = b.add(known, b.rational(split->second / (i + 1)));
    known = std::move(split->first);
  }
  coef[1] = known;
  std::vector<ExprId> pieces;
  // At power 0 new logarithms are allowed, so this integral is kept whole instead of being split.
  // A multiple of θ inside it supplies the constant left open in b_1.
  const TowerElem h0 = b.sub(a.empty() ? b.zero() : a[0], b.mul(known, dtheta));
  if (!b.is_zero(h0)) {
    RischOutcome r = integrate_at(c, level - 1, h0);
    if (auto* err = std::get_if<IntegrationError>(&r)) {
      if (err->kind != IntegrationError::Kind::NonElementary) return r;
      return IntegrationError::non_elementary("the part " + c.shown(level - 1, h0) + " free of " + c.theta(level) +
                                              " has no elementary integral: " + err->text);
    }
    pieces.push_back(std::get<RischAnswer>(r).value);
  }
  for (size_t i = 1; i < coef.size(); ++i)
    if (!b.is_zero(coef[i])) pieces.push_back(piece(c, level, coef[i], int64_t(i)));
  return sum(std::move(pieces), "risch_log", c.pool);
}

ExprId poly_expr(const Ctx& c, size_t level, const FPoly<LevelField>& p) {
  return c.expr(level, tower_frac(c.t.field(level), p, {c.t.field(level - 1).one()}));
}

RischOutcome integrate_at(const Ctx& c, size_t level, const TowerElem& f) {
  budget_poll();
  if (level == 1) return first_level(c, f);
  const LevelField k = c.t.field(level), b = c.t.field(level - 1);
  const TowerLevel& l = c.t.levels[level - 1];
  if (f.den.size() - 1 > size_t(kMaxRischDegree) || f.num.size() - 1 > size_t(kMaxRischDegree))
    return decline("a degree above " + std::to_string(kMaxRischDegree) + " in " + c.theta(level));
  const Monomial<LevelField> m{b, l.exp, l.w};
  // A polynomial in θ needs no reduction.
  auto split = f.den.size() == 1 ? std::optional<HermiteSplit<LevelField>>{{frac_poly(b, FPoly<LevelField>{}), {}, {}, {f.num, f.den}}}
                                 : hermite_split(m, Frac<LevelField>{f.num, f.den});
  if (!split) return decline("a denominator factor shares a root with its derivative");
  std::vector<ExprId> pieces;
  if (!split->g.num.empty()) pieces.push_back(c.expr(level, tower_frac(k, split->g.num, split->g.den)));
  Frac<LevelField> p = split->p;
  // An empty or constant d means there is no simple part and no residues to find.
  if (split->d.size() > 1) {
    const ExprId simple = c.expr(level, tower_frac(k, split->a, split->d));
    ResidueOutcome<LevelField> r = residue_reduce(m, split->a, split->d);
    if (std::holds_alternative<ResidueTooLarge>(r)) return decline("a simple part of high degree in " + c.theta(level));
    if (std::holds_alternative<AlgebraicResidues>(r))
      return decline("the residues of " + message_text(c.pool, simple) + " are algebraic of degree above 2");
    // Logarithms in an elementary antiderivative have constant coefficients, and those are the
    // residues, so a non-constant one is a proof. The two outcomes above it only say that the
    // residues were not worked out.
    if (const auto* n = std::get_if<NonConstantResidue<LevelField>>(&r)) {
      return IntegrationError::non_elementary("the residues of the simple part " + message_text(c.pool, simple) +
                                              " are not constant (the normalised resultant's coefficient of z^" +
                                              std::to_string(n->power) + " is " + c.shown(level - 1, n->coefficient) +
                                              "), so no elementary antiderivative exists");
    }
    auto& logs = std::get<ResidueLogs<LevelField>>(r);
    for (const auto& [coef, v] : logs.logs) {
      const ExprId lg = c.pool.func("log", {poly_expr(c, level, v)});
      pieces.push_back(coef == 1 ? lg : c.pool.mul({c.pool.from_rational(coef), lg}));
    }
    for (const auto& quad : logs.quadratics)
      pieces.push_back(quadratic_log_expr(b, quad, [&](const FPoly<LevelField>& v) { return poly_expr(c, level, v); }, c.pool));
    // Over an exponential D(v)/v need not be a proper fraction: for v = θ + 1 it is w·θ/(θ + 1) =
    // w − w/(θ + 1). `rest` has to join p before the polynomial part is read.
    p = frac_add(b, p, logs.rest);
  }
  // The rest is a polynomial in θ (and 1/θ over an exponential).
  size_t shift = 0;
  while (shift + 1 < p.den.size() && b.is_zero(p.den[shift])) ++shift;
  if (shift + 1 != p.den.size() || (!l.exp && shift != 0)) return decline(c.theta(level) + " left in a denominator");
  RischOutcome rest = RischAnswer{c.pool.integer_i32(0), l.exp ? "risch_exp" : "risch_log"};
  if (l.exp) {
    std::vector<std::pair<int64_t, TowerElem>> terms;
    for (size_t i = 0; i < p.num.size(); ++i)
      if (!b.is_zero(p.num[i])) terms.emplace_back(int64_t(i) - int64_t(shift), p.num[i]);
    rest = exp_part(c, level, terms);
  } else if (!p.num.empty()) {
    rest = log_part(c, level, p.num);
  }
  auto* answer = std::get_if<RischAnswer>(&rest);
  // The pieces so far are integrals already found, so the verdict on the remainder holds for all
  // of f and they are dropped.
  if (!answer) return rest;
  // A zero remainder is added only when it is the whole answer.
  if (answer->value != c.pool.integer_i32(0) || pieces.empty()) pieces.push_back(answer->value);
  return sum(std::move(pieces), answer->step, c.pool);
}

}  // namespace

RischOutcome integrate_tower(const ElementaryTower& t, ExprId x, ExprPool& pool) {
  // The tower needs at least one level, because the recursion stops at level 1 and not at level 0.
  return integrate_at(Ctx{t, x, pool}, t.levels.size(), t.integrand);
}

}  // namespace quorvane
