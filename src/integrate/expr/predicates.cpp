/*
 * Answers questions about expressions for the integration rules, such as whether one is a
 * polynomial in x or infinite, takes a power of a given sub-expression out of a product, lists
 * candidate sub-expressions and turns constants into doubles. The walks over whole expressions
 * visit a shared node once, while split_power_rec recurses, which is why split_power_of checks the
 * depth before calling it. It rebuilds powers with expr_pow_i64, and bound_value_f64 settles
 * infinities before it turns to finite_value_f64. An empty result can mean undecided as well as
 * no.
 */
#include "integrate/expr/predicates.hpp"

#include <cmath>

#include "base/depth_guard.hpp"
#include "eval/evaluate.hpp"
#include "kernel/dag_walk.hpp"
#include "eval/float_eval.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

bool is_integer_node(ExprId e, const ExprPool& pool, long value) {
  const auto* n = std::get_if<node::Integer>(&pool.node(e));
  return n && n->value.inner == value;
}

// Both the name and the positive domain must match, so a symbol of the same name with another
// domain is an ordinary symbol.
bool is_infinity_symbol(ExprId e, const ExprPool& pool) {
  const auto* s = std::get_if<node::Symbol>(&pool.node(e));
  return s && s->name == "\u221e" && s->domain == Domain::Positive;
}

// Returns (c, p) with e = c·g^p. For e = 3·g·(x·g)², the 3 goes to the cofactor, g adds 1, and the
// square turns the inner (x, 1) into (x², 2), giving (3·x², 3).
std::optional<std::pair<ExprId, int64_t>> split_power_rec(ExprId e, ExprId g, ExprPool& pool) {
  if (e == g) return std::pair{pool.integer_i32(1), int64_t{1}};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) {
    const std::vector<ExprId> factors = m->children;  // the pool may grow below
    int64_t p = 0;
    std::vector<ExprId> cofactor;
    for (ExprId f : factors) {
      int64_t t = 0;
      if (f == g) {
        t = 1;
      } else if (auto r = split_power_rec(f, g, pool)) {
        t = r->second;
        if (!is_integer_node(r->first, pool, 1)) cofactor.push_back(r->first);
      } else {
        // A factor that yields no power of g is kept whole, so the cofactor can still contain g:
        // g·(g + 1) gives (g + 1, 1).
        cofactor.push_back(f);
      }
      if (__builtin_add_overflow(p, t, &p)) return std::nullopt;
    }
    // Reached when no factor yields g and also when its powers cancel, as in g·g^(−1).
    if (p == 0) return std::nullopt;
    return std::pair{by_parts::product_of_factors(cofactor, pool), p};
  }
  if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
    const ExprId base = w->base;
    const std::optional<int64_t> n = expr_as_i64(w->exp, pool, 8);
    if (!n) return std::nullopt;
    if (base == g) return std::pair{pool.integer_i32(1), *n};
    const NodeKind k = pool.kind(base);
    // A sum as base is not searched, so (g + 1)² gives none.
    if (k != NodeKind::Mul && k != NodeKind::Pow) return std::nullopt;
    auto r = split_power_rec(base, g, pool);
    int64_t tn = 0;
    if (!r || __builtin_mul_overflow(r->second, *n, &tn) || tn == 0) return std::nullopt;
    return std::pair{expr_pow_i64(r->first, *n, pool), tn};
  }
  return std::nullopt;
}

}  // namespace

bool depends_on(ExprId e, ExprId x, const ExprPool& pool) { return !is_free_of(e, x, pool); }

// Parts free of x are accepted whatever they contain, so sin(a)·x² + 1 passes, while a call or a
// non-integer, negative or over-64-bit power around x fails. The memo is shared by all the freedom
// tests of one call, so common sub-trees are not examined again.
bool is_polynomial_in(ExprId e, ExprId x, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> memo;
  absl::flat_hash_set<ExprId> seen;  // each shared node once
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second || n == x || is_free_of_rec(n, x, pool, memo)) continue;
    const ExprData& d = pool.node(n);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (!k || sgn(k->value.inner) < 0 || !k->value.fits_i64()) return false;
      stack.push_back(w->base);
    } else if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul) {
      for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); });
    } else {
      return false;
    }
  }
  return true;
}

// None also covers an expression too deep to walk, so it does not prove that g is absent.
std::optional<std::pair<ExprId, int64_t>> split_power_of(ExprId e, ExprId g, ExprPool& pool) {
  // The walk recurses once per nested product or power.
  if (!check_depth(pool, e)) return std::nullopt;
  return split_power_rec(e, g, pool);
}

// An integer power of an integer power is merged, which holds for any base: (x²)³ gives x⁶ and
// (x^(−1))^(−1) gives x. If the product of the exponents overflows, the powers stay nested.
ExprId expr_pow_i64(ExprId e, int64_t n, ExprPool& pool) {
  if (n == 1) return e;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
    int64_t mn = 0;
    if (const auto m = expr_as_i64(w->exp, pool, 8); m && !__builtin_mul_overflow(*m, n, &mn)) {
      // Read before integer_i64, which may add a node to the pool while w still points into it.
      const ExprId base = w->base;
      if (mn == 1) return base;
      return pool.pow(base, pool.integer_i64(mn));
    }
  }
  if (n == 0) return pool.integer_i32(1);
  const ExprId exponent = pool.integer_i64(n);
  return pool.pow(e, exponent);
}

// Candidates are the bases of powers and the arguments of calls that depend on x, outermost first;
// neither e in its own right nor bare x is listed. exp((x + 1)²) gives (x + 1)² and then x + 1.
// The caller owns seen, so passing the same set again keeps several expressions from listing a
// candidate twice.
void collect_dependent_subterms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out,
                                absl::flat_hash_set<ExprId>& seen) {
  absl::flat_hash_map<ExprId, bool> memo;
  absl::flat_hash_set<ExprId> walked;  // a shared sub-tree lists nothing new the second time
  struct Item {
    ExprId id;
    bool listed;  // a power base or call argument: a candidate itself
  };
  std::vector<Item> stack{{e, false}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    // Tested before the walked check, because a node may be met first as a plain term and later as
    // an argument: in x² + sin(x²) the second meeting is the one that lists x².
    if (it.listed && it.id != x && !is_free_of_rec(it.id, x, pool, memo) && seen.insert(it.id).second)
      out.push_back(it.id);
    if (!walked.insert(it.id).second) continue;
    const ExprData& d = pool.node(it.id);
    const NodeKind k = kind_of(d);
    if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow && k != NodeKind::Func) continue;
    const ChildList kids = children(d, Children::Operands);
    // Pushed in reverse, so they are taken in order: pre-order.
    for (std::size_t i = kids.size(); i-- > 0;) {
      // An exponent is walked for candidates inside it but is not one itself.
      const bool listed = k == NodeKind::Func || (k == NodeKind::Pow && i == 0);
      stack.push_back({kids[i], listed});
    }
  }
}

// Only ∞ and the two-factor product −1·∞, in either order, count; 2·∞ does not, so callers
// simplify first where other forms can occur.
bool is_infinite(ExprId e, const ExprPool& pool) {
  if (is_infinity_symbol(e, pool)) return true;
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m || m->children.size() != 2) return false;
  const ExprId a = m->children[0], b = m->children[1];
  return (is_integer_node(a, pool, -1) && is_infinity_symbol(b, pool)) ||
         (is_integer_node(b, pool, -1) && is_infinity_symbol(a, pool));
}

// Looks for ∞ at any depth it enters, so 2·∞ is found here, and for a literal 0 raised to a
// negative integer. The base is not simplified: (a − a)^(−1) goes unnoticed.
bool has_unresolved_infinity(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId n, const ExprData& d, auto&& enter) {
    if (is_infinity_symbol(n, pool)) return true;
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && sgn(k->value.inner) < 0 && is_integer_node(w->base, pool, 0)) return true;
    }
    const NodeKind kind = kind_of(d);
    // Relations, quantifiers and order terms are not values of the expression.
    if (kind != NodeKind::Predicate && kind != NodeKind::Forall && kind != NodeKind::Exists && kind != NodeKind::BigO)
      for_each_child(d, Children::Unbound, enter);
    return false;
  });
}

// Simplifying first lets parameters that cancel drop out; one that remains has no binding, and the
// result is none.
std::optional<double> finite_value_f64(ExprId e, ExprPool& pool) {
  const ExprId s = simplify(e, pool).value;
  const std::optional<double> v = try_eval_f64(s, F64Bindings{}, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> bound_value_f64(ExprId e, ExprPool& pool) {
  const ExprId s = simplify(e, pool).value;
  // Infinities are settled first because finite_value_f64 refuses any value that is not finite.
  if (is_infinite(s, pool)) return is_infinity_symbol(s, pool) ? HUGE_VAL : -HUGE_VAL;
  return finite_value_f64(s, pool);
}

// Tries double arithmetic, then a ball enclosure, then complex evaluation, each step only where
// the one before left the question open. None means that no defect was identified, which includes
// evaluation errors of other kinds, so it does not prove a finite value.
std::optional<std::string_view> numeric_defect_reason(ExprId e, const ExprPool& pool) {
  constexpr std::string_view kNotFinite = "is not a finite real number";
  constexpr std::string_view kBranch = "leaves the real branch of a logarithm or root";
  const std::expected<double, EvalError> v = eval_f64(e, pool, F64Bindings{});
  if (v && std::isfinite(*v)) return std::nullopt;
  // Past the double range ((2^4097 − 1)/4097) a finite ball is a finite real.
  if (v || std::holds_alternative<EvalError::NonFinite>(v.error().kind)) {
    const std::optional<ArbBall> ball = interval_eval(IntervalEnv(128), e, pool);
    // A finite bound on the magnitude shows that only the double range was exceeded, so there is
    // no defect to report.
    if (ball && mpfr_number_p(ball->mag_upper().get()) != 0) return std::nullopt;
  }
  // Real arithmetic only says inf or NaN; the complex evaluator tells a pole
  // (a zero divisor) from a value off the real line (log(−1), √−1).
  const std::expected<ComplexF64, EvalError> c = eval_complex(e, pool, ComplexBindings{});
  if (!c) {
    const auto& kind = c.error().kind;
    if (std::holds_alternative<EvalError::DivisionByZero>(kind)) return "contains a division by zero (an unresolved pole)";
    if (const auto* u = std::get_if<EvalError::UnsupportedNode>(&kind); u && u->detail == "branch_cut") return kBranch;
    if (std::holds_alternative<EvalError::NonFinite>(kind)) return kNotFinite;
  } else if (std::isfinite(c->re) && std::isfinite(c->im) && c->im != 0) {
    // A finite value with a nonzero imaginary part, such as that of log(−1), is off the real line.
    return kBranch;
  }
  // The complex evaluator named no cause, but real evaluation did end in infinity or NaN, so the
  // general reason is given.
  if (v || std::holds_alternative<EvalError::NonFinite>(v.error().kind)) return kNotFinite;
  return std::nullopt;
}

void collect_parameters(ExprId e, ExprId x, ExprId inf, const ExprPool& pool, std::vector<ExprId>& out) {
  // Seeded with what out already holds, so several expressions can be collected into one list
  // without duplicates.
  absl::flat_hash_set<ExprId> listed(out.begin(), out.end());
  walk_dag(e, pool, [&](ExprId n, const ExprData& d, auto&& enter) {
    if (kind_of(d) == NodeKind::Symbol && n != x && n != inf && listed.insert(n).second) out.push_back(n);
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

}  // namespace quorvane
