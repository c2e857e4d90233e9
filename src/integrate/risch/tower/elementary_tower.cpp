/*
 * Turns an integrand into an element of a tower of exponentials and logarithms, and writes tower
 * elements back as expressions. The builder collects the generators, then keeps adding a level for
 * one whose argument already converts into the levels built so far, grouping exponentials with
 * commensurable arguments and refusing a level it can't certify. Conversion inward finds a call in
 * `powers` and conversion outward writes θi from `calls`, so these lists must grow in step with
 * `levels`. The integrand is converted last, once its generators have entries.
 */
#include "integrate/risch/tower/elementary_tower.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/fields/expr_walk.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

using Unexpected = std::unexpected<std::string>;

// An element is a fraction over the level directly below, so going up takes one embed per level.
// With from == to the element comes back unchanged.
TowerElem lift(const ElementaryTower& t, TowerElem e, size_t from, size_t to) {
  for (size_t j = from + 1; j <= to; ++j) e = t.field(j).embed(std::move(e));
  return e;
}

// Square-and-multiply: for n = 13 (binary 1101) acc collects b, b^4 and b^8. A negative n inverts
// b first, so it gives none where b has no inverse, and n = 0 gives one for whatever b is.
std::optional<TowerElem> power(const LevelField& k, const TowerElem& b, int64_t n) {
  if (n < -kMaxTowerPower || n > kMaxTowerPower) return std::nullopt;
  TowerElem base = b;
  if (n < 0) {
    auto i = k.inv(b);
    if (!i) return std::nullopt;
    base = std::move(*i);
    n = -n;
  }
  TowerElem acc = k.one();
  while (n > 0) {
    budget_poll();
    if (n & 1) acc = k.mul(acc, base);
    n >>= 1;
    // The squaring after the last bit is skipped: nothing would read it, and it would be the
    // largest product of the loop.
    if (n > 0) base = k.mul(base, base);
  }
  return acc;
}

struct ElemOps {
  const ElementaryTower& t;
  size_t level;
  ExprId x;
  const ExprPool& pool;
  LevelField k() const { return t.field(level); }
  std::optional<TowerElem> leaf(ExprId e) const {
    if (e == x) return lift(t, TowerElem{RatFn::from_poly({0, 1}), {}, {}}, 0, level);
    const ExprData& n = pool.node(e);
    if (kind_of(n) == NodeKind::Integer) return k().rational(mpq_class(std::get<node::Integer>(n).value.inner));
    if (kind_of(n) == NodeKind::Rational) return k().rational(std::get<node::Rational>(n).value.inner);
    // Calls are matched by id against the generators already placed. If exp(2η) was recorded as
    // level 1 with k = 2, it becomes θ1² lifted to the target level. Entries above the target
    // level are passed over, because such a call is no element of it.
    for (const auto& p : t.powers) {
      if (p.call != e || p.level > level) continue;
      auto th = power(t.field(p.level), t.field(p.level).theta(), p.k);
      if (!th) return std::nullopt;
      return lift(t, std::move(*th), p.level, level);
    }
    return std::nullopt;
  }
  TowerElem zero() const { return k().zero(); }
  TowerElem one() const { return k().one(); }
  TowerElem add(const TowerElem& a, const TowerElem& b) const { return k().add(a, b); }
  TowerElem mul(const TowerElem& a, const TowerElem& b) const { return k().mul(a, b); }
  std::optional<TowerElem> pow(const TowerElem& b, int64_t n) const { return power(k(), b, n); }
  // Radicals and function calls have no rational form here; calls that are generators are answered
  // by leaf.
  std::optional<TowerElem> rational_pow(ExprId, int64_t, int64_t) const { return std::nullopt; }
  std::optional<TowerElem> func(const node::Func&) const { return std::nullopt; }
};

ExprId poly_to_expr(const ElementaryTower& t, size_t level, const FPoly<LevelField>& p, ExprId x, ExprPool& pool) {
  // Coefficients live one level down, so this and tower_elem_to_expr call each other until level 0
  // writes a plain rational function.
  const LevelField b = t.field(level - 1);
  return theta_polynomial_to_expr(p.size(), t.calls[level - 1], pool, [&](size_t i) -> std::optional<ExprId> {
    if (b.is_zero(p[i])) return std::nullopt;
    return tower_elem_to_expr(t, level - 1, p[i], x, pool);
  });
}

}  // namespace

ExprId tower_elem_to_expr(const ElementaryTower& t, size_t level, const TowerElem& e, ExprId x, ExprPool& pool) {
  if (level == 0) return ratfn_to_expr(e.r, x, pool);
  const ExprId n = poly_to_expr(t, level, e.num, x, pool);
  // Denominators are kept monic, so a constant one can only be 1 and needs no inverse factor.
  if (e.den.size() == 1 && e.den[0] == t.field(level - 1).one()) return n;
  const ExprId inverse = pool.pow(poly_to_expr(t, level, e.den, x, pool), pool.integer_i32(-1));
  return pool.mul({n, inverse});
}

std::optional<TowerElem> tower_elem_from_expr(const ElementaryTower& t, size_t level, ExprId e, ExprId x,
                                              const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return risch_detail::walk_expr<TowerElem>(e, pool, ElemOps{t, level, x, pool});
}

std::expected<ElementaryTower, std::string> elementary_tower(ExprId f, ExprId x, ExprPool& pool, uint64_t& steps) {
  if (!check_depth(pool, f)) return Unexpected("the integrand is nested too deeply");
  // The tower expands every argument of its exponentials and logarithms.
  require_expandable(pool, f, {x});
  if (!powers_within_risch_cap(f, x, pool))
    return Unexpected("powers of total degree above " + std::to_string(kMaxRischDegree));
  std::vector<TowerGenerator> remaining = collect_tower_generators(f, x, pool);
  if (remaining.size() > kMaxTowerCalls) return Unexpected("too many exponential and logarithmic calls");
  ElementaryTower t;
  t.steps = &steps;
  // Each pass either returns or adds one level and removes at least the picked generator, so the
  // loop ends. For exp(exp(x)) the first pass can place only exp(x); its entry in `powers` then
  // makes the outer argument convertible on the second.
  while (!remaining.empty()) {
    budget_poll();
    const size_t m = t.levels.size();
    const LevelField k = t.field(m);
    // The first generator whose argument lies in the tower so far.
    size_t pick = remaining.size();
    std::optional<TowerElem> a;
    for (size_t i = 0; i < remaining.size() && !a; ++i)
      if ((a = tower_elem_from_expr(t, m, remaining[i].argument, x, pool))) pick = i;
    if (!a) return Unexpected("an exponential or logarithm whose argument is not rational in the generators below it");
    const bool exp = remaining[pick].kind == TowerKind::Exp;
    TowerLevel level{exp, {}, {}};
    std::vector<std::pair<size_t, int64_t>> members;  // index in remaining, power
    if (!exp) {
      if (k.is_zero(*a)) return Unexpected("a logarithm of zero");
      level.arg = *a;
      // The inverse exists because zero was ruled out just above. For log(x) this gives w = 1/x.
      level.w = k.mul(k.derive(*a), *k.inv(*a));
      members.emplace_back(pick, 1);
    } else {
      // Arguments that are rational multiples r_i of a: η = a·gcd(num r_i)/lcm(den r_i).
      if (k.is_zero(*a)) return Unexpected("an exponential of zero");
      const TowerElem inv_a = *k.inv(*a);
      std::vector<std::pair<size_t, mpq_class>> ratios;
      // Worked case: exp(x/2) and exp(x/3) with a = x/2 have ratios 1 and 2/3, so den = 3, num = 1
      // and scale = 1/3. Then η = x/6, and the calls are θ³ and θ². Starting num at 0 works since
      // gcd(0, n) = |n|.
      mpz_class den = 1, num = 0;
      for (size_t i = 0; i < remaining.size(); ++i) {
        if (remaining[i].kind != TowerKind::Exp) continue;
        auto ai = i == pick ? a : tower_elem_from_expr(t, m, remaining[i].argument, x, pool);
        if (!ai) continue;
        auto r = k.constant_of(k.mul(*ai, inv_a));
        // An exponential whose ratio to a is not a nonzero rational stays in `remaining` for a
        // later pass.
        if (!r || *r == 0) continue;
        ratios.emplace_back(i, *r);
        den = lcm(den, mpz_class(r->get_den()));
        num = gcd(num, mpz_class(r->get_num()));
      }
      // No prime divides both: one in den divides the denominator of some reduced ratio, hence not
      // its numerator. The fraction is therefore already in lowest terms, which GMP arithmetic
      // requires and this constructor does not arrange.
      const mpq_class scale(num, den);
      level.arg = k.mul(k.rational(scale), *a);
      level.w = k.derive(level.arg);
      for (const auto& [i, r] : ratios) {
        const mpq_class p = r / scale;
        if (p.get_den() != 1 || !p.get_num().fits_slong_p() || abs(p) > kMaxRischDegree)
          return Unexpected("an exponential power out of range");
        members.emplace_back(i, p.get_num().get_si());
      }
    }
    // Structure theorem: θ is algebraic over the tower below exactly when its
    // w is a rational combination of the w of the levels below.
    std::vector<TowerElem> basis;
    // The w of level i lies on level i − 1, so each is lifted to level m to be compared in one
    // field. A constant argument has w = 0, the combination with zero coefficients, and is
    // declined too.
    for (size_t i = 1; i <= m; ++i) basis.push_back(lift(t, t.levels[i - 1].w, i - 1, m));
    bool undecided = false;
    const ExprId call = remaining[pick].node;
    if (tower_rational_combination(k, level.w, basis, undecided) || undecided)
      return Unexpected(message_text(pool, call) + (undecided ? " is not certified transcendental over the generators below it"
                                                            : " is algebraic over the generators below it"));
    // A lone generator keeps its own call and argument, so answers show the integrand's form; a
    // shared level gets a new exp(η). This must run before `level` is moved into the tower.
    const ExprId arg_expr = members.size() == 1 && members[0].second == 1 ? remaining[pick].argument
                                                                          : tower_elem_to_expr(t, m, level.arg, x, pool);
    t.levels.push_back(std::move(level));
    t.args.push_back(arg_expr);
    t.calls.push_back(members.size() == 1 && members[0].second == 1 ? call : pool.func("exp", {arg_expr}));
    std::vector<bool> taken(remaining.size(), false);
    for (const auto& [i, p] : members) {
      t.powers.push_back({remaining[i].node, m + 1, p});
      taken[i] = true;
    }
    std::vector<TowerGenerator> rest;
    for (size_t i = 0; i < remaining.size(); ++i)
      if (!taken[i]) rest.push_back(remaining[i]);
    remaining = std::move(rest);
  }
  if (t.levels.empty()) return Unexpected("no exponential or logarithm of the variable");
  // Anything that is neither rational nor a recorded generator, such as a radical of x, is caught
  // here.
  auto integrand = tower_elem_from_expr(t, t.levels.size(), f, x, pool);
  if (!integrand) return Unexpected("the integrand is not rational in its generators");
  t.integrand = std::move(*integrand);
  return t;
}

}  // namespace quorvane
