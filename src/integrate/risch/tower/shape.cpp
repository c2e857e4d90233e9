/*
 * Decides from the form of an integrand alone whether it is worth sending to the Risch stage.
 * ShapeWalk does the recursive looking for one variable and one pool, with a memo table per
 * question; the has_* shape tests and poly_degree_in_var each start a fresh walk.
 * is_risch_tower_integrand shares one walk between the exponential and the logarithmic question,
 * then falls back on the radical search and on the kinds of generators present. The two generator
 * tests near the end do without ShapeWalk and work from the list that collect_tower_generators
 * returns.
 */
#include "integrate/risch/tower/shape.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "kernel/dag_walk.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/tower/radical.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// The argument of a one-argument call with that name.
std::optional<ExprId> call_arg(ExprId e, std::string_view name, const ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  if (c && c->args.size() == 1 && c->name == name) return c->args[0];
  return std::nullopt;
}

// Null for a node that is neither a sum nor a product; otherwise the pointer refers into the node
// itself, and callers copy the list before they recurse.
const std::vector<ExprId>* operands(const ExprData& d) {
  if (const auto* a = std::get_if<node::Add>(&d)) return &a->children;
  if (const auto* m = std::get_if<node::Mul>(&d)) return &m->children;
  return nullptr;
}

// One look at an integrand: every question is answered once per node, so a
// DAG that shares subexpressions costs its number of distinct nodes.
class ShapeWalk {
 public:
  ShapeWalk(ExprId x, ExprPool& pool) : x_(x), pool_(pool) {}

  // The table free_ is tied to x_, so one walk must not be used for two variables.
  bool depends(ExprId e) { return !is_free_of_rec(e, x_, pool_, free_); }

  std::optional<uint32_t> degree(ExprId e) {
    // A missing degree is stored as well, so a non-polynomial subterm is not analysed again.
    if (auto hit = degree_.find(e); hit != degree_.end()) return hit->second;
    const std::optional<uint32_t> d = degree_of(e);
    degree_.emplace(e, d);
    return d;
  }

  bool radical(ExprId e) { return memo(radical_, e, [&] { return radical_of(e); }); }
  bool exp_shape(ExprId e) { return memo(exp_, e, [&] { return exp_shape_of(e); }); }
  bool log_shape(ExprId e) { return memo(log_, e, [&] { return log_shape_of(e); }); }

 private:
  // compute may recurse and insert into the same table, which can move the entries of a
  // flat_hash_map. No iterator or reference into the table is therefore kept across the call; the
  // result is emplaced afterwards.
  template <class Compute>
  bool memo(absl::flat_hash_map<ExprId, bool>& table, ExprId e, Compute&& compute) {
    if (auto hit = table.find(e); hit != table.end()) return hit->second;
    const bool v = compute();
    table.emplace(e, v);
    return v;
  }

  std::optional<uint32_t> degree_of(ExprId e) {
    if (e == x_) return 1;
    if (!depends(e)) return 0;
    const ExprData& d = pool_.node(e);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      // A power of a free base counts as a constant: 2^x has degree 0.
      if (w->base != x_) return depends(w->base) ? std::nullopt : std::optional<uint32_t>(0);
      const auto* n = std::get_if<node::Integer>(&pool_.node(w->exp));
      // A negative exponent is no polynomial, and the upper bound keeps the conversion to uint32_t
      // exact.
      if (!n || n->value.inner < 0 || n->value.inner >= (int64_t(1) << 32)) return std::nullopt;
      return uint32_t(n->value.inner.get_ui());
    }
    const std::vector<ExprId>* ops = operands(d);
    if (!ops) return std::nullopt;
    const bool product = kind_of(d) == NodeKind::Mul;
    const std::vector<ExprId> children = *ops;
    uint32_t acc = 0;
    for (ExprId c : children) {
      const auto k = degree(c);
      if (!k) return std::nullopt;
      // A sum takes the largest degree of its terms and a product adds the degrees of its factors:
      // x·(x^2 + 1) gives 1 + 2 = 3. Cancellation between terms is not noticed, and a product
      // whose degree overflows 32 bits has none.
      if (!product) acc = std::max(acc, *k);
      else if (__builtin_add_overflow(acc, *k, &acc)) return std::nullopt;
    }
    return acc;
  }

  // Sums and products pass the question to their operands. Among calls, sqrt alone counts, and its
  // argument is tested for x but not searched further.
  bool radical_of(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const std::vector<ExprId>* ops = operands(d)) {
      const std::vector<ExprId> children = *ops;
      return std::ranges::any_of(children, [&](ExprId c) { return radical(c); });
    }
    if (std::holds_alternative<node::Func>(d)) {
      const auto u = call_arg(e, "sqrt", pool_);
      return u && depends(*u);
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const ExprId base = w->base;
      // Under a Rational exponent the base need only contain x. Under another exponent the search
      // goes on into the base, and the exponent itself is ignored.
      if (pool_.kind(w->exp) == NodeKind::Rational) return depends(base);
      return radical(base);
    }
    return false;
  }

  // The first loop classifies the factors, and the decision is taken afterwards because it depends
  // on their combination: le is a linear exponential, ax one whose argument is exactly x, ne a
  // non-linear one, fx the bare factor x, np a negative power of something containing x. top is
  // the highest degree of a single factor.
  bool exp_product_shape(const std::vector<ExprId>& factors) {
    bool le = false, ax = false, ne = false, fx = false, np = false;
    uint32_t top = 0;
    for (ExprId f : factors) {
      if (const auto t = call_arg(f, "exp", pool_)) {
        if (!depends(*t)) continue;
        const auto k = degree(*t);
        if (k && *k <= 1) {
          le = true;
          ax = ax || *t == x_;
        } else {
          ne = true;
        }
        continue;
      }
      fx = fx || f == x_;
      // x^-1 and (x + 1)^-1 have no degree, so they reach the second branch and set np.
      if (const auto k = degree(f)) {
        top = std::max(top, *k);
      } else if (const auto* w = std::get_if<node::Pow>(&pool_.node(f))) {
        const ExprId base = w->base;
        const auto q = expr_as_i64(w->exp, pool_, 8);
        if (q && *q < 0 && depends(base)) np = true;
      }
    }
    if (ne) return true;
    if (le && top >= 2) return true;
    // The exception keeps x·exp(x) out. x·exp(2x) passes because ax is unset, (x + 1)·exp(x)
    // because fx is unset, and x·exp(x)/(x + 2) because np is set.
    if (le && top == 1) return !(ax && fx && !np);
    if (le && np) return true;
    // The first factor with a radical decides when there is a linear exponential.
    for (ExprId f : factors) {
      if (!radical(f)) continue;
      if (le) return true;
      break;
    }
    // No combination matched at this level, but a factor may still carry the shape by itself, such
    // as a sum with exp(x^2) among its terms.
    return std::ranges::any_of(factors, [&](ExprId f) { return exp_shape(f); });
  }

  bool exp_shape_of(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const auto* a = std::get_if<node::Add>(&d)) {
      const std::vector<ExprId> terms = a->children;
      return std::ranges::any_of(terms, [&](ExprId t) { return exp_shape(t); });
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const ExprId base = w->base, exponent = w->exp;
      // A power of a product is rebuilt as a product of powers, so that exp_product_shape sees its
      // factors side by side. This may add nodes to the pool, which is why base and exponent are
      // copied out first.
      if (auto list = distribute_integer_power(e, pool_)) return exp_shape(pool_.mul(std::move(*list)));
      return exp_shape(base) || exp_shape(exponent);
    }
    if (const auto t = call_arg(e, "exp", pool_)) {
      if (!depends(*t)) return false;
      const auto k = degree(*t);
      // An argument without a polynomial degree counts as non-linear: exp(1/x) passes, exp(2x + 1)
      // does not.
      return !k || *k >= 2;
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      const std::vector<ExprId> factors = m->children;
      return exp_product_shape(factors);
    }
    return false;
  }

  bool log_shape_of(ExprId e) {
    const ExprData& d = pool_.node(e);
    if (const auto* a = std::get_if<node::Add>(&d)) {
      const std::vector<ExprId> terms = a->children;
      return std::ranges::any_of(terms, [&](ExprId t) { return log_shape(t); });
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      const std::vector<ExprId> factors = m->children;
      bool log = false, other = false;
      for (ExprId f : factors) {
        if (call_arg(f, "log", pool_)) log = true;
        else if (depends(f)) other = true;
      }
      // x·log(x) passes here. 3·log(x) does not, since 3 is free of x, and a bare log call has no
      // shape of its own.
      if (log && other) return true;
      return std::ranges::any_of(factors, [&](ExprId f) { return log_shape(f); });
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const ExprId base = w->base, exponent = w->exp;
      if (call_arg(base, "log", pool_)) {
        const auto n = expr_as_i64(exponent, pool_, 8);
        if (n && *n >= 2) return true;
      }
      // The factors are asked one at a time, not as a product: (x·log(x))^2 gives x^2 and
      // log(x)^2, and the second passes.
      if (auto list = distribute_integer_power(e, pool_))
        return std::ranges::any_of(*list, [&](ExprId f) { return log_shape(f); });
      return log_shape(base) || log_shape(exponent);
    }
    return false;
  }

  ExprId x_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_, radical_, exp_, log_;
  absl::flat_hash_map<ExprId, std::optional<uint32_t>> degree_;
};

}  // namespace

std::optional<uint32_t> poly_degree_in_var(ExprId e, ExprId x, ExprPool& pool) { return ShapeWalk(x, pool).degree(e); }

std::optional<std::vector<ExprId>> distribute_integer_power(ExprId e, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  const auto n = expr_as_i64(w->exp, pool, 8);
  const auto* m = std::get_if<node::Mul>(&pool.node(w->base));
  if (!n || !m) return std::nullopt;
  // Copied, because expr_pow_i64 works on the pool that owns the list.
  const std::vector<ExprId> factors = m->children;
  std::vector<ExprId> out;
  out.reserve(factors.size());
  for (ExprId f : factors) out.push_back(expr_pow_i64(f, *n, pool));
  return out;
}

bool has_var_radical(ExprId e, ExprId x, ExprPool& pool) { return ShapeWalk(x, pool).radical(e); }
bool has_exp_tower_shape(ExprId e, ExprId x, ExprPool& pool) { return ShapeWalk(x, pool).exp_shape(e); }
bool has_log_tower_shape(ExprId e, ExprId x, ExprPool& pool) { return ShapeWalk(x, pool).log_shape(e); }

bool has_nested_generators(ExprId f, ExprId x, const ExprPool& pool) {
  const std::vector<TowerGenerator> gens = collect_tower_generators(f, x, pool);
  // Ordered pairs are compared, since either generator may be the one inside: in exp(x + log(x))
  // the logarithm sits in the exponential's argument.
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
  return walk_dag(f, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      // The base must be a sum: 1/(1 + exp(x)) qualifies, exp(x)^-1 does not.
      if (k && k->value.inner < 0 && pool.kind(w->base) == NodeKind::Add && holds_generator(w->base)) return true;
      enter(w->base);
    } else if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul) {
      for_each_child(d, Children::Operands, enter);
    }
    return false;
  });
}

bool is_risch_tower_integrand(ExprId f, ExprId x, ExprPool& pool) {
  // The shape tests recurse along the nesting of f, so the depth has to be checked before the walk
  // starts.
  if (!check_depth(pool, f)) return false;
  ShapeWalk walk(x, pool);
  if (walk.exp_shape(f) || walk.log_shape(f) || find_tower_radical(f, x, pool)) return true;
  // exp(x) + log(x) has neither shape and no radical, yet it needs two generators and is accepted
  // here.
  bool exp = false, log = false;
  for (const TowerGenerator& g : collect_tower_generators(f, x, pool))
    (g.kind == TowerKind::Exp ? exp : log) = true;
  return exp && log;
}

}  // namespace quorvane
