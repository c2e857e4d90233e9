/*
 * Rewrites an expression's square roots and integer powers into other forms by rebuilding it from
 * the leaves up and replacing nodes that match a pattern. Most rewrites treat a root as a single
 * `sqrt` call node, so half powers are turned into such nodes first and even powers of a root are
 * folded back into its radicand. Common denominators, cancelling and square-free parts come from
 * the polynomial code, while sign questions about radicands go to the root-sign helpers. A node
 * whose pattern or proof fails is generally kept, and functions that can fail as a whole return
 * none.
 */
#include "integrate/expr/radical_rewrite.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "eval/float_eval.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/expr/root_signs.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "poly/cancel.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::by_parts {

namespace {

// The pointer refers to a node held by the pool, so callers take the argument out before they
// build new nodes.
const node::Func* sqrt_call(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(e));
  return f && pool.head(e) == Head::sqrt && f->args.size() == 1 ? f : nullptr;
}

ExprId sqrt_of(ExprId g, ExprPool& pool) { return pool.func("sqrt", {g}); }
ExprId power(ExprId b, int64_t k, ExprPool& pool) { return pool.pow(b, pool.integer_i64(k)); }

// b^m with b already normal (see normalize_integer_powers).
ExprId normal_power(ExprId b, ExprId k, ExprPool& pool) {
  const std::optional<int64_t> m = small_integer(k, pool);
  if (!m) return pool.pow(b, k);
  // Division and remainder truncate toward zero, so both parts carry the sign of m: (√g)^5 becomes
  // g^2·√g, and (√g)^−3 becomes g^−1·(√g)^−1.
  if (const node::Func* root = sqrt_call(b, pool); root && std::abs(*m) >= 2) {
    const ExprId g = root->args[0];
    std::vector<ExprId> factors{power(g, *m / 2, pool)};
    if (*m % 2 != 0) factors.push_back(power(b, *m % 2, pool));
    return product_of_factors(factors, pool);
  }
  // Distributing over a product holds for integer m on every branch. The children are copied
  // because the recursion builds nodes in the pool while the loop runs.
  if (const auto* prod = std::get_if<node::Mul>(&pool.node(b))) {
    std::vector<ExprId> factors;
    for (ExprId f : std::vector<ExprId>(prod->children)) factors.push_back(normal_power(f, k, pool));
    return pool.mul(std::move(factors));
  }
  if (const auto* inner = std::get_if<node::Pow>(&pool.node(b))) {
    const node::Pow w = *inner;
    int64_t jm = 0;
    // INT64_MIN is refused along with overflow because the recursive call may take std::abs of the
    // exponent. The recursion matters when the inner base is itself a root: ((√g)^−1)^2 becomes
    // (√g)^−2 and then g^−1.
    if (auto j = small_integer(w.exp, pool);
        j && !__builtin_mul_overflow(*j, *m, &jm) && jm != std::numeric_limits<int64_t>::min()) {
      return normal_power(w.base, pool.integer_i64(jm), pool);
    }
    // (c^(p/q))^m = c^(p·m/q) for an integer m, whichever branch c^(p/q) is.
    if (auto j = expr_as_rational(w.exp, pool); j && j->get_den() != 1)
      return pool.pow(w.base, pool.from_rational(*j * *m));
  }
  return pool.pow(b, k);
}

// The pre-order walk of both root collectors: a root is appended once; its
// argument is searched only when enter_root says so.
template <class Take, class Enter>
void collect_roots(ExprId e, const ExprPool& pool, std::vector<ExprId>& out, Take&& take, Enter&& enter_root) {
  // Seeding from out keeps roots of earlier calls from being listed again when a caller collects
  // several expressions into one vector.
  absl::flat_hash_set<ExprId> listed(out.begin(), out.end());
  walk_operands(e, pool, [&](ExprId id) {
    // A root that take refuses is still entered, so an accepted root inside its argument is found.
    if (!sqrt_call(id, pool) || !take(id)) return Walk::Enter;
    if (listed.insert(id).second) out.push_back(id);
    return enter_root(id) ? Walk::Enter : Walk::Skip;
  });
}

// The x-degree of a term x^a·c (c free of x), or none for any other shape.
std::optional<int64_t> monomial_degree(ExprId term, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> factors{term};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(term))) factors = m->children;
  int64_t degree = 0;
  for (ExprId f : factors) {
    int64_t d = 0;
    if (f == x) {
      d = 1;
    } else if (const auto* w = std::get_if<node::Pow>(&pool.node(f)); w && w->base == x) {
      // Only integer powers of x count, so a term with x^(1/2) has no degree. A term such as
      // 3·x·x^2 adds up to 3, and one free of x gives 0.
      auto k = small_integer(w->exp, pool);
      if (!k) return std::nullopt;
      d = *k;
    } else if (!free_of_var(f, x, pool)) {
      return std::nullopt;
    }
    if (__builtin_add_overflow(degree, d, &degree)) return std::nullopt;
  }
  return degree;
}

// Q = x^(2X)·Q' with X the largest even number at most (least x-degree of
// Q's terms) quo 2, when that is at least 2: (x^X, Q'); otherwise (1, Q).
// √(x^(2X)·Q') is |x|^X·√Q', which is x^X only for X even.
std::pair<ExprId, ExprId> take_out_square_of_x(ExprId q, ExprId x, ExprPool& pool) {
  const auto* s = std::get_if<node::Add>(&pool.node(q));
  // Only a sum is examined; a radicand that is a single monomial is returned whole.
  if (!s) return {pool.integer_i32(1), q};
  const std::vector<ExprId> terms = s->children;
  int64_t least = std::numeric_limits<int64_t>::max();
  for (ExprId t : terms) {
    auto d = monomial_degree(t, x, pool);
    if (!d) return {pool.integer_i32(1), q};
    least = std::min(least, *d);
  }
  // A least degree of 4, 6 or 7 gives 2, 8 gives 4, and 2 or 3 gives 0. For x^6 + x^4 the result
  // is x^2 outside and x^2 + 1 inside, each term having been multiplied by x^−4.
  const int64_t half = least / 2 - (least / 2) % 2;
  if (half < 2) return {pool.integer_i32(1), q};
  std::vector<ExprId> reduced;
  for (ExprId t : terms) reduced.push_back(simplified(pool.mul({t, power(x, -2 * half, pool)}), pool));
  return {power(x, half, pool), simplified(pool.add(std::move(reduced)), pool)};
}

}  // namespace

ExprId normalize_integer_powers(ExprId e, ExprPool& pool) {
  // normal_power recurses once per level of a base: deeper input stays as it is.
  if (!check_depth(pool, e)) return e;
  // The bottom-up order meets normal_power's precondition: a base has been normalized before the
  // power above it is handled.
  return rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* w = std::get_if<node::Pow>(&pool.node(id));
    return w ? normal_power(w->base, w->exp, pool) : id;
  });
}

ExprId half_powers_as_roots(ExprId e, ExprPool& pool) {
  return rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* w = std::get_if<node::Pow>(&pool.node(id));
    const auto k = w ? expr_as_rational(w->exp, pool) : std::nullopt;
    // The fraction is in lowest terms, so a denominator of 2 means an odd numerator: g^(−3/2)
    // becomes (√g)^−3.
    if (!k || k->get_den() != 2) return id;
    const ExprId base = w->base;
    const ExprId root = sqrt_of(base, pool);
    if (k->get_num() == 1) return root;
    return pool.pow(root, pool.from_rational(mpq_class(k->get_num())));
  });
}

// The order matters. Half powers become roots first, so that g^(1/2) and √g are one node; the
// common denominator can then produce (√g)^2, which normalizing turns into g before cancel looks
// for common factors.
std::optional<ExprId> cancel_square_roots(ExprId e, ExprId x, ExprPool& pool) {
  auto one = together(pool, half_powers_as_roots(e, pool), {x});
  if (!one) return std::nullopt;
  auto reduced = cancel(pool, normalize_integer_powers(*one, pool), {x});
  if (!reduced) return std::nullopt;
  return simplify(*reduced, pool).value;
}

ExprId rationalize_negative_powers(ExprId e, ExprPool& pool) {
  return rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* w = std::get_if<node::Pow>(&pool.node(id));
    if (!w) return id;
    // The node is copied because conjugate_reciprocal builds new nodes before the exponent is
    // used. As an example, (1 + √x)^−2 becomes ((1 − √x)·(1 − x)^−1)^2.
    const node::Pow pw = *w;
    const std::optional<int64_t> k = small_integer(pw.exp, pool);
    if (!k || *k >= 0) return id;
    const std::optional<ExprId> r = conjugate_reciprocal(pw.base, pool);
    return r ? power(*r, -*k, pool) : id;
  });
}

std::optional<ExprId> conjugate_reciprocal(ExprId a, ExprPool& pool) {
  std::vector<ExprId> roots;
  collect_sqrt_nodes(a, pool, roots);
  // With two different roots, one conjugate would not clear the denominator. A nested root such as
  // √(1 + √x) counts as one, because collect_sqrt_nodes does not search arguments.
  if (roots.size() != 1) return std::nullopt;
  const ExprId m = roots[0];
  const ExprId g = sqrt_call(m, pool)->args[0];
  std::vector<ExprId> terms{a};
  if (const auto* s = std::get_if<node::Add>(&pool.node(a))) terms = s->children;
  std::vector<ExprId> a_list, b_list;
  for (ExprId t : terms) {
    if (!occurs_in(t, m, pool)) {
      a_list.push_back(t);
      continue;
    }
    if (t == m) {
      b_list.push_back(pool.integer_i32(1));
      continue;
    }
    const auto* prod = std::get_if<node::Mul>(&pool.node(t));
    // The root must be a direct factor exactly once, so 3·x·√g puts 3·x into B, while a term
    // holding (√g)^3 or a function of √g makes the whole call fail.
    if (!prod || std::ranges::count(prod->children, m) != 1) return std::nullopt;
    std::vector<ExprId> others;
    for (ExprId f : prod->children) {
      if (f == m) continue;
      if (occurs_in(f, m, pool)) return std::nullopt;
      others.push_back(f);
    }
    b_list.push_back(product_of_factors(others, pool));
  }
  if (b_list.empty()) return std::nullopt;
  const ExprId A = sum_of_terms(a_list, pool);
  const ExprId B = b_list.size() == 1 ? b_list[0] : pool.add(b_list);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId conjugate = pool.add({A, pool.mul({minus_one, B, m})});
  const ExprId a_squared = power(A, 2, pool);
  const ExprId b_squared_g = pool.mul({minus_one, power(B, 2, pool), g});
  const ExprId D = simplified(normalize_integer_powers(pool.add({a_squared, b_squared_g}), pool), pool);
  // A zero D would mean dividing by zero, as with A = 2, B = 1, g = 4, where D = 4 − 4. A D that
  // still holds the root would leave it in the denominator.
  if (is_numeric_zero(D, pool) || occurs_in(D, m, pool)) return std::nullopt;
  return pool.mul({conjugate, power(D, -1, pool)});
}

void collect_sqrt_nodes(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  collect_roots(e, pool, out, [](ExprId) { return true; }, [](ExprId) { return false; });
}

void collect_dependent_sqrts(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  // For √(1 + √x) both roots are listed, the outer one first. A root whose argument is free of x
  // is left out.
  collect_roots(
      e, pool, out, [&](ExprId id) { return !free_of_var(sqrt_call(id, pool)->args[0], x, pool); },
      [](ExprId) { return true; });
}

std::optional<ExprId> merge_sqrt_factors(ExprId e, ExprId x, ExprPool& pool, UnprovenJoin* unproven) {
  const auto* prod = std::get_if<node::Mul>(&pool.node(e));
  if (!prod) return std::nullopt;
  std::vector<std::pair<ExprId, int64_t>> roots;
  std::vector<ExprId> plain;
  for (ExprId f : std::vector<ExprId>(prod->children)) {
    if (const node::Func* r = sqrt_call(f, pool)) {
      roots.emplace_back(r->args[0], 1);
      continue;
    }
    if (const auto* w = std::get_if<node::Pow>(&pool.node(f))) {
      const node::Func* r = sqrt_call(w->base, pool);
      // Only integer powers of a root are gathered; any other power of it stays among the plain
      // factors.
      if (auto k = small_integer(w->exp, pool); r && k) {
        roots.emplace_back(r->args[0], *k);
        continue;
      }
    }
    plain.push_back(f);
  }
  if (roots.size() < 2) return std::nullopt;
  // One root for all only where each pair joins: √u·√v = √(u·v) where u and
  // v are not both negative, and √u/√v = √(u/v) where u > 0 > v is never met
  // (√(1 − x⁴)/√(1 − x²) is √(1 + x²)). An even power is no root.
  for (std::size_t i = 0; i < roots.size(); ++i)
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      const auto [u, ku] = roots[i];
      const auto [v, kv] = roots[j];
      if (ku % 2 == 0 || kv % 2 == 0) continue;
      const bool quotient = (ku < 0) != (kv < 0);
      // For a quotient, top is the radicand with the positive exponent. Its failing case top > 0 >
      // other is the same as −top and other both negative, so one helper serves both cases. With u
      // = 1 and v = −1, √u/√v is −i but √(u/v) is i.
      const ExprId top = quotient && ku < 0 ? v : u, other = quotient && ku < 0 ? u : v;
      const ExprId first = quotient ? negate_simplified(top, pool) : top;
      const std::optional<std::vector<mpq_class>> both = negative_together_points(first, other, x, pool);
      if (both && both->empty()) continue;
      if (!unproven) return std::nullopt;
      unproven->any = true;
      // When the signs could not be read at all, any is set but no points are added. For a
      // quotient the points lie where the top radicand is positive and the other negative.
      if (both)
        for (const mpq_class& t : *both) unproven->points.push_back(t.get_d());
    }
  std::vector<ExprId> powers;
  for (auto [g, k] : roots) powers.push_back(power(g, k, pool));
  // Cancelling comes before the power of x is taken out, since only the reduced radicand shows its
  // true lowest degree.
  const auto cancelled = cancel(pool, pool.mul(std::move(powers)), {x});
  if (!cancelled) return std::nullopt;
  auto [outside, radicand] = take_out_square_of_x(simplified(*cancelled, pool), x, pool);
  if (!is_integer_one(outside, pool)) plain.push_back(outside);
  plain.push_back(sqrt_of(radicand, pool));
  return simplified(product_of_factors(plain, pool), pool);
}

ExprId merge_sqrt_factors_deep(ExprId e, ExprId x, ExprPool& pool, UnprovenJoin* unproven) {
  // All products share the one unproven record, so its notes accumulate over the whole expression.
  return rebuild_bottom_up(e, pool, [&](ExprId id) { return merge_sqrt_factors(id, x, pool, unproven).value_or(id); });
}

ExprId extract_square_factors(ExprId e, ExprId x, ExprPool& pool) {
  return rebuild_bottom_up(e, pool, [&](ExprId id) {
    const node::Func* root = sqrt_call(id, pool);
    if (!root) return id;
    // Only radicands that are polynomials in x with rational coefficients are handled; other roots
    // stay as they are.
    const std::optional<QPoly> g = expr_to_qpoly(simplified_expanded(root->args[0], pool), x, pool);
    // Factoring cost grows fast with the degree; past the by-parts limit the
    // radicand is left whole.
    if (!g || qpoly_degree(*g) < 2 || qpoly_degree(*g) > kMaxByPartsDegree) return id;
    const std::optional<SquareParts> parts = square_parts(*g, x);
    if (!parts || qpoly_degree(parts->definite) < 1) return id;
    // A square that turns sign stays inside: taken out it would be |s|.
    const QPoly inside = qpoly_mul(qpoly_mul(parts->changing, parts->changing), parts->rest);
    const ExprId outside = qpoly_to_expr(parts->definite, x, pool);
    return pool.mul({outside, sqrt_of(qpoly_to_expr(inside, x, pool), pool)});
  });
}

ExprId split_sqrt_of_fraction(ExprId e, ExprId x, ExprPool& pool) {
  return rebuild_bottom_up(e, pool, [&](ExprId id) {
    const node::Func* root = sqrt_call(id, pool);
    if (!root) return id;
    const ExprId g = simplified(normalize_integer_powers(root->args[0], pool), pool);
    // Every exit from here on returns at least this root of the normalized and simplified
    // radicand, not the original node.
    const ExprId whole = sqrt_of(g, pool);
    const auto parts = cancel_parts(pool, g, {x});
    if (!parts) return whole;
    const ExprId d = simplified(parts->second, pool);
    if (is_integer_one(d, pool) || is_numeric_zero(d, pool)) return whole;
    const ExprId n = simplified(parts->first, pool);
    // Both pairs have the same quotient but not the same quotient of roots: for n = 1 and d = −4,
    // √n/√d is −i/2 while √(n/d) is i/2, which the negated pair gives.
    const std::pair<ExprId, ExprId> pairs[] = {{n, d}, {negate_simplified(n, pool), negate_simplified(d, pool)}};
    std::optional<std::pair<ExprId, ExprId>> chosen;
    unsigned best = 0;
    // The later (negated) pair wins a tie: both signs read the same where
    // they agree, and the negated one is right where n and d are negative.
    for (const auto& [num, den] : pairs) {
      const std::optional<unsigned> count = sqrt_split_agreement(g, num, den, x, pool);
      // A pair with no count or a count of zero is never chosen, and >= rather than > is what lets
      // the second pair win a tie.
      if (count && *count > 0 && *count >= best) {
        chosen = std::pair{num, den};
        best = *count;
      }
    }
    if (!chosen) return whole;
    return pool.mul({sqrt_of(chosen->first, pool), power(sqrt_of(chosen->second, pool), -1, pool)});
  });
}

}  // namespace quorvane::by_parts
