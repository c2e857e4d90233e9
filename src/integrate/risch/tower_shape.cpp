/*
 * Judges from the form of an expression alone, without integrating, whether
 * is_risch_tower_integrand accepts it. That function asks the exp and log shape tests, which
 * descend through sums, products and powers, and then looks for exp and log generators occurring
 * together. has_nested_generators and has_generator_in_denominator put separate questions to the
 * collected generators. The shape tests may build nodes in the pool while they recurse, so they
 * copy child lists first.
 */
#include "integrate/risch/tower_shape.hpp"

#include "integrate/driver/dag_walk.hpp"
#include "integrate/driver/predicates.hpp"
#include "integrate/driver/tower_generators.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// The argument of a one-argument call with that name.
std::optional<ExprId> call_arg(ExprId e, std::string_view name, const ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  if (c && c->args.size() == 1 && c->name == name) return c->args[0];
  return std::nullopt;
}

}  // namespace

// The degree is read without expanding: factors add and summands take the maximum, so 3·x²·(x + 1)
// gives 0 + 2 + 1 = 3. A power of a sum in x, such as (x + 1)², gives nullopt, as does a function
// call that contains x. Degree 0 does not prove that e is free of x.
std::optional<uint32_t> poly_degree_in_var(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return 1;
  if (is_free_of(e, x, pool)) return 0;
  const ExprData& d = pool.node(e);
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    // A power of a free base counts as a constant: 2^x has degree 0.
    if (w->base != x) return is_free_of(w->base, x, pool) ? std::optional<uint32_t>(0) : std::nullopt;
    const auto* n = std::get_if<node::Integer>(&pool.node(w->exp));
    if (!n || n->value.inner < 0 || n->value.inner >= (int64_t(1) << 32)) return std::nullopt;
    return uint32_t(n->value.inner.get_ui());
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    uint32_t sum = 0;
    for (ExprId c : m->children) {
      auto k = poly_degree_in_var(c, x, pool);
      if (!k || __builtin_add_overflow(sum, *k, &sum)) return std::nullopt;
    }
    return sum;
  }
  if (const auto* a = std::get_if<node::Add>(&d)) {
    uint32_t top = 0;
    for (ExprId c : a->children) {
      auto k = poly_degree_in_var(c, x, pool);
      if (!k) return std::nullopt;
      top = std::max(top, *k);
    }
    return top;
  }
  return std::nullopt;
}

std::optional<std::vector<ExprId>> distribute_integer_power(ExprId e, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  const auto n = expr_as_i64(w->exp, pool, 8);
  const auto* m = std::get_if<node::Mul>(&pool.node(w->base));
  if (!n || !m) return std::nullopt;
  const std::vector<ExprId> factors = m->children;
  std::vector<ExprId> out;
  out.reserve(factors.size());
  for (ExprId f : factors) out.push_back(expr_pow_i64(f, *n, pool));
  return out;
}

// Of function calls only sqrt is opened, so a radical inside sin or exp is not seen. x^(1/2)
// counts and sqrt(2)·x does not.
bool has_var_radical(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    for (ExprId c : a->children)
      if (has_var_radical(c, x, pool)) return true;
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children)
      if (has_var_radical(c, x, pool)) return true;
    return false;
  }
  if (std::holds_alternative<node::Func>(d)) {
    const auto u = call_arg(e, "sqrt", pool);
    return u && !is_free_of(*u, x, pool);
  }
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    if (pool.kind(w->exp) == NodeKind::Rational) return !is_free_of(w->base, x, pool);
    return has_var_radical(w->base, x, pool);
  }
  return false;
}

namespace {

// One pass collects flags for the tests after it. le marks an exp whose argument has degree at
// most 1, ax one whose argument is x itself, ne any other exp that depends on x, fx a factor equal
// to x, np a negative integer power that depends on x. top is the largest degree of a single
// factor, not of the product: x·(x + 1) gives 1.
bool exp_product_shape(const std::vector<ExprId>& factors, ExprId x, ExprPool& pool) {
  bool le = false, ax = false, ne = false, fx = false, np = false;
  uint32_t top = 0;
  for (ExprId f : factors) {
    if (const auto t = call_arg(f, "exp", pool)) {
      if (is_free_of(*t, x, pool)) continue;
      const auto k = poly_degree_in_var(*t, x, pool);
      if (k && *k <= 1) {
        le = true;
        ax = ax || *t == x;
      } else {
        ne = true;
      }
      continue;
    }
    fx = fx || f == x;
    if (const auto k = poly_degree_in_var(f, x, pool)) {
      top = std::max(top, *k);
    } else if (const auto* w = std::get_if<node::Pow>(&pool.node(f))) {
      const auto q = expr_as_i64(w->exp, pool, 8);
      if (q && *q < 0 && !is_free_of(w->base, x, pool)) np = true;
    }
  }
  if (ne) return true;
  if (le && top >= 2) return true;
  // With degree 1, x·exp(x) is left out, while x·exp(2·x), (x + 1)·exp(x) and x·exp(x)/(x + 1) are
  // accepted.
  if (le && top == 1) return !(ax && fx && !np);
  if (le && np) return true;
  // A radical counts only beside a low-degree exp, as in exp(x)·sqrt(x), so the first one found
  // settles this test.
  for (ExprId f : factors) {
    if (!has_var_radical(f, x, pool)) continue;
    if (le) return true;
    break;
  }
  for (ExprId f : factors)
    if (has_exp_tower_shape(f, x, pool)) return true;
  return false;
}

}  // namespace

bool has_exp_tower_shape(ExprId e, ExprId x, ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    const std::vector<ExprId> terms = a->children;
    for (ExprId t : terms)
      if (has_exp_tower_shape(t, x, pool)) return true;
    return false;
  }
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    const ExprId base = w->base, exponent = w->exp;
    // The power is rebuilt as a product so that its factors are judged together: a low-degree exp
    // and a power of x matter in combination, not singly.
    if (auto list = distribute_integer_power(e, pool)) return has_exp_tower_shape(pool.mul(std::move(*list)), x, pool);
    return has_exp_tower_shape(base, x, pool) || has_exp_tower_shape(exponent, x, pool);
  }
  if (const auto t = call_arg(e, "exp", pool)) {
    if (is_free_of(*t, x, pool)) return false;
    const auto k = poly_degree_in_var(*t, x, pool);
    // exp(3·x + 1) is left out and exp(x²) is accepted, as is exp(1/x), whose argument has no
    // polynomial degree.
    return !k || *k >= 2;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    const std::vector<ExprId> factors = m->children;
    return exp_product_shape(factors, x, pool);
  }
  return false;
}

bool has_log_tower_shape(ExprId e, ExprId x, ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    const std::vector<ExprId> terms = a->children;
    for (ExprId t : terms)
      if (has_log_tower_shape(t, x, pool)) return true;
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    const std::vector<ExprId> factors = m->children;
    // A log beside a non-log factor that depends on x is enough, as in x·log(x). In log(x)·log(x +
    // 1) both factors are logs, so other stays false and each is judged alone.
    bool log = false, other = false;
    for (ExprId f : factors) {
      if (call_arg(f, "log", pool)) log = true;
      else if (!is_free_of(f, x, pool)) other = true;
    }
    if (log && other) return true;
    for (ExprId f : factors)
      if (has_log_tower_shape(f, x, pool)) return true;
    return false;
  }
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    const ExprId base = w->base, exponent = w->exp;
    if (call_arg(base, "log", pool)) {
      const auto n = expr_as_i64(exponent, pool, 8);
      if (n && *n >= 2) return true;
    }
    // Unlike the exp test, this one judges the factors singly: (x·log(x))² is accepted through its
    // factor log(x)².
    if (auto list = distribute_integer_power(e, pool)) {
      for (ExprId f : *list)
        if (has_log_tower_shape(f, x, pool)) return true;
      return false;
    }
    return has_log_tower_shape(base, x, pool) || has_log_tower_shape(exponent, x, pool);
  }
  return false;
}

bool has_nested_generators(ExprId f, ExprId x, const ExprPool& pool) {
  const std::vector<TowerGenerator> gens = collect_tower_generators(f, x, pool);
  for (const TowerGenerator& outer : gens)
    for (const TowerGenerator& inner : gens)
      if (inner.node != outer.node && !is_free_of(outer.argument, inner.node, pool)) return true;
  return false;
}

bool has_generator_in_denominator(ExprId f, ExprId x, const ExprPool& pool) {
  const std::vector<TowerGenerator> gens = collect_tower_generators(f, x, pool);
  const auto holds_generator = [&](ExprId e) {
    for (const TowerGenerator& g : gens)
      if (!is_free_of(e, g.node, pool)) return true;
    return false;
  };
  // The walk enters sums, products and the bases of powers, but not function arguments or
  // exponents. 1/(1 + exp(x)) is found; 1/exp(x) is not, because its base is no sum.
  return walk_dag(f, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.inner < 0 && pool.kind(w->base) == NodeKind::Add && holds_generator(w->base)) return true;
      enter(w->base);
    } else if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul) {
      for_each_child(d, Children::Operands, enter);
    }
    return false;
  });
}

bool is_risch_tower_integrand(ExprId f, ExprId x, ExprPool& pool) {
  // Comes first because the shape tests below recurse through the expression.
  if (!check_depth(pool, f)) return false;
  if (has_exp_tower_shape(f, x, pool) || has_log_tower_shape(f, x, pool)) return true;
  bool exp = false, log = false;
  // exp(x) + log(x) passes neither shape test but holds both kinds of generator, so it is accepted
  // here.
  for (const TowerGenerator& g : collect_tower_generators(f, x, pool))
    (g.kind == TowerGenerator::Kind::Exp ? exp : log) = true;
  return exp && log;
}

}  // namespace quorvane
