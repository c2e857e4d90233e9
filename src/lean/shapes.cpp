/*
 * Answers yes-or-no and take-apart questions about expression nodes in a pool, so that certificate
 * code can decide whether a proof template fits. Small helpers split powers, products and
 * one-argument functions, and the larger tests are built on them. Variables and bases are matched
 * by node id, so an equal expression stored in another form does not match. The three recursive
 * shape tests share one pattern: a wrapper rejects deep nodes, sets a visit budget, and passes it
 * by reference through the recursion. The two containment searches use their own stack instead.
 */
#include "lean/shapes.hpp"

#include <absl/container/flat_hash_set.h>

#include "base/depth_guard.hpp"

namespace quorvane::lean {

namespace {

// Gives a null pointer when the node is of another kind, which callers use as their kind test.
template <class T>
const T* as(const ExprPool& pool, ExprId id) {
  return std::get_if<T>(&pool.node(id));
}

// Integers outside the int64 range count as no match, so callers can do machine arithmetic on the
// result.
std::optional<int64_t> word_integer(const ExprPool& pool, ExprId id) {
  const auto* n = as<node::Integer>(pool, id);
  if (!n || !n->value.fits_i64()) return std::nullopt;
  return n->value.to_i64();
}

}  // namespace

std::optional<std::string> symbol_name(const ExprPool& pool, ExprId id) {
  if (const auto* s = as<node::Symbol>(pool, id)) return s->name;
  return std::nullopt;
}

// Anything that is not a product is its own single factor, so the result of a non-product has size
// one. Nested products are not flattened.
std::vector<ExprId> factors_of(const ExprPool& pool, ExprId id) {
  if (const auto* m = as<node::Mul>(pool, id)) return m->children;
  return {id};
}

std::optional<std::vector<ExprId>> positive_symbols(const ExprPool& pool, const std::vector<SideCondition>& conds) {
  std::vector<ExprId> out;
  // An empty condition list yields an empty vector, not an absent one. Order and duplicates are
  // kept, since callers pair symbols with rule operands by position.
  for (const SideCondition& c : conds) {
    if (c.kind != SideCondition::Kind::Positive || pool.kind(c.expr) != NodeKind::Symbol) return std::nullopt;
    out.push_back(c.expr);
  }
  return out;
}

// Float is left out on purpose of exactness: only Integer and Rational nodes count as numbers in
// these tests.
bool is_number(const ExprPool& pool, ExprId id) {
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational;
}

bool is_zero_value(const ExprPool& pool, ExprId id) { return is_zero_expr(id, pool); }

bool is_integer_value(const ExprPool& pool, ExprId id, int64_t c) {
  // Both an Integer node and a Rational node with denominator 1 can equal c; a Float never does.
  if (const auto* n = as<node::Integer>(pool, id)) return n->value.inner == mpz_class(static_cast<long>(c));
  if (const auto* r = as<node::Rational>(pool, id))
    return r->value.inner.get_den() == 1 && r->value.inner.get_num() == mpz_class(static_cast<long>(c));
  return false;
}

bool is_one_value(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 1); }

bool is_positive_number(const ExprPool& pool, ExprId id) {
  if (const auto* n = as<node::Integer>(pool, id)) return sgn(n->value.inner) > 0;
  if (const auto* r = as<node::Rational>(pool, id)) return sgn(r->value.inner) > 0;
  return false;
}

// Only a stored Pow node matches: x^-2 gives (x, -2), while x^(1/2) and a bare x give nothing.
std::optional<std::pair<ExprId, int64_t>> integer_power(const ExprPool& pool, ExprId id) {
  const auto* p = as<node::Pow>(pool, id);
  if (!p) return std::nullopt;
  auto n = word_integer(pool, p->exp);
  if (!n) return std::nullopt;
  return std::pair{p->base, *n};
}

// Unlike integer_power this cannot fail: a bare x becomes (x, 1), and x^y becomes (x^y, 1) with
// the whole power as base.
std::pair<ExprId, int64_t> split_integer_power(const ExprPool& pool, ExprId id) {
  if (auto bp = integer_power(pool, id)) return *bp;
  return {id, 1};
}

std::optional<std::tuple<ExprId, ExprId, bool>> split_constant_factor(const ExprPool& pool, ExprId id) {
  const auto* m = as<node::Mul>(pool, id);
  if (!m || m->children.size() != 2) return std::nullopt;
  const ExprId f0 = m->children[0], f1 = m->children[1];
  // The first factor wins when both are numbers, so 2 * 3 splits into (2, 3, true). The flag
  // records the stored order for callers whose proof text depends on it.
  if (is_number(pool, f0)) return std::tuple{f0, f1, true};
  if (is_number(pool, f1)) return std::tuple{f1, f0, false};
  return std::nullopt;
}

std::optional<ExprId> reciprocal_base(const ExprPool& pool, ExprId id) {
  auto bp = integer_power(pool, id);
  if (!bp || bp->second != -1) return std::nullopt;
  return bp->first;
}

// For (x^-1)^-1 the outer step yields x^-1 and the inner step yields x.
std::optional<ExprId> double_reciprocal_base(const ExprPool& pool, ExprId id) {
  auto outer = reciprocal_base(pool, id);
  if (!outer) return std::nullopt;
  return reciprocal_base(pool, *outer);
}

// The power must be stored as such: x^1 gives 1, but a bare x gives nothing, as do x^0 and x^65.
std::optional<int64_t> var_power_1_to_64(const ExprPool& pool, ExprId id, ExprId x) {
  auto bp = integer_power(pool, id);
  if (!bp || bp->first != x || bp->second < 1 || bp->second > 64) return std::nullopt;
  return bp->second;
}

std::optional<int64_t> negative_var_power(const ExprPool& pool, ExprId id, ExprId x) {
  auto bp = integer_power(pool, id);
  if (!bp || bp->first != x || bp->second >= 0) return std::nullopt;
  return bp->second;
}

// Functions with zero or several arguments are rejected, so reading args[0] is valid.
std::optional<std::pair<Head, ExprId>> unary_application(const ExprPool& pool, ExprId id) {
  const auto* f = as<node::Func>(pool, id);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{pool.head(id), f->args[0]};
}

std::optional<Head> application_of_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto app = unary_application(pool, id);
  if (!app || app->second != x) return std::nullopt;
  return app->first;
}

bool occurs_in(const ExprPool& pool, ExprId id, ExprId target) {
  // Explicit stack with a visited set: shared sub-expressions are entered once.
  std::vector<ExprId> stack{id};
  absl::flat_hash_set<uint32_t> seen;
  // The root is popped first and skipped in the comparison, which makes the search strict: asking
  // whether x occurs in x gives false.
  bool first = true;
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (!first && e == target) return true;
    first = false;
    if (!seen.insert(raw(e)).second) continue;
    // Leaves match no branch and push nothing.
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, node::Add> || std::is_same_v<T, node::Mul>) {
            stack.insert(stack.end(), n.children.begin(), n.children.end());
          } else if constexpr (std::is_same_v<T, node::Pow>) {
            stack.push_back(n.base);
            stack.push_back(n.exp);
          } else if constexpr (std::is_same_v<T, node::Func> || std::is_same_v<T, node::Predicate>) {
            stack.insert(stack.end(), n.args.begin(), n.args.end());
          } else if constexpr (std::is_same_v<T, node::Piecewise>) {
            // Conditions are searched as well as values.
            for (const auto& [c, v] : n.branches) {
              stack.push_back(c);
              stack.push_back(v);
            }
            stack.push_back(n.default_value);
          } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
            // The bound variable is pushed too, so it counts as an occurrence.
            stack.push_back(n.var);
            stack.push_back(n.body);
          } else if constexpr (std::is_same_v<T, node::BigO>) {
            stack.push_back(n.arg);
          } else if constexpr (std::is_same_v<T, node::RootSum>) {
            stack.push_back(n.var);
            stack.push_back(n.body);
          }
        },
        pool.node(e));
  }
  return false;
}

// Infinity is recognised by its symbol name, and unlike in occurs_in the root itself is tested.
// The walk descends through sums, products, powers and function arguments only.
bool is_or_contains_infinity(const ExprPool& pool, ExprId id) {
  std::vector<ExprId> stack{id};
  absl::flat_hash_set<uint32_t> seen;
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(raw(e)).second) continue;
    const ExprData& n = pool.node(e);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (s->name == "∞") return true;
    } else if (const auto* a = std::get_if<node::Add>(&n)) {
      stack.insert(stack.end(), a->children.begin(), a->children.end());
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      stack.insert(stack.end(), m->children.begin(), m->children.end());
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      stack.push_back(p->base);
      stack.push_back(p->exp);
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      stack.insert(stack.end(), f->args.begin(), f->args.end());
    }
  }
  return false;
}

namespace {

// Shared sub-expressions are entered once per occurrence; past this many
// visits a shape test answers false rather than walk an exponential tree.
constexpr int64_t kShapeVisits = int64_t(1) << 16;

// Declared ahead because the public wrappers below call the recursive workers before their
// definitions.
bool chain_shape(const ExprPool& pool, ExprId id, ExprId x, bool allow_sqrt_log, int64_t& visits);
bool negative_shape(const ExprPool& pool, ExprId id, ExprId x, bool& seen, int64_t& visits);

}  // namespace

// Too deep to walk on the stack: no certificate shape.
static bool too_deep(const ExprPool& pool, ExprId id) { return pool.entry(id).depth > kDepthLimit; }

// The depth test comes first because the worker recurses on the native stack. Each call starts
// with a full budget.
bool diff_chain_shape(const ExprPool& pool, ExprId id, ExprId x, bool allow_sqrt_log) {
  if (too_deep(pool, id)) return false;
  int64_t visits = kShapeVisits;
  return chain_shape(pool, id, x, allow_sqrt_log, visits);
}

// The flag is set but never cleared, so the caller must start it at false. It can be true although
// the answer is false, as for x^-1 + sin(x), and a constant expression gives true with the flag
// untouched.
bool negative_power_shape(const ExprPool& pool, ExprId id, ExprId x, bool& seen) {
  if (too_deep(pool, id)) return false;
  int64_t visits = kShapeVisits;
  return negative_shape(pool, id, x, seen, visits);
}

namespace {

bool chain_shape(const ExprPool& pool, ExprId id, ExprId x, bool allow_sqrt_log, int64_t& visits) {
  // The budget is shared by the whole walk, not by each branch: 65536 visits are allowed and the
  // next one answers false.
  if (--visits < 0) return false;
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: case NodeKind::Rational: case NodeKind::Symbol: case NodeKind::Float: return true;
    case NodeKind::Add:
      for (ExprId c : std::get<node::Add>(n).children)
        if (!chain_shape(pool, c, x, allow_sqrt_log, visits)) return false;
      return true;
    case NodeKind::Mul:
      for (ExprId c : std::get<node::Mul>(n).children)
        if (!chain_shape(pool, c, x, allow_sqrt_log, visits)) return false;
      return true;
    case NodeKind::Pow: {
      // Only x itself may be raised, and only to a non-negative integer, so 2^3 and x^y are both
      // refused.
      auto bp = integer_power(pool, id);
      return bp && bp->first == x && bp->second >= 0;
    }
    case NodeKind::Func: {
      // The argument must be exactly x, so sin(2 * x) is refused.
      auto name = application_of_var(pool, id, x);
      if (!name) return false;
      if (*name == Head::sin || *name == Head::cos || *name == Head::exp || *name == Head::sinh || *name == Head::cosh) return true;
      // Unlike the functions above, sqrt and log are not differentiable at 0, so the caller has to
      // opt in.
      return allow_sqrt_log && (*name == Head::sqrt || *name == Head::log);
    }
    default: return false;
  }
}

// Accepts sums and products of leaves and negative integer powers of x. Functions and powers such
// as x^2 end the walk with false.
bool negative_shape(const ExprPool& pool, ExprId id, ExprId x, bool& seen, int64_t& visits) {
  if (--visits < 0) return false;
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: case NodeKind::Rational: case NodeKind::Symbol: case NodeKind::Float: return true;
    case NodeKind::Add:
      for (ExprId c : std::get<node::Add>(n).children)
        if (!negative_shape(pool, c, x, seen, visits)) return false;
      return true;
    case NodeKind::Mul:
      for (ExprId c : std::get<node::Mul>(n).children)
        if (!negative_shape(pool, c, x, seen, visits)) return false;
      return true;
    case NodeKind::Pow:
      // The optional is tested for presence; the exponent itself is not used.
      if (negative_var_power(pool, id, x)) {
        seen = true;
        return true;
      }
      return false;
    default: return false;
  }
}

bool certificate_shape(const ExprPool& pool, ExprId id, ExprId x, bool in_product, int64_t& visits);

}  // namespace

bool diff_certificate_shape(const ExprPool& pool, ExprId id, ExprId x) {
  if (too_deep(pool, id)) return false;
  int64_t visits = kShapeVisits;
  return certificate_shape(pool, id, x, false, visits);
}

namespace {

bool has_affine_form(const ExprPool& pool, ExprId u, ExprId x);

// The flag tells whether some enclosing node is a product; once set it stays set through nested
// products.
bool certificate_shape(const ExprPool& pool, ExprId id, ExprId x, bool in_product, int64_t& visits) {
  if (--visits < 0) return false;
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: case NodeKind::Rational: case NodeKind::Symbol: case NodeKind::Float: return true;
    case NodeKind::Add:
      // A sum below a product is refused: x + 3 * x passes, while 3 * (x + 1) does not.
      if (in_product) return false;
      for (ExprId c : std::get<node::Add>(n).children)
        if (!certificate_shape(pool, c, x, false, visits)) return false;
      return true;
    case NodeKind::Mul:
      for (ExprId c : std::get<node::Mul>(n).children)
        if (!certificate_shape(pool, c, x, true, visits)) return false;
      return true;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // The exponent may have either sign and any size, because only its node kind is checked.
      return p.base == x && pool.kind(p.exp) == NodeKind::Integer;
    }
    case NodeKind::Func: {
      auto app = unary_application(pool, id);
      if (!app) return false;
      // log and atan must be applied to x itself, whereas sin, cos and exp also take an affine
      // argument such as 2 * x + 3.
      if ((app->first == Head::log || app->first == Head::atan) && app->second == x) return true;
      if (app->first == Head::sin || app->first == Head::cos || app->first == Head::exp) return has_affine_form(pool, app->second, x);
      return false;
    }
    default: return false;
  }
}

// The shapes `has_deriv_term` writes a term for: x, c·x, x·c, and x or those plus a constant.
bool has_affine_form(const ExprPool& pool, ExprId u, ExprId x) {
  if (u == x) return true;
  // Exactly two factors are required, x and a number in either order; 2 * 3 * x stored as three
  // factors fails.
  auto scaled = [&](ExprId t) {
    const auto* m = std::get_if<node::Mul>(&pool.node(t));
    if (!m || m->children.size() != 2) return false;
    return (m->children[0] == x && is_number(pool, m->children[1])) ||
           (m->children[1] == x && is_number(pool, m->children[0]));
  };
  if (scaled(u)) return true;
  const auto* a = std::get_if<node::Add>(&pool.node(u));
  if (!a || a->children.size() != 2) return false;
  const ExprId t0 = a->children[0], t1 = a->children[1];
  // Picks the term beside the constant; in 2 * x + 3 that is 2 * x. The fallback x is only a
  // placeholder: without the next check, a sum of two non-numbers would pass as affine.
  const ExprId t = is_number(pool, t1) ? t0 : is_number(pool, t0) ? t1 : x;
  if (!is_number(pool, t1) && !is_number(pool, t0)) return false;
  return t == x || scaled(t);
}

}  // namespace

// The pool is mutable because the slope 1 may have to be created as a node. A bare x at the top
// yields nothing; x + 5 yields 1.
std::optional<ExprId> linear_coefficient(ExprPool& pool, ExprId id, ExprId x) {
  if (too_deep(pool, id)) return std::nullopt;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(id)); m && m->children.size() == 2) {
    const ExprId f0 = m->children[0], f1 = m->children[1];
    if (f0 == x && is_number(pool, f1)) return f1;
    if (f1 == x && is_number(pool, f0)) return f0;
    return std::nullopt;
  }
  if (const auto* a = std::get_if<node::Add>(&pool.node(id)); a && a->children.size() == 2) {
    const ExprId t0 = a->children[0], t1 = a->children[1];
    ExprId other;
    if (is_number(pool, t1)) {
      other = t0;
    } else if (is_number(pool, t0)) {
      other = t1;
    } else {
      return std::nullopt;
    }
    if (other == x) return pool.integer_i32(1);
    // The constant is dropped because it does not affect the slope: 3 * x + 5 recurses on 3 * x
    // and returns the node 3. Each level strips one sum, and the depth test bounds the recursion.
    return linear_coefficient(pool, other, x);
  }
  return std::nullopt;
}

// Both true and false mean a match, so callers must test for presence before reading the value,
// which only tells the stored order of the two terms.
std::optional<bool> arctan_kernel(const ExprPool& pool, ExprId id, ExprId x) {
  auto base = reciprocal_base(pool, id);
  if (!base) return std::nullopt;
  const auto* a = std::get_if<node::Add>(&pool.node(*base));
  if (!a || a->children.size() != 2) return std::nullopt;
  // The square must be stored as x^2; the product x * x is not recognised.
  auto is_square = [&](ExprId t) {
    auto bp = integer_power(pool, t);
    return bp && bp->first == x && bp->second == 2;
  };
  if (is_one_value(pool, a->children[0]) && is_square(a->children[1])) return true;
  if (is_square(a->children[0]) && is_one_value(pool, a->children[1])) return false;
  return std::nullopt;
}

}  // namespace quorvane::lean
