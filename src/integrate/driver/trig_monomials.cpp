#include "integrate/driver/trig_monomials.hpp"

#include <gmpxx.h>

#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/driver/trig_powers.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

struct Monomial {
  std::optional<ExprId> arg;  // the common argument u
  mpz_class m = 0, n = 0;     // powers of sin(u) and cos(u)
  std::vector<ExprId> constant;
};

// Adds factor^k to the monomial; false when the factor is not sin, cos or tan
// of the common argument (possibly under integer powers and unit factors).
bool add_factor(ExprId e, mpz_class k, ExprId x, ExprPool& pool, Monomial& out) {
  for (int level = 0; level < 3; ++level) {
    e = without_unit_factors(e, pool);
    const auto* w = std::get_if<node::Pow>(&pool.node(e));
    if (!w) break;
    const auto* i = std::get_if<node::Integer>(&pool.node(w->exp));
    if (!i) return false;
    k *= i->value.inner;
    e = w->base;
  }
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  if (!c || c->args.size() != 1) return false;
  const Head name = pool.head(e);
  if (name != Head::sin && name != Head::cos && name != Head::tan) return false;
  if (out.arg && *out.arg != c->args[0]) return false;
  out.arg = c->args[0];
  if (name != Head::cos) out.m += k;
  if (name != Head::sin) out.n += name == Head::tan ? mpz_class(-k) : k;
  return true;
}

std::optional<Monomial> read_monomial(ExprId f, ExprId x, ExprPool& pool) {
  Monomial out;
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  else factors = {f};
  for (ExprId e : factors) {
    if (is_free_of(e, x, pool)) out.constant.push_back(e);
    else if (!add_factor(e, 1, x, pool, out)) return std::nullopt;
  }
  if (!out.arg) return std::nullopt;
  return out;
}

// The coefficients (−1)^j·C(k, j), j = 0..k, of (1 − t²)^k in powers of t².
std::vector<mpz_class> signed_binomials(int64_t k) {
  std::vector<mpz_class> out;
  mpz_class binomial = 1;
  for (int64_t j = 0; j <= k; ++j) {
    budget_poll();
    out.push_back(j % 2 == 0 ? binomial : mpz_class(-binomial));
    binomial = binomial * (k - j) / (j + 1);
  }
  return out;
}

// ∫ (1 − t²)^k·t^p dt, term by term: t^(p+2j+1)/(p+2j+1), or log t.
ExprId laurent_integral(int64_t k, int64_t p, ExprId t, ExprPool& pool) {
  std::vector<ExprId> terms;
  const std::vector<mpz_class> c = signed_binomials(k);
  for (int64_t j = 0; j <= k; ++j) {
    const int64_t e = p + 2 * j + 1;
    if (e == 0) terms.push_back(pool.mul({pool.from_rational(mpq_class(c[j])), pool.func("log", {t})}));
    else terms.push_back(pool.mul({pool.from_rational(mpq_class(c[j]) / e), pool.pow(t, pool.integer_i64(e))}));
  }
  return pool.add(std::move(terms));
}

// (1 − h²)^k·h^p written out as Σ_j (−1)^j·C(k, j)·h^(p+2j).
ExprId even_expansion(int64_t k, int64_t p, ExprId h, ExprPool& pool) {
  std::vector<ExprId> terms;
  const std::vector<mpz_class> c = signed_binomials(k);
  for (int64_t j = 0; j <= k; ++j) {
    const int64_t e = p + 2 * j;
    const ExprId power = e == 0 ? pool.integer_i32(1) : e == 1 ? h : pool.pow(h, pool.integer_i64(e));
    terms.push_back(pool.mul({pool.from_rational(mpq_class(c[j])), power}));
  }
  return pool.add(std::move(terms));
}

}  // namespace

StrategyOutcome trig_monomial_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto mono = read_monomial(f, x, pool);
  if (!mono) return Declined{};
  auto lin = linear_form(*mono->arg, x, pool);
  if (!lin) return Declined{};
  if (abs(mono->m) > kMaxTrigMonomialPower || abs(mono->n) > kMaxTrigMonomialPower) return Declined{};
  const int64_t m = mono->m.get_si(), n = mono->n.get_si();
  if (m == 0 || n == 0) return Declined{};  // single powers belong to the power rules
  const ExprId s = pool.func("sin", {*mono->arg}), c = pool.func("cos", {*mono->arg});
  const ExprId constant = mono->constant.empty() ? pool.integer_i32(1) : pool.mul(mono->constant);
  std::optional<ExprId> F;
  std::vector<RewriteStep> steps;
  if (m > 0 && m % 2 != 0) {  // t = cos u, sin u du = −dt
    F = pool.mul({pool.integer_i32(-1), constant, pool.pow(lin->a, pool.integer_i32(-1)),
                  laurent_integral((m - 1) / 2, n, c, pool)});
  } else if (n > 0 && n % 2 != 0) {  // t = sin u, cos u du = dt
    F = pool.mul({constant, pool.pow(lin->a, pool.integer_i32(-1)), laurent_integral((n - 1) / 2, m, s, pool)});
  } else if ((m > 0 && m % 2 == 0 && n < 0) || (n > 0 && n % 2 == 0 && m < 0)) {
    // The positive even power becomes (1 − h²)^k in the other function h,
    // leaving powers of h alone (the negative ones go to the reciprocal rules).
    const ExprId g = m > 0 ? even_expansion(m / 2, n, c, pool) : even_expansion(n / 2, m, s, pool);
    IntegrationResult inner = ctx.integrate(pool.mul({constant, g}), x);
    auto* d = std::get_if<DerivedExpr>(&inner);
    if (!d) {
      IntegrationError& e = std::get<IntegrationError>(inner);
      if (is_budget_failure(e)) return std::move(e);
      return Declined{};
    }
    steps = std::move(d->steps);
    F = d->value;
  }
  if (!F) return Declined{};
  // A rejected candidate leaves the integrand to the linearisation after this rule.
  if (verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) return Declined{};
  push_step(steps, RewriteStep{"trig_monomial_rule", f, *F, coefficient_conditions(lin->a, pool)});
  return DerivedExpr{std::move(steps), *F};
}

}  // namespace quorvane
