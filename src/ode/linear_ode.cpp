#include "ode/linear_ode.hpp"

#include "budget/budget.hpp"
#include "flint/poly.hpp"

namespace quorvane::ode {

DsolveResult<LinearForm> linear_ode_form(const DsolveProblem& problem, ExprPool& pool) {
  std::vector<ExprId> vars{problem.y};
  vars.insert(vars.end(), problem.derivs.begin(), problem.derivs.end());
  LinearForm out;
  for (ExprId v : vars) {
    budget_poll();
    auto d = dsolve_diff(problem.equation, v, pool);
    if (!d) return std::unexpected(d.error());
    for (ExprId w : vars)
      if (depends_on(*d, w, pool))
        return std::unexpected(DsolveError::unsupported("equation is not linear in y and its derivatives"));
    out.a.push_back(dsolve_simplify(*d, pool));
  }
  ExprId r = problem.equation;
  for (size_t k = 0; k < vars.size(); ++k) r = dsolve_sub(r, dsolve_mul({out.a[k], vars[k]}, pool), pool);
  for (ExprId w : vars)
    if (depends_on(r, w, pool)) return std::unexpected(DsolveError::unsupported("equation is not affine in derivatives"));
  out.rhs = dsolve_neg(r, pool);
  return out;
}

DsolveResult<std::vector<mpq_class>> rational_coefficients(const std::vector<ExprId>& a, const ExprPool& pool) {
  std::vector<mpq_class> c;
  for (ExprId e : a) {
    auto q = rational_value(e, pool);
    if (!q) {
      if (pool.kind(e) == NodeKind::Float)
        return std::unexpected(
            DsolveError::unsupported("floating-point coefficient (exact roots need rational coefficients)"));
      return std::unexpected(DsolveError::unsupported("non-numeric constant coefficient"));
    }
    c.push_back(*q);
  }
  return c;
}

namespace {

ExprId num(const mpq_class& q, ExprPool& pool) { return pool.from_rational(q); }

void add_root(std::vector<CharRoot>& roots, CharRoot r) { roots.push_back(r); }

}  // namespace

DsolveResult<std::vector<CharRoot>> characteristic_roots(const std::vector<mpq_class>& coeffs, ExprPool& pool) {
  if (coeffs.size() > kMaxOdeOrder + 1)
    return std::unexpected(DsolveError::unsupported("order beyond " + std::to_string(kMaxOdeOrder)));
  mpz_class den = 1;
  for (const auto& q : coeffs) den = lcm(den, mpz_class(q.get_den()));
  std::vector<mpz_class> ints;
  for (const auto& q : coeffs) ints.push_back(mpz_class(q * den));
  const FmpzPoly p = FmpzPoly::from_coefficients(ints);
  std::vector<CharRoot> roots;
  if (p.degree() < 1) return roots;
  auto f = factor(p, budget_poll);
  if (!f) return roots;
  for (auto& [g, mult] : f->factors) {
    budget_poll();
    const auto c = g.coeffs_as_rationals(0, g.length());
    if (g.degree() == 1) {
      add_root(roots, {num(-c[0] / c[1], pool), std::nullopt, mult});
    } else if (g.degree() == 2) {
      const mpq_class a = c[2], b = c[1], cc = c[0];
      const mpq_class disc = b * b - 4 * a * cc;
      const mpq_class mid = -b / (2 * a);
      const ExprId half_root = dsolve_div(dsolve_pow(num(abs(disc), pool), pool.rational_i32(1, 2), pool),
                                          num(abs(2 * a), pool), pool);
      if (disc > 0) {
        add_root(roots, {dsolve_add({num(mid, pool), half_root}, pool), std::nullopt, mult});
        add_root(roots, {dsolve_sub(num(mid, pool), half_root, pool), std::nullopt, mult});
      } else {
        add_root(roots, {num(mid, pool), half_root, mult});
      }
    } else {
      return std::unexpected(
          DsolveError::unsupported("characteristic polynomial has an irreducible factor of degree ≥ 3"));
    }
  }
  return roots;
}

std::vector<ExprId> homogeneous_basis(const std::vector<CharRoot>& roots, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  for (const auto& r : roots) {
    const ExprId e = dsolve_simplify(pool.func("exp", {dsolve_mul({r.re, x}, pool)}), pool);
    std::vector<ExprId> shapes{e};
    if (r.im) {
      const ExprId w = dsolve_mul({*r.im, x}, pool);
      shapes = {dsolve_mul({e, pool.func("cos", {w})}, pool), dsolve_mul({e, pool.func("sin", {w})}, pool)};
    }
    for (uint32_t k = 0; k < r.multiplicity; ++k)
      for (ExprId s : shapes)
        out.push_back(k == 0 ? s : dsolve_mul({pool.pow(x, pool.integer_i64(k)), s}, pool));
  }
  return out;
}

}  // namespace quorvane::ode
