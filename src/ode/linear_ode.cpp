/*
 * Splits a linear equation into coefficients and right-hand side, and turns rational coefficients
 * into exact characteristic roots and real homogeneous solutions. Each step's result has the form
 * the next one takes: the coefficients of the linear form, their rational values, the roots, the
 * basis. The steps share no state but the expression pool, and an equation outside the supported
 * class comes back as a DsolveError.
 */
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
    // A partial derivative that still holds y or any derivative means a product or power of them,
    // such as y·y', so the test runs over all of vars and not over v alone.
    for (ExprId w : vars)
      if (depends_on(*d, w, pool))
        return std::unexpected(DsolveError::unsupported("equation is not linear in y and its derivatives"));
    out.a.push_back(dsolve_simplify(*d, pool));
  }
  ExprId r = problem.equation;
  // What is left after taking off every a[k]·vars[k] is the part free of y, and its negative is
  // the right-hand side: 2y' + 3y − x = 0 gives a = {3, 2}, r = −x and rhs = x.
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

ExprId num(mpq_class q, ExprPool& pool) {
  q.canonicalize();
  return pool.from_rational(q);
}

// √q for a rational q ≥ 0 as k·√r/d with r free of small square factors:
// √(n/d) = √(n·d)/d, and squares of primes below 2^14 are taken out of n·d.
ExprId exact_sqrt(const mpq_class& q, ExprPool& pool) {
  const mpz_class den = q.get_den();
  mpz_class m = q.get_num() * den, k = 1;
  // The bound pr² ≤ m tightens as m shrinks. Composite pr do no harm, as the squares of their
  // primes are already gone. For q = 3/4, m = 12 becomes 3 with k = 2, giving 2/4·√3.
  for (unsigned long pr = 2; pr < (1u << 14) && pr * pr <= m; pr += (pr == 2 ? 1 : 2)) {
    if ((pr & 255) == 1) budget_poll();
    const mpz_class sq = mpz_class(pr) * pr;
    while (mpz_divisible_p(m.get_mpz_t(), sq.get_mpz_t())) {
      m /= sq;
      k *= pr;
    }
  }
  // Catches m = 0, m = 1 and the square of a prime beyond the trial range, so that no root of a
  // perfect square stays unevaluated.
  if (mpz_perfect_square_p(m.get_mpz_t())) {
    mpz_class r;
    mpz_sqrt(r.get_mpz_t(), m.get_mpz_t());
    return num(mpq_class(k * r, den), pool);
  }
  return dsolve_mul({num(mpq_class(k, den), pool), pool.pow(pool.integer(BigInt(m)), pool.rational_i32(1, 2))}, pool);
}

}  // namespace

DsolveResult<std::vector<CharRoot>> characteristic_roots(const std::vector<mpq_class>& coeffs, ExprPool& pool) {
  if (coeffs.size() > kMaxOdeOrder + 1)
    return std::unexpected(DsolveError::unsupported("order beyond " + std::to_string(kMaxOdeOrder)));
  mpz_class den = 1;
  for (const auto& q : coeffs) den = lcm(den, mpz_class(q.get_den()));
  std::vector<mpz_class> ints;
  // Multiplying by the common denominator makes the coefficients integers for the factorisation
  // and leaves the roots unchanged.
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
      roots.push_back({num(-c[0] / c[1], pool), std::nullopt, mult});
    } else if (g.degree() == 2) {
      const mpq_class a = c[2], b = c[1], cc = c[0];
      const mpq_class disc = b * b - 4 * a * cc;
      const mpq_class mid = -b / (2 * a);
      // Dividing by 4a² inside the root keeps the half-width positive whatever the sign of a. The
      // discriminant of an irreducible quadratic is never zero, so two cases suffice: r² + 2r + 5
      // has disc = −16, mid = −1 and half_root = 2, the pair −1 ± 2i.
      const ExprId half_root = exact_sqrt(abs(disc) / (4 * a * a), pool);
      if (disc > 0) {
        roots.push_back({dsolve_add({num(mid, pool), half_root}, pool), std::nullopt, mult});
        roots.push_back({dsolve_sub(num(mid, pool), half_root, pool), std::nullopt, mult});
      } else {
        roots.push_back({num(mid, pool), half_root, mult});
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
    // A root of multiplicity m needs the factors 1, x, …, x^(m−1) for independent solutions: a
    // double root 2 gives e^(2x) and x·e^(2x), a double pair four functions.
    for (uint32_t k = 0; k < r.multiplicity; ++k)
      for (ExprId s : shapes)
        out.push_back(k == 0 ? s : dsolve_mul({pool.pow(x, pool.integer_i64(k)), s}, pool));
  }
  return out;
}

}  // namespace quorvane::ode
