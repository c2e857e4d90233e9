#include "calculus/multilimit.hpp"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "budget/budget.hpp"
#include "calculus/coef.hpp"
#include "calculus/limit.hpp"
#include "eval/float_eval.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

struct Path {
  std::string description;
  ExprId restricted;
};

ExprId simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

ExprId subs_one(ExprId e, ExprId var, ExprId by, ExprPool& pool) {
  SubsMap m;
  m.insert_or_assign(var, by);
  return simp(subs(e, m, pool), pool);
}

std::optional<double> value_at(ExprId e, ExprId u, ExprId v, double uv, double vv, const ExprPool& pool) {
  F64Bindings b;
  b.emplace(u, uv);
  b.emplace(v, vv);
  auto r = try_eval_f64(e, b, pool);
  if (!r || !std::isfinite(*r)) return std::nullopt;
  return r;
}

// (numerator, denominator) by the sign of integer exponents.
std::pair<ExprId, ExprId> numer_denom(ExprId e, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (auto* m = std::get_if<node::Mul>(&pool.node(e))) factors = m->children;
  else factors = {e};
  std::vector<ExprId> num, den;
  for (ExprId f : factors) {
    if (auto* p = std::get_if<node::Pow>(&pool.node(f))) {
      if (auto k = number_value(pool, p->exp); k && sgn(*k) < 0) {
        den.push_back(pool.pow(p->base, pool.from_rational(-*k)));
        continue;
      }
    }
    num.push_back(f);
  }
  auto product = [&](std::vector<ExprId>& v) { return v.empty() ? pool.integer_i32(1) : simp(pool.mul(v), pool); };
  return {product(num), product(den)};
}

// Exponent pairs (i, j) of the monomials u^i v^j of an expanded polynomial.
void monomial_exponents(ExprId d, ExprId u, ExprId v, const ExprPool& pool, std::set<std::pair<int64_t, int64_t>>& out) {
  std::vector<ExprId> terms;
  if (auto* a = std::get_if<node::Add>(&pool.node(d))) terms = a->children;
  else terms = {d};
  for (ExprId t : terms) {
    std::vector<ExprId> fs;
    if (auto* m = std::get_if<node::Mul>(&pool.node(t))) fs = m->children;
    else fs = {t};
    int64_t i = 0, j = 0;
    for (ExprId f : fs) {
      ExprId base = f;
      int64_t k = 1;
      if (auto* p = std::get_if<node::Pow>(&pool.node(f))) {
        auto q = number_value(pool, p->exp);
        if (!q || q->get_den() != 1 || !mpz_fits_slong_p(q->get_num_mpz_t())) return;
        base = p->base;
        k = q->get_num().get_si();
      }
      if (base == u) i += k;
      else if (base == v) j += k;
    }
    out.emplace(i, j);
  }
}

std::vector<Path> build_paths(ExprId g, ExprId den, ExprId u, ExprId v, ExprPool& pool) {
  std::vector<Path> paths;
  auto add = [&](std::string d, ExprId var, ExprId by) { paths.push_back({std::move(d), subs_one(g, var, by, pool)}); };
  auto power = [&](ExprId b, int64_t k) { return pool.pow(b, pool.integer_i64(k)); };
  add("v = 0 (the u-axis)", v, pool.integer_i32(0));
  add("u = 0 (the v-axis)", u, pool.integer_i32(0));
  add("v = u", v, u);
  add("v = -u", v, simp(pool.mul({pool.integer_i32(-1), u}), pool));
  add("v = 2·u", v, simp(pool.mul({pool.integer_i32(2), u}), pool));
  add("v = 3·u", v, simp(pool.mul({pool.integer_i32(3), u}), pool));
  add("v = u²", v, power(u, 2));
  add("v = u³", v, power(u, 3));
  add("u = v²", u, power(v, 2));
  add("u = v³", u, power(v, 3));
  // Curves on which two monomials of the denominator balance (u^i1 v^j1 ~
  // u^i2 v^j2): where a quotient hides a different limit off the straight lines.
  std::set<std::pair<int64_t, int64_t>> mono;
  monomial_exponents(simplify_expanded(den, pool).value, u, v, pool, mono);
  std::set<std::pair<char, int64_t>> seen = {{'u', 2}, {'u', 3}, {'v', 2}, {'v', 3}};
  for (auto [i1, j1] : mono)
    for (auto [i2, j2] : mono) {
      if (i1 <= i2 || j1 == j2) continue;
      const mpq_class q(mpz_class(static_cast<signed long>(j2 - j1)), mpz_class(static_cast<signed long>(i1 - i2)));
      if (sgn(q) <= 0) continue;
      mpq_class qc = q;
      qc.canonicalize();
      for (int sign : {1, -1}) {
        if (qc.get_den() == 1 && qc > 1 && qc <= 64) {
          const int64_t k = qc.get_num().get_si();
          if (sign > 0 && !seen.insert({'v', k}).second) continue;
          add(fmt::format("u = {}v^{}", sign > 0 ? "" : "-", k), u,
              sign > 0 ? power(v, k) : simp(pool.mul({pool.integer_i32(-1), power(v, k)}), pool));
        } else if (qc.get_num() == 1 && qc.get_den() > 1 && qc.get_den() <= 64) {
          const int64_t k = qc.get_den().get_si();
          if (sign > 0 && !seen.insert({'u', k}).second) continue;
          add(fmt::format("v = {}u^{}", sign > 0 ? "" : "-", k), v,
              sign > 0 ? power(u, k) : simp(pool.mul({pool.integer_i32(-1), power(u, k)}), pool));
        }
      }
    }
  return paths;
}

std::optional<PathValue> path_limit(const Path& p, ExprId u, ExprId v, ExprPool& pool) {
  const bool hu = contains_var(p.restricted, u, pool), hv = contains_var(p.restricted, v, pool);
  if (hu && hv) return std::nullopt;
  if (!hu && !hv) {
    auto val = value_at(p.restricted, u, v, 0, 0, pool);
    if (!val) return std::nullopt;
    return PathValue{p.description, *val, p.restricted};
  }
  const ExprId w = hu ? u : v;
  auto l = limit(p.restricted, w, pool.integer_i32(0), LimitDirection::Plus, pool);
  if (!l) {
    // A budget stop is the budget error, never "no value on this path".
    if (std::optional<BudgetError> b = last_limit_note()) throw BudgetExhausted(*b);
    return std::nullopt;
  }
  auto lv = value_at(*l, u, v, 0, 0, pool);
  if (!lv) return std::nullopt;
  return PathValue{p.description, *lv, *l};
}

bool differ(const PathValue& a, const PathValue& b, ExprPool& pool) {
  if (std::fabs(a.value_numeric - b.value_numeric) > 1e-9 * (1 + std::fabs(a.value_numeric))) return true;
  const ExprId d = simp(pool.add({a.value, pool.mul({pool.integer_i32(-1), b.value})}), pool);
  auto q = number_value(pool, d);
  return q && sgn(*q) != 0;
}

}  // namespace

bool contains_var(ExprId expr, ExprId var, const ExprPool& pool) { return !is_free_of(expr, var, pool); }

MultilimitOutcome multilimit_core(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool) {
  if (x == y) return {};
  const ExprId u = pool.symbol("__ml_u", Domain::Real), v = pool.symbol("__ml_v", Domain::Real);
  SubsMap m;
  m.insert_or_assign(x, simp(pool.add({a, u}), pool));
  m.insert_or_assign(y, simp(pool.add({b, v}), pool));
  const ExprId g = simp(subs(f, m, pool), pool);
  const auto [num, den] = numer_denom(g, pool);

  // Continuity: a denominator that is a nonzero number at the point and a
  // finite value there prove the limit (elementary functions are continuous
  // where they are finite); the probes only confirm that g is defined nearby.
  SubsMap zero;
  zero.insert_or_assign(u, pool.integer_i32(0));
  zero.insert_or_assign(v, pool.integer_i32(0));
  const ExprId d0 = simp(subs(den, zero, pool), pool);
  const auto d0v = number_value(pool, d0);
  if (d0v && sgn(*d0v) != 0) {
    const ExprId g0 = simp(subs(g, zero, pool), pool);
    bool ok = !contains_var(g0, u, pool) && !contains_var(g0, v, pool) && value_at(g0, u, v, 0, 0, pool);
    for (double r : {0.1, 0.01, 0.001})
      for (auto [c, s] : {std::pair{0.6, 0.8}, {-0.8, 0.6}, {0.5, -0.866}, {-0.707, -0.707}, {1.0, 0.1}})
        ok = ok && value_at(g, u, v, r * c, r * s, pool);
    if (ok) return {MultilimitOutcome::Kind::Value, g0, {}, {}};
  }

  std::vector<PathValue> found;
  for (const Path& p : build_paths(g, den, u, v, pool)) {
    auto pv = path_limit(p, u, v, pool);
    if (!pv) continue;
    for (const PathValue& earlier : found)
      if (differ(earlier, *pv, pool)) return {MultilimitOutcome::Kind::Dne, ExprId{}, earlier, *pv};
    found.push_back(std::move(*pv));
  }
  return {};
}

}  // namespace quorvane
