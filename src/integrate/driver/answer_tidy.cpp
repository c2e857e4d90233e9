#include "integrate/driver/answer_tidy.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/expr/inspection.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/rootsum/cleanup.hpp"
#include "integrate/rootsum/radical_field.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// A term whose x cancels: free of x, or a rational function of x (square
// roots allowed) that cancels to a constant, like (−1 − x²)/(1 + x²). Terms
// holding other calls of x (sign x, log x) are never read as constants.
bool cancels_to_constant(ExprId t, ExprId x, ExprPool& pool) {
  if (is_free_of(t, x, pool)) return true;
  const auto reduced = by_parts::cancel_square_roots(t, x, pool);
  return reduced && is_free_of(*reduced, x, pool);
}

// F without its additive constants: the terms of a sum, or of the one sum
// that a constant multiplies, that cancel to constants.
ExprId drop_constant_terms(ExprId F, ExprId x, ExprPool& pool) {
  if (const auto* m = std::get_if<node::Mul>(&pool.node(F))) {
    std::vector<ExprId> factors = m->children;
    ExprId* sum = nullptr;
    for (ExprId& c : factors) {
      if (is_free_of(c, x, pool)) continue;
      if (sum || pool.kind(c) != NodeKind::Add) return F;
      sum = &c;
    }
    if (!sum) return F;
    const ExprId inner = drop_constant_terms(*sum, x, pool);
    if (inner == *sum) return F;
    *sum = inner;
    return pool.mul(std::move(factors));
  }
  const auto* s = std::get_if<node::Add>(&pool.node(F));
  if (!s) return F;
  std::vector<ExprId> kept;
  for (ExprId t : s->children) {
    budget_poll();
    if (!cancels_to_constant(t, x, pool)) kept.push_back(t);
  }
  if (kept.size() == s->children.size() || kept.empty()) return F;
  return kept.size() == 1 ? kept.front() : pool.add(std::move(kept));
}

// exp(u) or exp(u)^k for an integer k: the exponent u·k (u alone for exp(u)).
std::optional<ExprId> exponential_factor(ExprId c, ExprPool& pool) {
  std::optional<ExprId> k;
  ExprId e = c;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(c)); w && pool.kind(w->exp) == NodeKind::Integer) {
    e = w->base;
    k = w->exp;
  }
  const auto* call = std::get_if<node::Func>(&pool.node(e));
  if (!call || pool.head(e) != Head::exp || call->args.size() != 1) return std::nullopt;
  const ExprId u = call->args[0];
  return k ? pool.mul({*k, u}) : u;
}

// In every product, exp(a)·exp(b)^k → exp(a + k·b) with the exponent simplified.
ExprId merge_exponentials(ExprId F, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(F, pool, [&](ExprId id) {
    const auto* m = std::get_if<node::Mul>(&pool.node(id));
    if (!m) return id;
    std::vector<ExprId> others;
    std::vector<ExprId> exponent;
    for (ExprId c : m->children) {
      if (auto u = exponential_factor(c, pool)) exponent.push_back(*u);
      else others.push_back(c);
    }
    if (exponent.size() < 2) return id;
    others.push_back(pool.func("exp", {simplify(pool.add(std::move(exponent)), pool).value}));
    return others.size() == 1 ? others.front() : pool.mul(std::move(others));
  });
}

// In every product N·D⁻ᵏ whose sum D depends on x and has one constant term
// c ≠ 1 (the sum of its terms free of x) built from square roots: (N·c⁻ᵏ)·(D/c)⁻ᵏ, D/c written term by term,
// so that the constants the square roots reduce meet in one product.
ExprId divide_by_constant_term(ExprId F, ExprId x, ExprPool& pool) {
  RadicalTower tower(pool);
  const ExprId one = pool.integer_i32(1);
  return by_parts::rebuild_bottom_up(F, pool, [&](ExprId id) {
    const auto* m = std::get_if<node::Mul>(&pool.node(id));
    if (!m) return id;
    std::vector<ExprId> factors = m->children;
    for (ExprId& c : factors) {
      const auto* w = std::get_if<node::Pow>(&pool.node(c));
      if (!w || pool.kind(w->exp) != NodeKind::Integer) continue;
      const auto* d = std::get_if<node::Add>(&pool.node(w->base));
      if (!d || is_free_of(w->base, x, pool)) continue;
      const ExprId k = w->exp;
      std::vector<ExprId> constant_terms;
      std::vector<ExprId> terms;
      for (ExprId t : d->children) (is_free_of(t, x, pool) ? constant_terms : terms).push_back(t);
      if (constant_terms.empty()) continue;
      const ExprId constant = constant_terms.size() == 1 ? constant_terms.front() : pool.add(constant_terms);
      if (constant == one || !tower.element(constant)) continue;
      const ExprId inverse = pool.pow(constant, pool.integer_i32(-1));
      for (ExprId& t : terms) t = pool.mul({t, inverse});
      terms.push_back(one);
      c = pool.pow(pool.add(std::move(terms)), k);
      const ExprId scale = pool.pow(constant, k);
      // A numerator sum takes the constant term by term, where its
      // constants meet it.
      for (ExprId& n : factors) {
        const auto* sum = std::get_if<node::Add>(&pool.node(n));
        if (!sum || is_free_of(n, x, pool)) continue;
        std::vector<ExprId> scaled = sum->children;
        for (ExprId& t : scaled) t = pool.mul({t, scale});
        n = pool.add(std::move(scaled));
        return pool.mul(std::move(factors));
      }
      factors.push_back(scale);
      return pool.mul(std::move(factors));
    }
    return id;
  });
}

ExprId reduce_radical_quotients(ExprId F, ExprId x, ExprPool& pool) {
  const ExprId divided = divide_by_constant_term(F, x, pool);
  if (divided == F) return F;
  return collect_radical_multiples(divided, pool);
}

// A factor a polynomial in x is built from: free of x, x, or x to a positive integer.
bool polynomial_factor(ExprId c, ExprId x, const ExprPool& pool) {
  if (c == x || is_free_of(c, x, pool)) return true;
  const auto* w = std::get_if<node::Pow>(&pool.node(c));
  if (!w || w->base != x) return false;
  const auto k = small_integer_value(w->exp, pool);
  return k && *k > 0;
}

// Expanding is cheap for it: a small tree holding exponentials or sines,
// without large powers of sums in x.
constexpr uint64_t kMaxCollectedSize = 400;
constexpr int64_t kMaxExpandedPower = 8;

bool worth_collecting(ExprId F, ExprId x, ExprPool& pool) {
  if (expr_tree_size(F, pool) > kMaxCollectedSize) return false;
  bool kernel = false;
  const bool large_power = by_parts::any_operand_node(F, pool, [&](ExprId e) {
    const Head h = pool.head(e);
    if (h == Head::exp || h == Head::sin || h == Head::cos) kernel = true;
    const auto* w = std::get_if<node::Pow>(&pool.node(e));
    if (!w || pool.kind(w->base) != NodeKind::Add || is_free_of(w->base, x, pool)) return false;
    const auto k = small_integer_value(w->exp, pool);
    return k && (*k > kMaxExpandedPower || *k < -kMaxExpandedPower);
  });
  return kernel && !large_power;
}

// The expanded answer as Σ pᵢ(x)·kᵢ, the polynomial coefficient of every
// product kᵢ of the other factors (exponentials, sines, …) collected, and
// the factors every kᵢ shares taken out: (x²/2 − x + 1/2)·eˣ·sin x + … for
// the long sums repeated integration by parts leaves.
ExprId collect_over_kernels(ExprId F, ExprId x, ExprPool& pool) {
  if (!worth_collecting(F, x, pool)) return F;
  const ExprId expanded = simplify_expanded(F, pool).value;
  const auto* s = std::get_if<node::Add>(&pool.node(expanded));
  if (!s) return F;
  const std::vector<ExprId> terms = s->children;
  std::vector<std::vector<ExprId>> kernels;
  std::vector<std::vector<ExprId>> coefficients;
  for (ExprId t : terms) {
    budget_poll();
    std::vector<ExprId> factors{t};
    if (const auto* m = std::get_if<node::Mul>(&pool.node(t))) factors = m->children;
    std::vector<ExprId> poly;
    std::vector<ExprId> kernel;
    for (ExprId c : factors) (polynomial_factor(c, x, pool) ? poly : kernel).push_back(c);
    std::sort(kernel.begin(), kernel.end());
    const ExprId coefficient = poly.empty() ? pool.integer_i32(1) : pool.mul(std::move(poly));
    auto it = std::find(kernels.begin(), kernels.end(), kernel);
    if (it == kernels.end()) {
      kernels.push_back(std::move(kernel));
      coefficients.push_back({coefficient});
    } else {
      coefficients[it - kernels.begin()].push_back(coefficient);
    }
  }
  if (kernels.size() == terms.size()) return F;
  // The factors every kernel holds, taken out of the sum.
  std::vector<ExprId> common = kernels.front();
  for (const auto& k : kernels) {
    std::vector<ExprId> both;
    std::set_intersection(common.begin(), common.end(), k.begin(), k.end(), std::back_inserter(both));
    common = std::move(both);
  }
  std::vector<ExprId> sum;
  for (size_t i = 0; i < kernels.size(); ++i) {
    std::vector<ExprId> rest;
    std::set_difference(kernels[i].begin(), kernels[i].end(), common.begin(), common.end(), std::back_inserter(rest));
    rest.push_back(simplify(pool.add(std::move(coefficients[i])), pool).value);
    sum.push_back(pool.mul(std::move(rest)));
  }
  common.push_back(pool.add(std::move(sum)));
  return pool.mul(std::move(common));
}

}  // namespace

DerivedExpr tidy_answer(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::span<const RewriteStep> steps) {
  DerivedExpr out{{}, F};
  // A tidier form that only sampling verifies does not replace one proved
  // exactly; the answer's own verdict is found only when a candidate needs it.
  std::optional<Verdict> proof;
  auto attempt = [&](std::string_view name, ExprId candidate) {
    budget_poll();
    if (candidate == out.value) return;
    const ExprId tidy = simplify(candidate, pool).value;
    if (tidy == out.value || expr_tree_size(tidy, pool) > expr_tree_size(out.value, pool)) return;
    if (!proof) proof = verify_antiderivative(out.value, f, x, pool, steps);
    const Verdict v = verify_antiderivative(tidy, f, x, pool, steps);
    if (v == Verdict::Rejected || v > *proof) return;
    push_step(out.steps, RewriteStep{name, out.value, tidy, {}});
    out.value = tidy;
    proof = v;
  };
  attempt("drop_constant_terms", drop_constant_terms(out.value, x, pool));
  attempt("merge_exponentials", merge_exponentials(out.value, pool));
  attempt("reduce_radical_quotients", reduce_radical_quotients(out.value, x, pool));
  attempt("collect_over_kernels", collect_over_kernels(out.value, x, pool));
  return out;
}

}  // namespace quorvane
