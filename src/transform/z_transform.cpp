/*
 * Computes a Z transform by walking the sequence's expression tree. The entry point checks its
 * variables, hands the tree to a recursive rule set and simplifies the resulting image. Inside,
 * the sum, power and single-function cases are settled by one method, while products go to another
 * that peels off one factor and sends the remainder back to the first. The two recurse into each
 * other under a shared depth count, and a refusal at any level becomes the result of the whole
 * transform.
 */
#include "transform/z_transform.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "transform/blocks.hpp"

namespace quorvane {

namespace {

struct Rules {
  ExprId n, z;
  ExprPool& pool;

  ZResult term(ExprId t, uint32_t depth);
  ZResult product(ExprId t, uint32_t depth);
  ZResult trig(const std::string& name, ExprId arg);

  std::unexpected<ZTransformError> refuse(std::string text) const {
    return std::unexpected(ZTransformError::no_rule(std::move(text)));
  }
  std::string text(ExprId e) const { return message_text(pool, e); }

  // z·(z − a)^(−1).
  ExprId z_over_z_minus(ExprId a) { return pool.mul({z, recip_expr(pool.add({z, neg_expr(a, pool)}), pool)}); }
  // z(z + 1)/(z − 1)³.
  ExprId n_squared_image() {
    return pool.mul({z, pool.add({z, one_expr(pool)}),
                     recip_expr(pool.pow(pool.add({z, pool.integer_i64(-1)}), pool.integer_i64(3)), pool)});
  }
};

// The value of a non-negative integer node that fits 64 bits.
std::optional<uint64_t> small_nonneg_integer(ExprId e, const ExprPool& pool) {
  const auto* k = std::get_if<node::Integer>(&pool.node(e));
  if (!k || k->value.inner < 0 || !k->value.inner.fits_ulong_p()) return std::nullopt;
  return k->value.inner.get_ui();
}

ZResult Rules::term(ExprId t, uint32_t depth) {
  budget_poll();
  // Depth starts at 0, so levels 0 to 32 are accepted and level 33 is refused.
  if (depth > kZMaxDepth) return refuse("recursion depth exceeded");
  if (free_of(t, n, pool)) return pool.mul({t, z_over_z_minus(one_expr(pool))});
  if (t == n) return pool.mul({z, recip_expr(pool.pow(pool.add({z, pool.integer_i64(-1)}), pool.integer_i64(2)), pool)});
  // A copy, so that the child list being walked does not depend on pool storage while the
  // recursive calls build new nodes.
  const ExprData node = pool.node(t);
  if (const auto* s = std::get_if<node::Add>(&node)) {
    std::vector<ExprId> images;
    for (ExprId c : s->children) {
      auto r = term(c, depth + 1);
      if (!r) return r;
      images.push_back(*r);
    }
    return pool.add(std::move(images));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    // Factors without n leave the transform unchanged, so 5·2^n becomes 5 times the image of 2^n.
    // At least one factor does depend on n, since the free_of test above failed for the whole
    // product.
    FactorSplit split = split_free_factors(m->children, n, pool);
    const ExprId dependent = split.dependent.size() == 1 ? split.dependent[0] : pool.mul(split.dependent);
    auto r = product(dependent, depth);
    if (!r || split.free.empty()) return r;
    const ExprId c = split.free.size() == 1 ? split.free[0] : pool.mul(split.free);
    return pool.mul({c, *r});
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    if (p->base == n) {
      if (small_nonneg_integer(p->exp, pool) == std::optional<uint64_t>(2)) return n_squared_image();
      return refuse("n^e (only n and n^2 are tabulated): " + text(t));
    }
    if (p->exp == n) {
      // For example, 2^n gives z/(z − 2).
      if (free_of(p->base, n, pool)) return z_over_z_minus(p->base);
      return refuse("base^n with base depending on n: " + text(t));
    }
    return refuse(text(t));
  }
  if (const auto* f = std::get_if<node::Func>(&node); f && f->args.size() == 1) return trig(f->name, f->args[0]);
  return refuse(text(t));
}

ZResult Rules::product(ExprId t, uint32_t depth) {
  const std::vector<ExprId> fs = factors_of(t, pool);
  // Scaling theorem: Z{b^n·x[n]}(z) = X(z/b).
  for (size_t i = 0; i < fs.size(); ++i) {
    const auto* p = std::get_if<node::Pow>(&pool.node(fs[i]));
    if (!p || p->exp != n || !free_of(p->base, n, pool)) continue;
    // Read out before term() adds nodes, because p points into the pool.
    const ExprId base = p->base;
    auto r = term(product_except(fs, i, pool), depth + 1);
    if (!r) return r;
    const ExprId scaled = simplify(pool.mul({z, recip_expr(base, pool)}), pool).value;
    // For n·2^n the remainder n has the image z/(z − 1)²; putting z/2 for z gives 2z/(z − 2)².
    return subs(*r, SubsMap{{z, scaled}}, pool);
  }
  // Differentiation theorem: Z{n^k·x[n]} = (−z·d/dz)^k X(z).
  for (size_t i = 0; i < fs.size(); ++i) {
    uint64_t k = 0;
    if (fs[i] == n) {
      k = 1;
    } else if (const auto* p = std::get_if<node::Pow>(&pool.node(fs[i])); p && p->base == n) {
      auto e = small_nonneg_integer(p->exp, pool);
      if (!e || *e == 0) continue;
      k = *e;
    } else {
      continue;
    }
    if (k > kZMaxPower)
      return refuse(fmt::format("n^{} (the differentiation theorem is applied at most {} times): {}", k, kZMaxPower,
                                text(fs[i])));
    auto v = term(product_except(fs, i, pool), depth + 1);
    if (!v) return v;
    ExprId image = *v;
    // One round per power of n. With X = z/(z − 1) and k = 1 the derivative is −1/(z − 1)², and
    // multiplying by −z gives z/(z − 1)², the image of n.
    for (uint64_t j = 0; j < k; ++j) {
      budget_poll();
      auto d = diff(image, z, pool);
      if (!d) return refuse("differentiation theorem failed");
      image = simplify(pool.mul({pool.integer_i64(-1), z, d->value}), pool).value;
    }
    return image;
  }
  // No factor could be peeled. Sending a product back to term() would only return here with the
  // same factors, so it is refused; a lone factor such as sin(2n) still has its own rule there.
  if (std::holds_alternative<node::Mul>(pool.node(t))) return refuse(text(t));
  return term(t, depth + 1);
}

ZResult Rules::trig(const std::string& name, ExprId arg) {
  if (name != "sin" && name != "cos") return refuse(name + "(...)");
  auto affine = affine_in(arg, n, pool);
  if (!affine) return refuse(name + " of non-affine argument: " + text(arg));
  // The closed forms below hold for zero phase only, so sin(2n + 1) is refused.
  if (!is_integer(affine->offset, 0, pool) || is_integer(affine->coefficient, 0, pool))
    return refuse(name + "(ω n): argument must be a nonzero multiple of n");
  const ExprId w = affine->coefficient;
  const ExprId cos_w = pool.func("cos", {w});
  const ExprId denominator = pool.add({pool.pow(z, pool.integer_i64(2)),
                                       neg_expr(pool.mul({pool.integer_i64(2), z, cos_w}), pool), one_expr(pool)});
  // With w = 2, sin(2n) gives z·sin 2/(z² − 2z·cos 2 + 1).
  if (name == "sin") return pool.mul({pool.mul({z, pool.func("sin", {w})}), recip_expr(denominator, pool)});
  return pool.mul({pool.mul({z, pool.add({z, neg_expr(cos_w, pool)})}), recip_expr(denominator, pool)});
}

}  // namespace

ZResult z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool) {
  if (n == z) return std::unexpected(ZTransformError{ZTransformError::Kind::SameVariable, {}});
  if (!is_symbol(n, pool) || !is_symbol(z, pool))
    return std::unexpected(ZTransformError::no_rule(fmt::format(
        "the index {} and the frequency {} must be symbols", message_text(pool, n), message_text(pool, z))));
  // A z inside the sequence would pass for a constant in n, and the substitution and derivative
  // steps would then alter it.
  if (!free_of(a, z, pool))
    return std::unexpected(ZTransformError::no_rule(fmt::format(
        "the sequence {} depends on the frequency variable {}", message_text(pool, a), message_text(pool, z))));
  Rules rules{n, z, pool};
  auto r = rules.term(a, 0);
  if (!r) return r;
  return simplify(*r, pool).value;
}

}  // namespace quorvane
