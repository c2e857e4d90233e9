#include "integrate/driver/binomial_verdict.hpp"

#include <gmpxx.h>

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

bool is_whole(const mpq_class& v) { return v.get_den() == 1; }

// The exponent n of b·xⁿ (b a nonzero rational number, n a nonzero rational), or none.
std::optional<mpq_class> monomial_exponent(ExprId term, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> factors{term};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(term))) factors = m->children;
  std::optional<mpq_class> n;
  for (ExprId c : factors) {
    if (auto v = expr_as_rational(c, pool)) {
      if (*v == 0) return std::nullopt;
      continue;
    }
    if (n) return std::nullopt;
    if (c == x) {
      n = mpq_class(1);
      continue;
    }
    const auto* w = std::get_if<node::Pow>(&pool.node(c));
    const auto k = w && w->base == x ? expr_as_rational(w->exp, pool) : std::nullopt;
    if (!k || *k == 0) return std::nullopt;
    n = *k;
  }
  return n;
}

// n for a + b·xⁿ with a and b nonzero rational numbers, or none.
std::optional<mpq_class> binomial_exponent(ExprId B, ExprId x, const ExprPool& pool) {
  const auto* s = std::get_if<node::Add>(&pool.node(B));
  if (!s || s->children.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const auto a = expr_as_rational(s->children[i], pool);
    if (a && *a != 0) return monomial_exponent(s->children[1 - i], x, pool);
  }
  return std::nullopt;
}

// B and the exponent p of a factor B^p, √B, (B^r)^k or √B^k; none for another shape.
std::optional<std::pair<ExprId, mpq_class>> power_of(ExprId e, const ExprPool& pool) {
  if (const auto* c = std::get_if<node::Func>(&pool.node(e)); c && pool.head(e) == Head::sqrt && c->args.size() == 1)
    return std::pair{c->args[0], mpq_class(1, 2)};
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  const auto k = expr_as_rational(w->exp, pool);
  if (!k) return std::nullopt;
  // (B^r)^k = B^(r·k) only for a whole k; a fractional power of a power is left alone.
  if (is_whole(*k))
    if (auto inner = power_of(w->base, pool)) return std::pair{inner->first, inner->second * *k};
  return std::pair{w->base, *k};
}

}  // namespace

std::optional<IntegrationError> binomial_verdict(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> factors{f};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  mpq_class m = 0;
  std::optional<std::pair<mpq_class, mpq_class>> binomial;  // (n, p)
  for (ExprId c : factors) {
    if (auto v = expr_as_rational(c, pool)) {
      if (*v == 0) return std::nullopt;
      continue;
    }
    if (c == x) {
      m += 1;
      continue;
    }
    auto power = power_of(c, pool);
    if (!power) return std::nullopt;
    if (power->first == x) {
      m += power->second;
      continue;
    }
    const auto n = binomial_exponent(power->first, x, pool);
    if (!n || binomial) return std::nullopt;
    binomial = std::pair{*n, power->second};
  }
  if (!binomial) return std::nullopt;
  const auto& [n, p] = *binomial;
  const mpq_class s = (m + 1) / n;
  if (is_whole(p) || is_whole(s) || is_whole(mpq_class(s + p))) return std::nullopt;
  return IntegrationError::non_elementary(
      "∫ " + plain_text(pool, f) + " is x^m·(a + b·x^n)^p with m = " + m.get_str() + ", n = " + n.get_str() +
      ", p = " + p.get_str() + ": none of p, (m + 1)/n, (m + 1)/n + p is an integer, so by Chebyshev's theorem on "
      "binomial differentials it has no elementary antiderivative");
}

}  // namespace quorvane
