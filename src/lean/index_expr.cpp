/*
 * Prints expressions in summation indices as Lean text and answers the shape questions that decide
 * which proof can be used. Printing is recursive and keeps two modes: real terms, where an index
 * is cast to ℝ, and exponents, where it stays natural. The shape predicates share one iterative
 * walk over distinct nodes and differ in the test applied at each node. Range bounds are
 * classified separately as a name or a word-size integer, and the two bound printers rely on the
 * limits set there.
 */
#include "lean/index_expr.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "base/depth_guard.hpp"
#include "lean/shapes.hpp"

namespace quorvane::lean {

namespace {

// True when `visit` holds at every distinct node of the expression.
template <class Visit>
bool all_nodes(const ExprPool& pool, ExprId id, Visit&& visit) {
  // An explicit stack replaces recursion, and `seen` makes a shared subexpression cost one visit
  // however often it occurs.
  std::vector<ExprId> stack{id};
  absl::flat_hash_set<uint32_t> seen;
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(raw(e)).second) continue;
    // The node is tested before its children are pushed, so the first failure ends the walk.
    if (!visit(e)) return false;
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          // Children are followed through sums, products, powers and function calls; any other
          // kind is tested but not entered.
          if constexpr (std::is_same_v<T, node::Add> || std::is_same_v<T, node::Mul>) {
            stack.insert(stack.end(), n.children.begin(), n.children.end());
          } else if constexpr (std::is_same_v<T, node::Pow>) {
            stack.push_back(n.base);
            stack.push_back(n.exp);
          } else if constexpr (std::is_same_v<T, node::Func>) {
            stack.insert(stack.end(), n.args.begin(), n.args.end());
          }
        },
        pool.node(e));
  }
  return true;
}

bool involves(const ExprPool& pool, ExprId id, ExprId k) { return id == k || occurs_in(pool, id, k); }

// Text of an exponent as a natural number, with no casts: the sum of k and 1 gives "(k + 1)".
// Negative integers, rationals and powers have no text here, so an exponent such as k - 1, held as
// k plus -1, makes the whole print fail; subtraction on ℕ would cut off at 0.
std::optional<std::string> nat_text(const ExprPool& pool, ExprId id, const IndexNames& indices, size_t& spent) {
  // Each call adds 8 to the shared count, an estimate and not the exact length of the text.
  if ((spent += 8) > kMaxLeanText) return std::nullopt;
  for (const auto& [s, name] : indices)
    if (s == id) return name;
  if (const auto* n = std::get_if<node::Integer>(&pool.node(id))) {
    if (sgn(n->value.inner) < 0) return std::nullopt;
    return n->value.inner.get_str();
  }
  const auto* a = std::get_if<node::Add>(&pool.node(id));
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!a && !m) return std::nullopt;
  const auto& children = a ? a->children : m->children;
  std::string out;
  for (ExprId c : children) {
    auto t = nat_text(pool, c, indices, spent);
    if (!t) return std::nullopt;
    out += (out.empty() ? "" : (a ? " + " : " * ")) + *t;
  }
  return "(" + out + ")";
}

// `spent` counts the text written so far; a shared subterm is printed once per
// occurrence, so the count stops a small expression with a large tree early.
std::optional<std::string> index_text(const ExprPool& pool, ExprId id, const IndexNames& indices, size_t& spent) {
  if ((spent += 8) > kMaxLeanText) return std::nullopt;
  // Indices are looked up before the node kind is examined; a symbol missing from the list falls
  // through to the final nullopt.
  for (const auto& [s, name] : indices)
    if (s == id) return "(" + name + " : ℝ)";
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return "(" + i->value.inner.get_str() + " : ℝ)";
  // The ascription encloses the whole quotient, so 1/2 is a real division; on naturals it would be
  // 0.
  if (const auto* r = std::get_if<node::Rational>(&n))
    return fmt::format("({} / {} : ℝ)", r->value.inner.get_num().get_str(), r->value.inner.get_den().get_str());
  const auto* a = std::get_if<node::Add>(&n);
  const auto* m = std::get_if<node::Mul>(&n);
  if (a || m) {
    std::string out;
    for (ExprId c : a ? a->children : m->children) {
      auto t = index_text(pool, c, indices, spent);
      if (!t) return std::nullopt;
      out += (out.empty() ? "" : (a ? " + " : " * ")) + *t;
    }
    return "(" + out + ")";
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    auto base = index_text(pool, p->base, indices, spent);
    if (!base) return std::nullopt;
    // Literal exponents are handled apart because they may be negative. The sign moves into an
    // inverse and the printed exponent stays natural: k^-3 becomes "((k : ℝ))⁻¹ ^ (3 : ℕ)".
    if (const auto* e = std::get_if<node::Integer>(&pool.node(p->exp))) {
      const mpz_class& v = e->value.inner;
      if (v == -1) return "(" + *base + ")⁻¹";
      if (v < 0) return fmt::format("({})⁻¹ ^ ({} : ℕ)", *base, mpz_class(-v).get_str());
      return fmt::format("({}) ^ ({} : ℕ)", *base, v.get_str());
    }
    // Index exponents go through nat_text with the same counter, so base and exponent draw on one
    // budget. A fractional exponent such as 1/2 ends here without a text.
    auto exp = nat_text(pool, p->exp, indices, spent);
    if (!exp) return std::nullopt;
    return fmt::format("({}) ^ {}", *base, *exp);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> lean_index_expr(const ExprPool& pool, ExprId id, const IndexNames& indices) {
  // index_text and nat_text recurse, so the depth is bounded before they start.
  if (pool.entry(id).depth > kDepthLimit) return std::nullopt;
  size_t spent = 0;
  return index_text(pool, id, indices, spent);
}

bool is_rational_expr_in(const ExprPool& pool, ExprId id, const std::vector<ExprId>& allowed) {
  if (pool.entry(id).depth > kDepthLimit) return false;
  return all_nodes(pool, id, [&](ExprId e) {
    switch (pool.kind(e)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow: return true;
      // A symbol outside `allowed` rejects the expression; with an empty list only pure numeric
      // expressions pass.
      case NodeKind::Symbol: return std::find(allowed.begin(), allowed.end(), e) != allowed.end();
      default: return false;
    }
  });
}

bool occurs_in_denominator(const ExprPool& pool, ExprId id, ExprId k) {
  // The visitor returns false at a match, which stops the walk early, and the outer negation turns
  // that into "found". occurs_in_exponent works the same way.
  return !all_nodes(pool, id, [&](ExprId e) {
    auto bp = integer_power(pool, e);
    return !(bp && bp->second < 0 && involves(pool, bp->first, k));
  });
}

bool occurs_in_exponent(const ExprPool& pool, ExprId id, ExprId k) {
  return !all_nodes(pool, id, [&](ExprId e) {
    const auto* p = std::get_if<node::Pow>(&pool.node(e));
    return !(p && involves(pool, p->exp, k));
  });
}

// Holds trivially when no exponent involves k. 2^k and (-3)^k pass, while 1^k and (1/2)^k fail,
// the latter because its base is a rational node.
bool exponent_bases_are_integers(const ExprPool& pool, ExprId id, ExprId k) {
  return all_nodes(pool, id, [&](ExprId e) {
    const auto* p = std::get_if<node::Pow>(&pool.node(e));
    if (!p || !involves(pool, p->exp, k)) return true;
    const auto* b = std::get_if<node::Integer>(&pool.node(p->base));
    return b && abs(b->value.inner) >= 2;
  });
}

// Classifies a range bound; a sum like n + 1, a negative integer or a fraction has no bound form.
// `pi` and `∞` are symbols in the pool but constants in meaning, so neither may become a natural
// variable.
std::optional<ProductBound> product_bound(LeanScope& scope, ExprId id) {
  const ExprPool& pool = scope.pool();
  if (const auto* s = std::get_if<node::Symbol>(&pool.node(id))) {
    if (s->name == "pi" || s->name == "∞") return std::nullopt;
    return BoundName{scope.name_of(id), id};
  }
  if (const auto* n = std::get_if<node::Integer>(&pool.node(id))) {
    // The bound plus one must stay a word-size integer too.
    if (sgn(n->value.inner) < 0 || !n->value.fits_i64() || n->value.to_i64() == INT64_MAX) return std::nullopt;
    return n->value.to_i64();
  }
  return std::nullopt;
}

// The symbolic form is parenthesised so it can stand as an argument, as in "G (n + 1)". The
// integer addition cannot overflow because product_bound refuses INT64_MAX.
std::string bound_plus_one(const ProductBound& b) {
  if (const auto* n = std::get_if<BoundName>(&b)) return "(" + n->name + " + 1)";
  return std::to_string(std::get<int64_t>(b) + 1);
}

std::string bound_text(const ProductBound& b) {
  if (const auto* n = std::get_if<BoundName>(&b)) return n->name;
  return std::to_string(std::get<int64_t>(b));
}

}  // namespace quorvane::lean
