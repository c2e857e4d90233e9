#include "integrate/expr/power_forms.hpp"

#include <absl/container/flat_hash_map.h>
#include <gmpxx.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

const node::Func* sqrt_call(ExprId e, const ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  return c && pool.head(e) == Head::sqrt && c->args.size() == 1 ? c : nullptr;
}

// A factor read as base^exponent with a rational exponent, looking through one
// square root or one rational power below an integer power.
struct PowerRecord {
  ExprId base;
  mpq_class exponent;
  bool flattened = false;  // read through a root or a power of a power
};

PowerRecord read_power(ExprId f, const ExprPool& pool) {
  if (const node::Func* s = sqrt_call(f, pool)) return {s->args[0], mpq_class(1, 2), false};
  const auto* w = std::get_if<node::Pow>(&pool.node(f));
  if (!w) return {f, mpq_class(1)};
  const std::optional<mpq_class> k = expr_as_rational(w->exp, pool);
  if (!k) return {f, mpq_class(1)};
  if (const node::Func* s = sqrt_call(w->base, pool)) return {s->args[0], *k / 2, true};
  if (const auto* inner = std::get_if<node::Pow>(&pool.node(w->base)); inner && k->get_den() == 1) {
    if (std::optional<mpq_class> j = expr_as_rational(inner->exp, pool)) return {inner->base, *j * *k, true};
  }
  return {w->base, *k};
}

// Largest exact power of a number folded: the bits of the result.
constexpr std::size_t kMaxFoldedBits = 4096;

// b^k for a nonzero rational b and an integer k, when the result is small.
std::optional<ExprId> folded_number_power(ExprId base, const mpq_class& k, ExprPool& pool) {
  const std::optional<mpq_class> b = expr_as_rational(base, pool);
  if (!b || *b == 0 || k.get_den() != 1 || !k.get_num().fits_slong_p()) return std::nullopt;
  const long n = k.get_num().get_si();
  const std::size_t bits = mpz_sizeinbase(b->get_num_mpz_t(), 2) + mpz_sizeinbase(b->get_den_mpz_t(), 2);
  if (n == LONG_MIN || bits * std::size_t(std::labs(n)) > kMaxFoldedBits) return std::nullopt;
  mpz_class num, den;
  mpz_pow_ui(num.get_mpz_t(), b->get_num_mpz_t(), std::labs(n));
  mpz_pow_ui(den.get_mpz_t(), b->get_den_mpz_t(), std::labs(n));
  mpq_class v = n >= 0 ? mpq_class(num, den) : mpq_class(den, num);
  v.canonicalize();
  return pool.from_rational(v);
}

ExprId build_power(ExprId base, const mpq_class& p, ExprPool& pool) {
  if (p == 1) return base;
  if (auto v = folded_number_power(base, p, pool)) return *v;
  return pool.pow(base, pool.from_rational(p));
}

ExprId merge_at(ExprId id, ExprPool& pool, bool roots_as_powers) {
  if (const node::Func* s = sqrt_call(id, pool); s && roots_as_powers)
    return build_power(s->args[0], mpq_class(1, 2), pool);
  if (const auto* m = std::get_if<node::Mul>(&pool.node(id)); m && pool.entry(id).commutative) {
    // A product nested in a product (the simplifier may leave x^−1·(2·√x)) is
    // read as its factors, so powers of one base meet across the nesting.
    std::vector<ExprId> factors;
    bool merged = false;
    for (ExprId f : m->children) {
      const auto* inner = std::get_if<node::Mul>(&pool.node(f));
      if (inner && pool.entry(f).commutative) {
        factors.insert(factors.end(), inner->children.begin(), inner->children.end());
        merged = true;
      } else {
        factors.push_back(f);
      }
    }
    std::vector<PowerRecord> groups;
    absl::flat_hash_map<ExprId, std::size_t> index;
    for (ExprId f : factors) {
      PowerRecord r = read_power(f, pool);
      // Powers of 0 stay apart: merging 0^(−1)·0 would hide a division by zero.
      if (r.base == pool.integer_i32(0)) return id;
      auto [it, fresh] = index.try_emplace(r.base, groups.size());
      if (fresh) {
        groups.push_back(std::move(r));
      } else {
        groups[it->second].exponent += r.exponent;
        merged = true;
      }
    }
    // A lone factor keeps its own form; only merged bases are rebuilt.
    if (!merged) return id;
    std::vector<ExprId> out;
    for (const PowerRecord& g : groups)
      if (g.exponent != 0) out.push_back(build_power(g.base, g.exponent, pool));
    return by_parts::product_of_factors(out, pool);
  }
  if (std::holds_alternative<node::Pow>(pool.node(id))) {
    const PowerRecord r = read_power(id, pool);
    if (auto v = folded_number_power(r.base, r.exponent, pool)) return *v;
    if (!r.flattened || r.base == pool.integer_i32(0)) return id;
    return r.exponent == 0 ? pool.integer_i32(1) : build_power(r.base, r.exponent, pool);
  }
  return id;
}

}  // namespace

ExprId merge_rational_powers(ExprId e, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) { return merge_at(id, pool, false); });
}

ExprId power_normal_form(ExprId e, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) { return merge_at(id, pool, true); });
}

ExprId powers_as_exponentials(ExprId e, ExprId x, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* w = std::get_if<node::Pow>(&pool.node(id));
    if (!w || expr_as_rational(w->exp, pool) || is_free_of(id, x, pool)) return id;
    const ExprId exponent = w->exp;
    const ExprId log_b = pool.func("log", {w->base});
    return pool.func("exp", {pool.mul({exponent, log_b})});
  });
}

}  // namespace quorvane
