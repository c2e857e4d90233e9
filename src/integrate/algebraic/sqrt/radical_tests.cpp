/*
 * Degrees are found by a memoized recursive walk over the expression tree, without expanding it,
 * whereas the coefficient queries convert P to a UniPoly first. The two can therefore disagree:
 * the walk refuses some polynomials, and cancellation is invisible to it.
 */
#include "integrate/algebraic/sqrt/radical_tests.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <limits>

#include "kernel/structural.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// One walk per question: a shared subterm is answered once, so a deeply
// shared product costs the number of its distinct nodes.
struct DegreeWalk {
  ExprId x;
  const ExprPool& pool;
  // Both memos are keyed by node alone, so a walk is valid for one x and one pool;
  // syntactic_degree starts a new one for each call.
  absl::flat_hash_map<ExprId, bool> free_memo;
  absl::flat_hash_map<ExprId, std::optional<uint32_t>> memo;

  std::optional<uint32_t> degree(ExprId e) {
    if (e == x) return 1;
    // This must precede compute, which knows only powers, products and sums: a constant or a
    // function of other variables gets degree 0 here instead of a refusal.
    if (is_free_of_rec(e, x, pool, free_memo)) return 0;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<uint32_t> d = compute(e);
    // Refusals are stored as well, so a shared subterm without a degree is not walked again.
    memo.emplace(e, d);
    return d;
  }

  std::optional<uint32_t> compute(ExprId e) {
    const ExprData& node = pool.node(e);
    if (const auto* w = std::get_if<node::Pow>(&node)) {
      if (w->base != x) return std::nullopt;
      const auto* n = std::get_if<node::Integer>(&pool.node(w->exp));
      // The range test comes before the cast below, which would otherwise truncate a large
      // exponent to a wrong degree.
      if (!n || sgn(n->value.inner) < 0 || !mpz_fits_uint_p(n->value.inner.get_mpz_t())) return std::nullopt;
      return static_cast<uint32_t>(n->value.inner.get_ui());
    }
    if (const auto* m = std::get_if<node::Mul>(&node)) {
      // Sum and addend are each at most 2³² − 1 before an addition, so 64 bits cannot wrap before
      // the check.
      uint64_t sum = 0;
      for (ExprId c : m->children) {
        const auto d = degree(c);
        if (!d) return std::nullopt;
        sum += *d;
        if (sum > std::numeric_limits<uint32_t>::max()) return std::nullopt;
      }
      return static_cast<uint32_t>(sum);
    }
    if (const auto* a = std::get_if<node::Add>(&node)) {
      uint32_t top = 0;
      for (ExprId c : a->children) {
        const auto d = degree(c);
        if (!d) return std::nullopt;
        top = std::max(top, *d);
      }
      return top;
    }
    return std::nullopt;
  }
};

}  // namespace

bool is_exact_zero(ExprId e, const ExprPool& pool) {
  const ExprData& node = pool.node(e);
  if (const auto* n = std::get_if<node::Integer>(&node)) return sgn(n->value.inner) == 0;
  if (const auto* r = std::get_if<node::Rational>(&node)) return sgn(r->value.inner) == 0;
  return false;
}

std::optional<uint32_t> syntactic_degree(ExprId e, ExprId x, const ExprPool& pool) {
  DegreeWalk walk{x, pool, {}, {}};
  return walk.degree(e);
}

std::optional<std::vector<mpz_class>> radicand_integer_coeffs(ExprId p, ExprId x, const ExprPool& pool) {
  auto poly = UniPoly::from_symbolic(p, x, pool);
  if (!poly) return std::nullopt;
  return poly->coefficients();
}

std::optional<std::pair<ExprId, ExprId>> linear_radicand_coeffs(ExprId p, ExprId x, ExprPool& pool) {
  auto c = radicand_integer_coeffs(p, x, pool);
  // The size is tested first because a constant P has no entry at index 1.
  if (!c || c->size() < 2 || (*c)[1] == 0) return std::nullopt;
  const ExprId a = pool.integer(BigInt((*c)[1]));
  const ExprId b = pool.integer(BigInt((*c)[0]));
  // The list is constant first but the pair is slope first: 2x + 3 is read as [3, 2] and returned
  // as (2, 3).
  return std::pair{a, b};
}

}  // namespace quorvane
