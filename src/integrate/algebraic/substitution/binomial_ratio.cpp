/*
 * Integrates a constant times a power of x times one fractional power of a binomial by a change of
 * variable that makes the integrand rational. The factors are first gathered into a form, whose
 * exponents and radicand are tested before any new expression is built. The integrand in t then
 * goes to the inner integrator, and its answer is written back in x, passed through
 * real_logarithms and verified against f. A mismatch along the way declines, while a budget
 * failure of the inner integral is handed to the caller.
 */
#include "integrate/algebraic/substitution/binomial_ratio.hpp"

#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Past these the substituted integrand asks for dense rational functions of
// high degree; such binomials are left to the other strategies.
constexpr int64_t kMaxBinomialRootIndex = 4;
constexpr int64_t kMaxBinomialDegree = 12;
constexpr int64_t kMaxExponent = 24;

// f = c·x^m·Y^r with Y = R^(1/s).
struct BinomialForm {
  ExprId constant;
  mpz_class m = 0;
  // Filled at most once; a form still without it after all factors are absorbed is refused.
  std::optional<ExprId> radicand;
  mpq_class p = 0;     // r/s
  bool cube_root_call = false;  // Y spelled cbrt(R)
};

std::optional<mpz_class> integer_value(ExprId e, const ExprPool& pool) {
  if (const auto* n = std::get_if<node::Integer>(&pool.node(e))) return mpz_class(n->value.inner);
  return std::nullopt;
}

// One factor into the form; false for a factor it cannot hold.
bool absorb(ExprId e, ExprId x, BinomialForm& form, std::vector<ExprId>& constants, ExprPool& pool) {
  // Tested first so that a root without x, such as 2^(1/3), joins the constants and does not take
  // the single radical slot.
  if (is_free_of(e, x, pool)) {
    constants.push_back(e);
    return true;
  }
  if (e == x) {
    form.m += 1;
    return true;
  }
  auto take_radical = [&](ExprId radicand, const mpq_class& p, bool cbrt_call) {
    // A second radical is refused even when it has the same radicand. A root of x itself is
    // refused too, since it would make the exponent m fractional.
    if (form.radicand || radicand == x) return false;
    form.radicand = radicand;
    form.p = p;
    form.cube_root_call = cbrt_call;
    return true;
  };
  auto cube_root_arg = [&](ExprId c) -> std::optional<ExprId> {
    const auto* call = std::get_if<node::Func>(&pool.node(c));
    if (!call || pool.head(c) != Head::cbrt || call->args.size() != 1) return std::nullopt;
    return call->args[0];
  };
  if (auto r = cube_root_arg(e)) return take_radical(*r, mpq_class(1, 3), true);
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return false;
  if (w->base == x) {
    auto k = integer_value(w->exp, pool);
    if (!k) return false;
    form.m += *k;
    return true;
  }
  if (auto r = cube_root_arg(w->base)) {
    auto k = integer_value(w->exp, pool);
    if (!k) return false;
    mpq_class p(*k, 3);
    // The denominator of p is later read as the root index s, so p must be in lowest terms:
    // cbrt(R)³ gives 3/3 = 1, hence s = 1, and is declined there.
    p.canonicalize();
    return take_radical(*r, p, true);
  }
  // (R^q)^k = R^(q·k) for an integer k: 1/(x³ + 1)^(1/3) is built so.
  if (const auto* inner = std::get_if<node::Pow>(&pool.node(w->base))) {
    auto k = integer_value(w->exp, pool);
    const auto* q = std::get_if<node::Rational>(&pool.node(inner->exp));
    if (!k || !q) return false;
    return take_radical(inner->base, mpq_class(q->value.inner * *k), false);
  }
  const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
  if (!q) return false;
  return take_radical(w->base, q->value.inner, false);
}

std::optional<BinomialForm> binomial_form(ExprId f, ExprId x, ExprPool& pool) {
  BinomialForm form{pool.integer_i32(1)};
  std::vector<ExprId> constants;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) {
    for (ExprId c : m->children)
      if (!absorb(c, x, form, constants, pool)) return std::nullopt;
  } else if (!absorb(f, x, form, constants, pool)) {
    return std::nullopt;
  }
  if (!form.radicand) return std::nullopt;
  form.constant = pool.mul(std::move(constants));
  return form;
}

ExprId integer_node(const mpz_class& v, ExprPool& pool) { return pool.from_rational(mpq_class(v)); }

}  // namespace

StrategyOutcome integrate_binomial_ratio(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (ctx.substitution_depth >= kMaxSubstitutionDepth) return Declined{};
  auto form = binomial_form(f, x, pool);
  if (!form) return Declined{};
  // p is reduced, so s is the effective root index: (R^(1/4))² arrives as p = 1/2 and counts as a
  // square root.
  const mpz_class s = form->p.get_den(), r = form->p.get_num();
  // Square roots are the square-root integrator's and Euler's: their answers
  // there are the familiar logarithms and inverse hyperbolic functions.
  if (s < 3 || s > kMaxBinomialRootIndex || abs(r) > kMaxExponent || abs(form->m) > kMaxExponent) return Declined{};
  // R = a + b·xⁿ.
  auto R = expr_to_qpoly((*form->radicand), x, pool);
  if (!R) return Declined{};
  const int64_t n = qpoly_degree(*R);
  // The power j = n/s in t = x^j/Y must be an integer, so that tˢ = xⁿ/R is a rational function of
  // x.
  if (n < 1 || n > kMaxBinomialDegree || n % s.get_si() != 0) return Declined{};
  // The middle coefficients must vanish: 1 + x³ + x⁶ is no binomial in this sense.
  for (int64_t i = 1; i < n; ++i)
    if ((*R)[i] != 0) return Declined{};
  const mpq_class a = (*R)[0], b = (*R)[n];
  // With a = 0 the radicand is a bare power of x, and the scale s/(n·a) below would divide by
  // zero.
  if (a == 0) return Declined{};
  mpq_class k = mpq_class(form->m + 1, n) + form->p;
  // The next test reads the denominator, so k needs lowest terms. For (x³ + 1)^(−1/3), m = 0 and k
  // = 1/3 − 1/3 = 0, which is accepted.
  k.canonicalize();
  if (k.get_den() != 1) return Declined{};
  // t = x^j/Y jumps through infinity where R changes sign under an odd
  // root; that is a pole of the integrand only when r < 0.
  const bool r_has_real_zero = n % 2 == 1 || sgn(a) != sgn(b);
  // An odd n always gives a real zero, an even n only when a and b differ in sign, as in x⁶ − 1. A
  // fourth root is real only where R ≥ 0, so s = 4 crosses no sign change on the real line.
  if (r > 0 && s.get_si() % 2 == 1 && r_has_real_zero) return Declined{};
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  budget_poll();

  const ExprId t = placeholder(pool, "$binomial_t$");
  const mpz_class kk = k.get_num();
  // c·(s/(n·a))·t^(s·k − r − 1)·(a/(1 − b·tˢ))^(k+1).
  const ExprId s_node = integer_node(s, pool);
  const ExprId one_minus_bts =
      pool.add({pool.integer_i32(1), pool.mul({pool.from_rational(mpq_class(-b)), pool.pow(t, s_node)})});
  const ExprId ratio = pool.mul({pool.from_rational(a), pool.pow(one_minus_bts, pool.integer_i32(-1))});
  const mpq_class scale = mpq_class(s) / (mpq_class(n) * a);
  // For x²·(1 + x⁴)^(1/4), m = 2, n = s = 4, r = 1 and k = 3/4 + 1/4 = 1. The scale is 4/(4·1) =
  // 1, the power of t is 4·1 − 1 − 1 = 2 and the ratio is squared, so g = t²/(1 − t⁴)².
  const ExprId g = simplify(pool.mul({form->constant, pool.from_rational(scale),
                                       pool.pow(t, integer_node(mpz_class(s * kk - r - 1), pool)),
                                       pool.pow(ratio, integer_node(mpz_class(kk + 1), pool))}),
                            pool)
                       .value;
  IntegrationResult inner = integrate_substituted(g, t, ctx);
  if (auto* e = std::get_if<IntegrationError>(&inner)) {
    // A budget failure must reach the caller as an error; any other inner failure only means that
    // this substitution gave no answer.
    if (is_budget_failure(*e)) return std::move(*e);
    return Declined{};
  }
  const DerivedExpr& G = std::get<DerivedExpr>(inner);
  if (contains_rootsum(G.value, pool)) return Declined{};
  // Y in the integrand's own spelling.
  const ExprId Y = form->cube_root_call
                       ? pool.func("cbrt", {(*form->radicand)})
                       : pool.pow((*form->radicand), pool.from_rational(mpq_class(1, s)));
  const ExprId j_node = pool.integer_i64(n / s.get_si());
  // Y is built on the radicand node of f, not on the coefficients of R, so the answer carries the
  // same root as the integrand.
  const ExprId back = pool.mul({pool.pow(x, j_node), pool.pow(Y, pool.integer_i32(-1))});
  // log(t − 1) from the rational integrator is log|t − 1| + iπ where t < 1.
  const ExprId substituted = simplify(subs(G.value, SubsMap{{t, back}}, pool), pool).value;
  const ExprId F = simplify(real_logarithms(substituted, f, *form->radicand, x, pool), pool).value;
  // A leftover t would leak the placeholder into the answer. Only a Rejected verdict declines; any
  // other lets F through.
  if (!is_free_of(F, t, pool) || verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"binomial_ratio_substitution", f, F, {}}}, F};
}

}  // namespace quorvane
