/*
 * Solves a linear second-order equation by trying methods in a fixed order: constant coefficients,
 * then an Euler–Cauchy basis, then a guessed first solution completed by reduction of order. The
 * last two produce a pair y1, y2, which finish_second_order turns into a general solution, adding
 * a particular part when the right-hand side is nonzero. An empty optional means that a method
 * does not apply or its answer was rejected, and the next one is tried; an error ends the solve at
 * once. In the linear form, a[k] is the coefficient of the k-th derivative of y.
 */
#include <cmath>

#include "budget/budget.hpp"
#include "ode/linear_solvers.hpp"
#include "ode/particular.hpp"
#include "ode/real_powers.hpp"
#include "ode/verify.hpp"

namespace quorvane::ode {

namespace {

// C1·y1 + C2·y2 plus a particular solution by variation of parameters,
// verified; none when the Wronskian vanishes or the check rejects it.
DsolveResult<std::optional<Solutions>> finish_second_order(const DsolveProblem& problem, ExprId y1, ExprId y2,
                                                           const LinearForm& form, const char* method,
                                                           ConstantNamer& namer, ExprPool& pool) {
  const ExprId c1 = fresh_constant(namer, pool), c2 = fresh_constant(namer, pool);
  ExprId y = dsolve_add({pool.mul({c1, y1}), pool.mul({c2, y2})}, pool);
  if (!dsolve_is_zero(form.rhs, pool)) {
    // Variation of parameters works on the equation with leading coefficient 1, hence the division
    // of the right-hand side by a[2].
    auto vp = variation_of_parameters({y1, y2}, dsolve_div(form.rhs, form.a[2], pool), problem.x, pool);
    if (!vp) return std::unexpected(vp.error());
    if (!*vp) return std::optional<Solutions>{};
    y = dsolve_add({y, **vp}, pool);
  }
  // A failed check becomes an empty result, not an error, so that solve_second_order can go on to
  // its next method. The answer is built from v->y, the form the check returns, not from the y
  // assembled here.
  auto v = verified_on_every_side(problem, y, {c1, c2}, pool);
  if (!v) return std::optional<Solutions>{};
  return std::optional<Solutions>{Solutions{DsolveSolution{v->y, {c1, c2}, method, std::move(v->verification)}}};
}

// The basis of a·x²·y'' + b·x·y' + c·y = 0 from the roots of a·r² + (b − a)·r + c.
std::optional<std::pair<ExprId, ExprId>> euler_cauchy_basis(const LinearForm& form, ExprId x, ExprPool& pool) {
  // The equation is of this type only if a_k/x^k is a rational number for each k. For x²·y'' +
  // x·y' − y the three quotients are −1, 1, 1, lowest derivative first.
  std::vector<ExprId> e(3);
  for (int k = 0; k < 3; ++k)
    e[k] = k == 0 ? dsolve_simplify(form.a[0], pool)
                  : dsolve_div(form.a[k], pool.pow(x, pool.integer_i32(k)), pool);
  auto c = rational_coefficients(e, pool);
  if (!c || (*c)[2] == 0) return std::nullopt;
  // Putting y = x^r in gives a·r·(r − 1) + b·r + c, which is why the middle coefficient is b − a.
  // With −1, 1, 1 this is r² − 1, so the basis is x and 1/x.
  auto roots = characteristic_roots({(*c)[0], (*c)[1] - (*c)[2], (*c)[2]}, pool);
  if (!roots) return std::nullopt;
  const ExprId lg = pool.func("log", {x});
  const auto& r = (*roots)[0];
  auto xp = [&](ExprId s) { return dsolve_pow(x, s, pool); };
  // For a complex pair one root is enough: x^(re ± i·im) has the real and imaginary parts
  // x^re·cos(im·log x) and x^re·sin(im·log x).
  if (r.im) {
    const ExprId w = dsolve_mul({*r.im, lg}, pool);
    return std::pair{dsolve_mul({xp(r.re), pool.func("cos", {w})}, pool),
                     dsolve_mul({xp(r.re), pool.func("sin", {w})}, pool)};
  }
  // A double root yields only one power, so the second solution takes a factor log x.
  if (r.multiplicity == 2) return std::pair{xp(r.re), dsolve_mul({xp(r.re), lg}, pool)};
  return std::pair{xp(r.re), xp((*roots)[1].re)};
}

// A solution of y'' + p·y' + q·y = 0 among a few trial functions: the
// residual must simplify to 0, or vanish at three probe points in double
// precision (the final candidate is verified anyway).
DsolveResult<std::optional<ExprId>> find_first_solution(ExprId p, ExprId q, ExprId x, ExprPool& pool) {
  // The order matters, since the first trial that passes is returned: 1, x, further powers, the
  // square root, exponentials, then sin, cos and log.
  std::vector<ExprId> trials{pool.integer_i32(1), x};
  for (int k : {2, 3, -1, -2}) trials.push_back(dsolve_pow(x, pool.integer_i32(k), pool));
  trials.push_back(dsolve_pow(x, pool.rational_i32(1, 2), pool));
  for (int k : {1, -1, 2, -2})
    trials.push_back(dsolve_simplify(pool.func("exp", {dsolve_mul({pool.integer_i32(k), x}, pool)}), pool));
  for (const char* f : {"sin", "cos", "log"}) trials.push_back(pool.func(f, {x}));
  for (ExprId u : trials) {
    budget_poll();
    auto d1 = dsolve_diff(u, x, pool);
    if (!d1) return std::unexpected(d1.error());
    auto d2 = dsolve_diff(*d1, x, pool);
    if (!d2) return std::unexpected(d2.error());
    const ExprId r = dsolve_last_form(
        dsolve_add({*d2, dsolve_mul({p, *d1}, pool), dsolve_mul({q, u}, pool)}, pool), pool);
    if (dsolve_is_zero(r, pool)) return std::optional<ExprId>{u};
    int agree = 0;
    bool rejected = false;
    // A failed evaluation or a finite value above 1e-9 at any of the five points rejects the
    // trial. A non-finite value counts neither for nor against it, so up to two such points are
    // tolerated.
    for (double s : {0.37, 0.81, 1.29, 1.73, 2.11}) {
      auto v = dsolve_eval_f64(r, F64Bindings{{x, s}}, pool);
      if (!v || (std::isfinite(*v) && std::fabs(*v) > 1e-9)) {
        rejected = true;
        break;
      }
      if (std::isfinite(*v)) ++agree;
    }
    if (!rejected && agree >= 3) return std::optional<ExprId>{u};
  }
  return std::optional<ExprId>{};
}

// Computes y2 = y1·∫ e^(−∫p)/y1² dx. With p = 0 and y1 = x the integrand is 1/x², the integral
// −1/x, and y2 = −1.
DsolveResult<std::optional<ExprId>> reduction_second_solution(ExprId y1, ExprId p, ExprId x, ExprPool& pool) {
  auto i = integrate_closing({p}, x, pool);
  if (!i) return std::unexpected(i.error());
  const ExprId e = exp_collecting_logs(dsolve_neg(*i, pool), pool);
  auto v = integrate_closing({dsolve_div(e, dsolve_pow(y1, pool.integer_i32(2), pool), pool)}, x, pool);
  if (!v) return std::unexpected(v.error());
  if (dsolve_is_zero(*v, pool)) return std::optional<ExprId>{};
  const ExprId y2 = dsolve_mul({y1, *v}, pool);
  // A quotient y2/y1 free of x means that y2 is only a multiple of y1, and the two would not span
  // the solutions.
  if (!depends_on(dsolve_div(y2, y1, pool), x, pool)) return std::optional<ExprId>{};
  return std::optional<ExprId>{y2};
}

}  // namespace

DsolveResult<Solutions> solve_second_order(const DsolveProblem& problem, ConstantNamer& namer, ExprPool& pool) {
  auto form = linear_ode_form(problem, pool);
  if (!form) return std::unexpected(form.error());
  const ExprId x = problem.x;
  // Only the coefficients of y and its derivatives are tested; the right-hand side may still
  // depend on x. Once this branch is taken its result is final, with no fallback to the methods
  // below.
  bool constant = true;
  for (ExprId a : form->a) constant = constant && !depends_on(a, x, pool);
  if (constant) return solve_constant_coefficient(problem, *form, namer, pool);
  if (auto basis = euler_cauchy_basis(*form, x, pool)) {
    auto r = finish_second_order(problem, basis->first, basis->second, *form, "euler_cauchy", namer, pool);
    if (!r) return std::unexpected(r.error());
    if (*r) return std::move(**r);
  }
  if (!dsolve_is_zero(form->a[2], pool)) {
    // p and q belong to y'' + p·y' + q·y = 0, the normalised homogeneous equation that both the
    // trial search and the reduction formula assume.
    const ExprId p = dsolve_last_form(dsolve_div(form->a[1], form->a[2], pool), pool);
    const ExprId q = dsolve_last_form(dsolve_div(form->a[0], form->a[2], pool), pool);
    auto y1 = find_first_solution(p, q, x, pool);
    if (!y1) return std::unexpected(y1.error());
    if (*y1) {
      auto y2 = reduction_second_solution(**y1, p, x, pool);
      if (!y2) return std::unexpected(y2.error());
      if (*y2) {
        auto r = finish_second_order(problem, **y1, **y2, *form, "reduction_of_order", namer, pool);
        if (!r) return std::unexpected(r.error());
        if (*r) return std::move(**r);
      }
    }
  }
  return std::unexpected(DsolveError::unsupported(
      "second-order equation is neither constant-coefficient nor Euler–Cauchy, and no first solution was found for "
      "reduction of order"));
}

}  // namespace quorvane::ode
