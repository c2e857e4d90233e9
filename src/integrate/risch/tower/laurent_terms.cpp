/*
 * Reads an expression as multiples of powers of θ plus a remainder, judging by the shape of its
 * nodes alone. A sum is taken apart operand by operand, the monomial reader is asked about each,
 * and coefficients are grouped by exponent. The reader recurses through powers and adds up the
 * exponents in a product. An operand it cannot read goes to the remainder whole, so the remainder
 * may still contain θ.
 */
#include "integrate/risch/tower/laurent_terms.hpp"

#include <map>

#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// Σ exponents of the θ factors of a product and its other factors.
struct ThetaFactors {
  int64_t power = 0;
  std::vector<ExprId> others;
};

// A power of θ whose exponent does not read as an integer stays among the other factors.
// x·θ^2·θ^(−1) gives power 1 and others {x}; none means that the exponent sum overflowed.
std::optional<ThetaFactors> theta_factors(const node::Mul& m, ExprId theta, const ExprPool& pool) {
  ThetaFactors out;
  for (ExprId f : m.children) {
    std::optional<int64_t> k;
    if (f == theta) k = 1;
    else if (const auto* p = std::get_if<node::Pow>(&pool.node(f)); p && p->base == theta)
      k = expr_as_i64(p->exp, pool, 8);
    if (!k) {
      out.others.push_back(f);
      continue;
    }
    if (__builtin_add_overflow(out.power, *k, &out.power)) return std::nullopt;
  }
  return out;
}

ExprId product_of(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer_i32(1);
  return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
}

}  // namespace

bool is_integer_value(ExprId e, int64_t v, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  // The fit test must come first, since get_si on a larger integer returns only its low bits.
  return i && i->value.fits_i64() && i->value.inner.get_si() == v;
}

std::optional<std::pair<ExprId, int64_t>> theta_monomial(ExprId e, ExprId theta, ExprPool& pool) {
  if (e == theta) return std::pair{pool.integer_i32(1), int64_t(1)};
  if (const auto* p = std::get_if<node::Pow>(&pool.node(e))) {
    const auto n = expr_as_i64(p->exp, pool, 8);
    if (!n) return std::nullopt;
    if (p->base == theta) return std::pair{pool.integer_i32(1), *n};
    const ExprData& base = pool.node(p->base);
    if (!std::holds_alternative<node::Mul>(base) && !std::holds_alternative<node::Pow>(base)) return std::nullopt;
    const ExprId b = p->base;
    // (x·θ^2)^3 has the inner pair (x, 2) and n = 3, which gives (x^3, 6).
    auto inner = theta_monomial(b, theta, pool);
    int64_t kn = 0;
    if (!inner || __builtin_mul_overflow(inner->second, *n, &kn)) return std::nullopt;
    return std::pair{pool.pow(inner->first, pool.integer_i64(*n)), kn};
  }
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) {
    auto split = theta_factors(*m, theta, pool);
    // Exponents that cancel, as in x·θ·θ^(−1), make no monomial, so the caller keeps the product
    // in the remainder.
    if (!split || split->power == 0) return std::nullopt;
    return std::pair{product_of(std::move(split->others), pool), split->power};
  }
  return std::nullopt;
}

LaurentSplit theta_laurent_terms(ExprId e, ExprId theta, ExprPool& pool) {
  const auto* sum = std::get_if<node::Add>(&pool.node(e));
  if (!sum) {
    if (auto m = theta_monomial(e, theta, pool)) return {pool.integer_i32(0), {*m}};
    return {e, {}};
  }
  const std::vector<ExprId> operands = sum->children;
  // The ordered map yields the ascending exponents: x·θ + 3·θ + x^2 becomes rest x^2 and the one
  // term (x + 3, 1).
  std::map<int64_t, std::vector<ExprId>> groups;
  std::vector<ExprId> rest;
  for (ExprId t : operands) {
    if (auto m = theta_monomial(t, theta, pool)) groups[m->second].push_back(m->first);
    else rest.push_back(t);
  }
  LaurentSplit out{rest.empty() ? pool.integer_i32(0) : rest.size() == 1 ? rest[0] : pool.add(std::move(rest)), {}};
  for (auto& [k, cs] : groups) out.terms.emplace_back(cs.size() == 1 ? cs[0] : pool.add(std::move(cs)), k);
  return out;
}

ExprId exp_theta_power(int64_t k, ExprId eta, ExprId theta, ExprPool& pool) {
  if (k == 1) return theta;
  return pool.func("exp", {pool.mul({pool.integer_i64(k), eta})});
}

}  // namespace quorvane
