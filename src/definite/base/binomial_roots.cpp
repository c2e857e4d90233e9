/*
 * Solves the binomial by reducing it to x^n = r with r = −d/c and taking the real n-th roots of r.
 * The sum is matched as it is written: terms free of x are gathered into d, and the one remaining
 * term is split into c and x^n. Signs are read from the declared domains, and an undecided one
 * gives none. Callers must keep that apart from an empty vector, which says there is no real zero.
 */
#include "definite/base/binomial_roots.hpp"

#include "integrate/expr/predicates.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// Past this degree the root is left unlocated.
constexpr long kMaxDegree = 4096;

// n when e is x^n for an integer n ≥ 2.
std::optional<long> power_of(ExprId e, ExprId x, const ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.node(e));
  if (!p || p->base != x) return std::nullopt;
  const auto* n = std::get_if<node::Integer>(&pool.node(p->exp));
  // The upper bound also keeps n within the int32_t cast used for the exponent 1/n.
  if (!n || n->value.inner < 2 || n->value.inner > kMaxDegree) return std::nullopt;
  return n->value.inner.get_si();
}

}  // namespace

std::optional<std::vector<ExprId>> binomial_roots(ExprId g, ExprId x, ExprPool& pool) {
  const auto* sum = std::get_if<node::Add>(&pool.node(g));
  if (!sum) return std::nullopt;
  // d: the terms free of x; one term c·x^n.
  std::vector<ExprId> constants;
  std::optional<ExprId> term;
  for (ExprId t : sum->children) {
    if (!depends_on(t, x, pool)) constants.push_back(t);
    else if (term) return std::nullopt;
    else term = t;
  }
  if (!term || constants.empty()) return std::nullopt;
  // A bare x^n leaves factors empty, so c is then the empty product.
  std::optional<long> n = power_of(*term, x, pool);
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(*term)); m && !n) {
    for (ExprId c : m->children) {
      if (!depends_on(c, x, pool)) factors.push_back(c);
      else if (n) return std::nullopt;
      else if (!(n = power_of(c, x, pool))) return std::nullopt;
    }
  }
  if (!n) return std::nullopt;
  const ExprId c = simplify(pool.mul(std::move(factors)), pool).value;
  // An undecided sign counts as zero here, since c is inverted below.
  if (sign_by_domains(pool, c).value_or(0) == 0) return std::nullopt;
  const ExprId d = simplify(pool.add(std::move(constants)), pool).value;
  const ExprId r = simplify(pool.mul({pool.integer_i64(-1), d, pool.pow(c, pool.integer_i64(-1))}), pool).value;
  const std::optional<int> sign = sign_by_domains(pool, r);
  if (!sign) return std::nullopt;
  if (*sign == 0) return std::vector<ExprId>{pool.integer_i64(0)};
  const bool odd = *n % 2 != 0;
  if (*sign < 0 && !odd) return std::vector<ExprId>{};
  // The root is taken of |r| and the sign put back afterwards, because a fractional power of a
  // negative base is not the real root. For x³ + a with a > 0, r = −a, the magnitude is a and the
  // result is −a^(1/3).
  const ExprId magnitude = *sign > 0 ? r : simplify(pool.mul({pool.integer_i64(-1), r}), pool).value;
  const ExprId root = simplify(pool.pow(magnitude, pool.rational_i32(1, static_cast<int32_t>(*n))), pool).value;
  const ExprId negated = simplify(pool.mul({pool.integer_i64(-1), root}), pool).value;
  if (odd) return std::vector<ExprId>{*sign > 0 ? root : negated};
  return std::vector<ExprId>{root, negated};
}

}  // namespace quorvane
