/*
 * Decides a two-variable limit by shifting the point to the origin of two real symbols, u and v,
 * and trying three steps in order. Substitution at the origin settles the case where the
 * denominator does not vanish there. Otherwise the function is restricted to curves through the
 * origin, and two curves with different one-variable limits show that no limit exists. If the
 * curves agree, their value is only a candidate, which a degree comparison on exact rational
 * polynomials must prove. When no step concludes, the outcome stays undecided.
 */
#include "calculus/multilimit.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <set>

#include "budget/budget.hpp"
#include "calculus/coef.hpp"
#include "calculus/limit.hpp"
#include "eval/float_eval.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// One curve through the origin: text for the report, and the function with one variable replaced
// by its expression along the curve, so that normally at most one of u and v remains.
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

// A failed evaluation and a non-finite result both come back as nullopt, so callers treat an
// infinity as no value.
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
      // A fractional negative exponent moves too: u·v^(-1/2) splits into u and v^(1/2). A symbolic
      // exponent stays in the numerator, and a sum such as 1/u + 1/v is one factor, with
      // denominator 1.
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
        // Gives up on the remaining terms but keeps the pairs already stored. They only suggest
        // curves to try, so a partial set costs paths and never makes an answer wrong.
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
  // Keyed by the variable that is raised to the power: {'u', 2} is v = u², {'v', 2} is u = v². It
  // starts with the curves added above.
  std::set<std::pair<char, int64_t>> seen = {{'u', 2}, {'u', 3}, {'v', 2}, {'v', 3}};
  for (auto [i1, j1] : mono)
    for (auto [i2, j2] : mono) {
      // Visits each pair of monomials in one order only and keeps the divisor i1 - i2 positive.
      if (i1 <= i2 || j1 == j2) continue;
      // Balance means u^(i1-i2) ~ v^(j2-j1), hence u ~ v^q. For u^6 + v^2 the pairs (6, 0) and (0,
      // 2) give q = 2/6, reduced to 1/3, so the curves are v = u³ and v = -u³. A q that is neither
      // an integer nor 1/k, such as 2/3, adds no curve, and q = 1 is covered by the lines above.
      const mpq_class q(mpz_class(static_cast<signed long>(j2 - j1)), mpz_class(static_cast<signed long>(i1 - i2)));
      if (sgn(q) <= 0) continue;
      mpq_class qc = q;
      qc.canonicalize();
      for (int sign : {1, -1}) {
        if (qc.get_den() == 1 && qc > 1 && qc <= 64) {
          const int64_t k = qc.get_num().get_si();
          // Only the positive curve is checked against the list: the fixed curves have no mirrored
          // powers, so u = -v² must still be added when u = v² is known.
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
  // Approaching from above is enough: half a curve already leads to the origin, and two such
  // halves with different limits rule out a common one.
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

// Numbers clearly apart differ at once. Closer ones, such as 0 and 1e-10, differ only if their
// exact difference simplifies to a nonzero rational; otherwise they count as equal, so rounding
// alone does not produce a "does not exist".
bool differ(const PathValue& a, const PathValue& b, ExprPool& pool) {
  if (std::fabs(a.value_numeric - b.value_numeric) > 1e-9 * (1 + std::fabs(a.value_numeric))) return true;
  const ExprId d = simp(pool.add({a.value, pool.mul({pool.integer_i32(-1), b.value})}), pool);
  auto q = number_value(pool, d);
  return q && sgn(*q) != 0;
}

// A polynomial in u, v with rational coefficients: (i, j) -> coefficient.
using Poly2 = std::map<std::pair<int64_t, int64_t>, mpq_class>;

// Returns nullopt unless every factor is a rational number or a power of u or v with an integer
// exponent from 0 to 256.
std::optional<Poly2> poly2_of(ExprId e, ExprId u, ExprId v, ExprPool& pool) {
  const ExprId ex = simplify_expanded(e, pool).value;
  std::vector<ExprId> terms;
  if (auto* a = std::get_if<node::Add>(&pool.node(ex))) terms = a->children;
  else terms = {ex};
  Poly2 out;
  for (ExprId t : terms) {
    std::vector<ExprId> fs;
    if (auto* m = std::get_if<node::Mul>(&pool.node(t))) fs = m->children;
    else fs = {t};
    mpq_class c = 1;
    int64_t i = 0, j = 0;
    for (ExprId f : fs) {
      if (auto q = number_value(pool, f)) {
        c *= *q;
        continue;
      }
      ExprId base = f;
      int64_t k = 1;
      if (auto* p = std::get_if<node::Pow>(&pool.node(f))) {
        auto q = number_value(pool, p->exp);
        if (!q || q->get_den() != 1 || sgn(*q) < 0 || *q > 256) return std::nullopt;
        base = p->base;
        k = q->get_num().get_si();
      }
      if (base == u) i += k;
      else if (base == v) j += k;
      else return std::nullopt;
    }
    out[{i, j}] += c;
  }
  // Cancelled monomials must go: low_degree would count them, and proves_value recognises the zero
  // polynomial by an empty map.
  std::erase_if(out, [](const auto& kv) { return sgn(kv.second) == 0; });
  return out;
}

// The lowest total degree i + j, or INT64_MAX for an empty polynomial, so callers test for that
// first.
int64_t low_degree(const Poly2& p) {
  int64_t m = INT64_MAX;
  for (const auto& [e, c] : p) m = std::min(m, e.first + e.second);
  return m;
}

using QP = std::vector<mpq_class>;

void qp_trim(QP& p) {
  while (!p.empty() && sgn(p.back()) == 0) p.pop_back();
}

// Coefficients run from the constant term up, and b must end in a nonzero one. Each pass cancels
// the leading term of a exactly, so the trim shortens it: t² + 1 by 2t uses f = 1/2 and leaves 1.
QP qp_rem(QP a, const QP& b) {
  qp_trim(a);
  while (a.size() >= b.size() && !a.empty()) {
    const mpq_class f = a.back() / b.back();
    const size_t shift = a.size() - b.size();
    for (size_t i = 0; i < b.size(); ++i) a[shift + i] -= f * b[i];
    qp_trim(a);
  }
  return a;
}

// Number of real roots of p (squarefree or not) by a Sturm sequence.
size_t real_root_count(QP p) {
  qp_trim(p);
  if (p.size() <= 1) return 0;
  QP d;
  for (size_t i = 1; i < p.size(); ++i) d.push_back(p[i] * mpq_class(static_cast<unsigned long>(i)));
  std::vector<QP> chain{p, d};
  while (chain.back().size() > 1) {
    QP r = qp_rem(chain[chain.size() - 2], chain.back());
    // The last entry then divides both p and its derivative. This is the repeated-root case, and
    // the sign changes still count each distinct root once.
    if (r.empty()) break;
    // Sturm's theorem needs the negated remainder. For t² - 1 the chain is t² - 1, 2t, 1: two sign
    // changes at minus infinity, none at plus infinity, so two roots.
    for (auto& c : r) c = -c;
    chain.push_back(r);
  }
  auto changes = [&](bool at_plus) {
    int prev = 0;
    size_t n = 0;
    for (const QP& q : chain) {
      if (q.empty()) continue;
      int s = sgn(q.back());
      // At infinity the leading term decides the sign, and an odd degree flips it on the negative
      // side.
      if (!at_plus && (q.size() - 1) % 2 == 1) s = -s;
      if (s != 0 && prev != 0 && s != prev) ++n;
      if (s != 0) prev = s;
    }
    return n;
  };
  const size_t minus = changes(false), plus = changes(true);
  return minus >= plus ? minus - plus : 0;
}

// Whether the homogeneous part of degree m of p is positive away from 0:
// d(1, t) > 0 for every real t and d(0, 1) > 0.
bool positive_definite_part(const Poly2& p, int64_t m) {
  QP d1(static_cast<size_t>(m + 1), mpq_class(0));
  for (const auto& [e, c] : p)
    if (e.first + e.second == m) d1[static_cast<size_t>(e.second)] += c;
  // An odd degree changes sign under (u, v) -> (-u, -v), so it cannot stay positive. The two end
  // coefficients are d(1, 0) and d(0, 1); with both positive, no real root means d(1, t) never
  // reaches 0, and the even degree carries this over to negative u.
  if (m % 2 != 0 || sgn(d1[0]) <= 0 || sgn(d1[static_cast<size_t>(m)]) <= 0) return false;
  return real_root_count(d1) == 0;
}

// A proof that G = g - L tends to 0: its denominator's lowest homogeneous
// part is positive definite (|den| >= c r^m near 0) and its numerator starts
// at a higher degree (|num| <= C r^k, k > m).
bool proves_value(ExprId g, ExprId L, ExprId u, ExprId v, ExprPool& pool) {
  const ExprId G = simp(pool.add({g, pool.mul({pool.integer_i32(-1), L})}), pool);
  auto c = cancel(pool, G, {u, v});
  const ExprId reduced = c ? simp(*c, pool) : G;
  const auto [num, den] = numer_denom(reduced, pool);
  auto pn = poly2_of(num, u, v, pool), pd = poly2_of(den, u, v, pool);
  // Failing here means only that this argument does not apply, not that the limit is different.
  if (!pn || !pd || pd->empty()) return false;
  if (pn->empty()) return true;
  const int64_t m = low_degree(*pd);
  // For u²v/(u² + v²) with L = 0 the numerator starts at degree 3 and the denominator at 2, with
  // d(1, t) = 1 + t² free of real roots, so the quotient is at most a constant times r.
  return low_degree(*pn) > m && positive_definite_part(*pd, m);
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
    // Fifteen points, at three radii and in directions that reach all four quadrants. One without
    // a finite value sends the function on to the path search: sqrt(u) is 0 at the origin but has
    // no real value at negative u.
    for (double r : {0.1, 0.01, 0.001})
      for (auto [c, s] : {std::pair{0.6, 0.8}, {-0.8, 0.6}, {0.5, -0.866}, {-0.707, -0.707}, {1.0, 0.1}})
        ok = ok && value_at(g, u, v, r * c, r * s, pool);
    if (ok) return {MultilimitOutcome::Kind::Value, g0, {}, {}};
  }

  std::vector<PathValue> found;
  for (const Path& p : build_paths(g, den, u, v, pool)) {
    auto pv = path_limit(p, u, v, pool);
    // A path without a usable limit is no evidence either way.
    if (!pv) continue;
    // Compares with every earlier path, since equality within a tolerance does not carry over from
    // one pair to the next. For uv/(u² + v²) both axes give 0 and v = u gives 1/2, which ends the
    // search.
    for (const PathValue& earlier : found)
      if (differ(earlier, *pv, pool)) return {MultilimitOutcome::Kind::Dne, ExprId{}, earlier, *pv};
    found.push_back(std::move(*pv));
  }
  // Agreeing paths only propose a value; it is returned when proved.
  if (!found.empty() && proves_value(g, found[0].value, u, v, pool))
    return {MultilimitOutcome::Kind::Value, found[0].value, {}, {}};
  return {};
}

}  // namespace quorvane
