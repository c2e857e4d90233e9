/*
 * Integrates a polynomial in θ = log(g) by removing its highest power again and again. The entry
 * point bounds the degree, extracts the coefficients, sends a θ-free integrand straight to the
 * base integrator, and tries to refute the top coefficient before any integration starts. The
 * recursion then integrates one top term per call and passes on a list that is one or more entries
 * shorter, its last entry corrected when the term went by parts. A failed base integral ends the
 * whole chain with its error. All levels append to the same list of steps.
 */
#include "integrate/risch/tower/log_case.hpp"

#include "derivative/diff.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/risch/base_field.hpp"
#include "integrate/risch/radical/field.hpp"
#include "integrate/risch/tower/residue_test_k.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/tower/tower.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Only the value is kept and the simplifier's steps are lost, so this is for intermediate results;
// finish is the variant that records them.
ExprId simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// θ^j, θ itself for j = 1.
ExprId theta_power(ExprId theta, int64_t j, ExprPool& pool) {
  return j == 1 ? theta : pool.pow(theta, pool.integer_i64(j));
}

// Q·θ^j, the power alone when Q is the integer 1.
ExprId scaled_power(ExprId q, ExprId theta, int64_t j, ExprPool& pool) {
  const ExprId p = theta_power(theta, j, pool);
  return is_integer_one(q, pool) ? p : pool.mul({q, p});
}

// The sum of the nonzero terms: Integer 0 for none, one alone.
ExprId sum_of(std::vector<ExprId> terms, ExprPool& pool) {
  std::erase_if(terms, [&](ExprId t) { return is_integer_zero(t, pool); });
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// S simplified, the simplifier's steps appended.
ExprId finish(ExprId s, std::vector<RewriteStep>& steps, ExprPool& pool) {
  DerivedExpr d = simplify(s, pool);
  extend_steps(steps, std::move(d.steps));
  return d.value;
}

// c_0 … c_{v−1} with the last entry corrected by −v·B·η.
std::expected<std::vector<ExprId>, IntegrationError> lowered(const std::vector<ExprId>& c, size_t v, ExprId b,
                                                             ExprId g, ExprId x, ExprPool& pool, bool zero_for_one) {
  // This is g'/g, the derivative of θ. It stays 0, without differentiating, when the caller asks
  // for the shortcut and g is the integer 1, and the correction then has a zero factor.
  ExprId eta = pool.integer_i32(0);
  if (!(zero_for_one && is_integer_one(g, pool))) {
    auto gp = diff_or_not_implemented(g, x, pool);
    if (!gp) return std::unexpected(std::move(gp.error()));
    eta = simplified(pool.mul({simplified(*gp, pool), pool.pow(g, pool.integer_i32(-1))}), pool);
  }
  // Needs v ≥ 1, because the correction goes into the last of the v entries. With g = x, v = 2 and
  // B = x the correction is −2·x·(1/x) = −2, added to c_1.
  std::vector<ExprId> lower(c.begin(), c.begin() + ptrdiff_t(v));
  const ExprId correction = simplified(pool.mul({pool.integer_i64(-int64_t(v)), b, eta}), pool);
  lower.back() = simplified(pool.add({lower.back(), correction}), pool);
  return lower;
}

// The x-dependent factor of simplify(e) over K(x); none for any other shape.
std::optional<KFrac> dependent_part_over_k(ExprId e, ExprId x, const ConstantField& k, ExprPool& pool) {
  // The x-free factor is dropped because the question is only whether the part that depends on x
  // lies in K(x).
  const ExprId m = split_free_factor(simplified(e, pool), x, pool).second;
  auto r = expr_to_kx_fraction(m, x, k.images, k.field, pool);
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

// Whether the top coefficient c_k (k ≥ 1) of a polynomial over K(x) in θ =
// log(g) proves ∫f non-elementary. Only a top coefficient with integer
// radicals is tested (over Q the other engines decide); every obstacle is no
// proof. Its constant factor must be a nonzero element of K: a constant the
// simplifier cannot decide (log 6 − log 2 − log 3) may be zero, and the proof
// would then be about a term that is not there.
bool top_coefficient_refutes(const std::vector<ExprId>& c, ExprId g, ExprId x, ExprPool& pool) {
  const size_t k = c.size() - 1;
  const auto [kappa, m] = split_free_factor(simplified(c[k], pool), x, pool);
  const auto radicals = radical_field(m, pool);
  if (!radicals) return false;
  const ConstantField& field = radicals->k;
  auto a = expr_to_kx_fraction(m, x, field.images, field.field, pool);
  if (!a || !*a) return false;
  auto scale = expr_to_kx_fraction(kappa, x, field.images, field.field, pool);
  if (!scale || !*scale || kpoly_degree((*scale)->num) != 0 || qpoly_is_zero(field.field.reduce((*scale)->num[0])))
    return false;
  // The refutation is about polynomials over K(x), so a nonzero lower coefficient that cannot be
  // read there, up to its constant factor, blocks it.
  for (size_t i = 0; i < k; ++i)
    if (!is_integer_zero(simplified(c[i], pool), pool) && !dependent_part_over_k(c[i], x, field, pool)) return false;
  auto gp = diff(g, x, pool);
  if (!gp) return false;
  const ExprId dg = simplified(gp->value, pool);
  // With a constant g, θ is itself a constant and not a generator, so nothing can be concluded.
  if (is_integer_zero(dg, pool)) return false;
  const ExprId eta = simplified(pool.mul({dg, pool.pow(g, pool.integer_i32(-1))}), pool);
  auto e = expr_to_kx_fraction(eta, x, field.images, field.field, pool);
  if (!e || !*e) return false;
  // Only a definite lack of a solution counts; any other outcome of the test returns false and
  // leaves the integral to the ordinary recursion.
  return std::holds_alternative<ResidueTestNoSolution>(
      primitive_residue_test_k(field.field, (*a)->num, (*a)->den, (*e)->num, (*e)->den, int64_t(k)));
}

}  // namespace

// The walk goes down through sums, products and powers only, so a high power inside a function
// argument does not count. The exponent is compared as a big integer, hence one beyond 64 bits is
// caught without truncation.
bool exceeds_log_degree(ExprId f, ExprId theta, const ExprPool& pool) {
  return walk_dag(f, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* n = std::get_if<node::Integer>(&pool.node(w->exp));
      if (w->base == theta && n && n->value.inner > kMaxRischDegree) return true;
    }
    if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul || kind_of(d) == NodeKind::Pow)
      for_each_child(d, Children::Operands, enter);
    return false;
  });
}

size_t theta_degree(const std::vector<ExprId>& coefficients, const ExprPool& pool) {
  // The body sees the indices from size − 1 down to 1. The test is structural: a coefficient that
  // would only simplify to 0 still counts here, and integrate_log_polynomial drops it later.
  for (size_t i = coefficients.size(); i-- > 1;)
    if (!is_integer_zero(coefficients[i], pool)) return i;
  return 0;
}

CaseResult diff_or_not_implemented(ExprId g, ExprId x, ExprPool& pool) {
  auto d = diff(g, x, pool);
  if (!d) return std::unexpected(IntegrationError::not_implemented("could not differentiate " + message_text(pool, g) + ": " +
                                                                   d.error().message()));
  return d->value;
}

// Forms r = a·g/g' and asks whether x has gone. For a = 3/x and g = x^2 this is (3/x)·x^2/(2·x) =
// 3/2, a hit. A miss proves nothing, since it depends on how far the simplifier cancels; the
// second value then has no meaning.
std::pair<bool, ExprId> log_derivative_multiple(ExprId a, ExprId g, ExprId x, ExprPool& pool) {
  auto gp = diff(g, x, pool);
  if (!gp) return {false, a};
  const ExprId d = simplified(gp->value, pool);
  if (is_integer_zero(d, pool)) return {false, a};
  const ExprId r = simplified(pool.mul({a, g, pool.pow(d, pool.integer_i32(-1))}), pool);
  return {is_free_of(r, x, pool), r};
}

CaseResult integrate_log_polynomial(const std::vector<ExprId>& c, ExprId theta, ExprId g, ExprId x,
                                    IntegrationContext& ctx, std::vector<RewriteStep>& steps) {
  ExprPool& pool = ctx.pool;
  if (c.empty()) return pool.integer_i32(0);
  budget_poll();
  const size_t v = theta_degree(c, pool);
  const std::vector<ExprId> below(c.begin(), c.begin() + ptrdiff_t(v));
  if (v == 0) {
    // At degree 0 the constant factor is taken out before the base integral and multiplied back
    // afterwards.
    const auto [k, m] = split_free_factor(simplified(c[0], pool), x, pool);
    auto r = integrate_base(m, theta, x, ctx, steps);
    if (!r) return r;
    return coeff_mul(k, *r, pool);
  }
  const ExprId a = simplified(c[v], pool);
  // The top entry was not the Integer 0 node but simplifies to it. The list without it still has v
  // ≥ 1 entries, so the recursion gets a non-empty one.
  if (is_integer_zero(a, pool)) return integrate_log_polynomial(below, theta, g, x, ctx, steps);
  const auto [k, m] = split_free_factor(a, x, pool);
  const ExprId next = pool.integer_i64(int64_t(v) + 1);
  const ExprId inv_next = pool.pow(next, pool.integer_i32(-1));

  // The derivative pattern: A = κ·r·θ'.
  if (auto [hit, r] = log_derivative_multiple(m, g, x, pool); hit) {
    // The derivative of κ·r·θ^(v+1)/(v+1) is exactly the top term, so the lower coefficients pass
    // on unchanged. For (3/x)·log(x)^2, κ = 3, r = 1 and v = 2 give 3·(1/3)·θ^3 = θ^3.
    const ExprId term = scaled_power(simplified(pool.mul({k, r, inv_next}), pool), theta, int64_t(v) + 1, pool);
    auto rest = integrate_log_polynomial(below, theta, g, x, ctx, steps);
    if (!rest) return rest;
    const ExprId s = finish(sum_of({term, *rest}, pool), steps, pool);
    push_step(steps, RewriteStep{"risch_log_deriv_poly", a, s, {}});
    return s;
  }

  // A sum whose terms are partly multiples of θ': those integrate to a power
  // of θ, the others by parts.
  if (const auto* sum = std::get_if<node::Add>(&pool.node(m))) {
    // The operands are copied because the loop simplifies, which can add nodes to the pool that
    // owns this sum.
    const std::vector<ExprId> terms = sum->children;
    std::vector<ExprId> multiples, others;
    for (ExprId t : terms) {
      auto [hit, r] = log_derivative_multiple(t, g, x, pool);
      (hit ? multiples : others).push_back(hit ? r : t);
    }
    // If either list is empty there is nothing to separate, and the whole coefficient goes by
    // parts below. For (1/x + x)·log(x) the lists are {1} and {x}: θ^2/2 comes from the first, B =
    // x^2/2 from the second, and c_0 is lowered by x/2. The first list holds the ratios r, not the
    // terms themselves.
    if (!multiples.empty() && !others.empty()) {
      const auto join = [&](std::vector<ExprId> v) { return v.size() == 1 ? v[0] : pool.add(std::move(v)); };
      const ExprId u = join(multiples), w = join(others);
      const ExprId term1 = scaled_power(simplified(pool.mul({k, u, inv_next}), pool), theta, int64_t(v) + 1, pool);
      ExprId term2 = pool.integer_i32(0);
      std::vector<ExprId> lower = below;
      if (!is_integer_zero(w, pool)) {
        // B becomes the coefficient of θ^v, which is a term of degree v only while B is free of θ.
        // The degree 0 branch has no such need and calls integrate_base.
        auto r = integrate_base_without_generator(w, theta, x, ctx, steps);
        if (!r) return r;
        const ExprId b = simplified(coeff_mul(k, *r, pool), pool);
        term2 = scaled_power(b, theta, int64_t(v), pool);
        auto l = lowered(c, v, b, g, x, pool, false);
        if (!l) return std::unexpected(std::move(l.error()));
        lower = std::move(*l);
      }
      auto rest = integrate_log_polynomial(lower, theta, g, x, ctx, steps);
      if (!rest) return rest;
      return finish(sum_of({term1, term2, *rest}, pool), steps, pool);
    }
  }

  // By parts: ∫A·θ^v = B·θ^v − ∫v·B·θ'·θ^(v−1), B = ∫A.
  auto r = integrate_base_without_generator(m, theta, x, ctx, steps);
  if (!r) return r;
  // For ∫log(x) dx, v = 1 and A = 1 give B = x and the term x·θ; c_0 becomes 0 − 1·x·(1/x) = −1,
  // and the recursion adds −x.
  const ExprId b = simplified(coeff_mul(k, *r, pool), pool);
  const ExprId term = scaled_power(b, theta, int64_t(v), pool);
  auto lower = lowered(c, v, b, g, x, pool, true);
  if (!lower) return std::unexpected(std::move(lower.error()));
  // The lowered list has v entries where the current degree needed v + 1, so the recursion ends at
  // degree 0.
  auto rest = integrate_log_polynomial(*lower, theta, g, x, ctx, steps);
  if (!rest) return rest;
  const ExprId s = finish(sum_of({term, *rest}, pool), steps, pool);
  push_step(steps, RewriteStep{"risch_log_ibp", a, s, {}});
  return s;
}

CaseResult integrate_log_tower(ExprId f, const TowerGenerator& generator, ExprId x, IntegrationContext& ctx,
                               std::vector<RewriteStep>& steps) {
  ExprPool& pool = ctx.pool;
  if (generator.kind != TowerKind::Log)
    return std::unexpected(IntegrationError::not_implemented("integrate_log_tower called with non-Log level"));
  // Checked on the expression itself, before the coefficient list is built, so that a huge
  // exponent is refused early.
  if (exceeds_log_degree(f, generator.node, pool))
    return std::unexpected(IntegrationError::not_implemented("the degree of " + message_text(pool, f) + " in log(" +
                                                             message_text(pool, generator.argument) + ") exceeds " +
                                                             std::to_string(kMaxRischDegree)));
  auto c = theta_coefficients(f, generator.node, pool);
  if (!c)
    return std::unexpected(IntegrationError::not_implemented("could not decompose " + message_text(pool, f) +
                                                             " as a polynomial in log(" +
                                                             message_text(pool, generator.argument) + ")"));
  while (!c->empty() && is_integer_zero(c->back(), pool)) c->pop_back();
  // The zero polynomial keeps one entry, so the size test and the access to c_0 below are valid.
  if (c->empty()) c->push_back(pool.integer_i32(0));
  if (c->size() == 1) return integrate_base((*c)[0], generator.node, x, ctx, steps);
  // Trailing zero nodes are already gone and the size is at least 2, as the test needs for its top
  // index k ≥ 1. It runs before the recursion because a hit settles the integral without computing
  // any part of it.
  if (top_coefficient_refutes(*c, generator.argument, x, pool))
    return std::unexpected(IntegrationError::non_elementary(
        "∫ Σ c_k·log(" + message_text(pool, generator.argument) +
        ")^k dx: the top coefficient has a K-irrational pole whose residue is not a constant multiple of the tower "
        "generator's logarithmic derivative — Ondrevar eq (18) (primitive case) has no solution, so the integral is "
        "non-elementary (dilogarithm-type) (Ondrevar 2005, Symbolic Integration I, §5.10)"));
  return integrate_log_polynomial(*c, generator.node, generator.argument, x, ctx, steps);
}

}  // namespace quorvane
