/*
 * Turns the integer radicals of an expression into elements of one number field Q[t]/(t^M − r),
 * and field elements back into expressions. radical_field walks the expression, as_radical
 * recognises the nodes, and reduce_radical gives each one its r and index. The field is built only
 * if the irrational ones agree on r, and node values are computed after that, because each depends
 * on the final M. kelem_to_expr and kpoly_to_expr go the other way, writing t as a root of r.
 */
#include "integrate/risch/radical_field.hpp"

#include <absl/container/flat_hash_set.h>

#include <map>
#include <numeric>
#include <vector>

#include "kernel/children.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// d = Π p^e by trial division (d ≤ kMaxRadicand, so p ≤ 2^20).
std::map<int64_t, uint32_t> factor_small(int64_t d) {
  std::map<int64_t, uint32_t> out;
  for (int64_t p = 2; p * p <= d; ++p)
    while (d % p == 0) {
      ++out[p];
      d /= p;
    }
  // No divisor p with p·p ≤ d is left, so a remaining d above 1 is itself prime.
  if (d > 1) ++out[d];
  return out;
}

// A radical node: d^(p/n) as (d, p, n).
struct RadicalNode {
  int64_t d, p;
  uint32_t n;
};

std::optional<RadicalNode> as_radical(const ExprData& node, const ExprPool& pool) {
  auto integer_arg = [&](ExprId e) -> std::optional<int64_t> {
    const auto* i = std::get_if<node::Integer>(&pool.node(e));
    if (!i || !i->value.fits_i64()) return std::nullopt;
    const int64_t v = i->value.inner.get_si();
    if (v < 2) return std::nullopt;
    return v;
  };
  if (const auto* c = std::get_if<node::Func>(&node); c && c->args.size() == 1 && (c->name == "sqrt" || c->name == "cbrt")) {
    auto d = integer_arg(c->args[0]);
    if (!d) return std::nullopt;
    return RadicalNode{*d, 1, c->name == "sqrt" ? 2u : 3u};
  }
  if (const auto* w = std::get_if<node::Pow>(&node)) {
    const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
    auto d = integer_arg(w->base);
    if (!q || !d || !q->value.inner.get_num().fits_slong_p() || !q->value.inner.get_den().fits_ulong_p()) return std::nullopt;
    const unsigned long n = q->value.inner.get_den().get_ui();
    // An index past the cap makes this an ordinary node: radical_field then walks on into its
    // operands.
    if (n > kMaxRadicalIndex) return std::nullopt;
    return RadicalNode{*d, q->value.inner.get_num().get_si(), uint32_t(n)};
  }
  return std::nullopt;
}

KElem power_of_t(const NumberField& k, uint32_t index, int64_t j) {
  // t^j, j reduced into [0, index) with t^index = r.
  KElem t(index, mpq_class(0));
  // With index 1 the vector t has a single entry, and t[1] below would be out of bounds.
  if (index == 1) return k.from_int(1);
  t[1] = 1;
  KElem acc = k.from_int(1);
  const int64_t e = j < 0 ? -j : j;
  for (int64_t i = 0; i < e; ++i) acc = k.mul(acc, t);
  // A negative power is the inverse of the positive one: with t³ = 2, j = −1 gives t²/2.
  return j < 0 ? *k.inv(acc) : acc;
}

}  // namespace

std::optional<ReducedRadical> reduce_radical(int64_t d, uint32_t n) {
  if (d < 2 || d > kMaxRadicand || n < 1) return std::nullopt;
  int64_t c = 1;
  std::vector<std::pair<int64_t, uint32_t>> rest;
  uint32_t g = n;
  // Full n-th powers leave the root through c, and e % n stays under it. g becomes the common
  // factor of n and these remainders; a remainder of 0 leaves it unchanged. For 144^(1/4), 2^4·3^2
  // gives c = 2, the rest 3^2 and g = 2, hence r = 3, m = 2 and the value 2·√3.
  for (const auto& [p, e] : factor_small(d)) {
    for (uint32_t i = 0; i < e / n; ++i) c *= p;
    if (e % n) rest.emplace_back(p, e % n);
    g = std::gcd(g, e % n);
  }
  if (rest.empty()) return ReducedRadical{c, 1, 1};
  int64_t r = 1;
  for (const auto& [p, e] : rest)
    for (uint32_t i = 0; i < e / g; ++i) r *= p;
  return ReducedRadical{c, r, n / g};
}

std::optional<RadicalField> radical_field(ExprId f, const ExprPool& pool) {
  std::vector<std::pair<ExprId, RadicalNode>> nodes;
  absl::flat_hash_set<ExprId> seen{f};
  std::vector<ExprId> stack{f};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(e);
    if (auto r = as_radical(d, pool)) {
      nodes.emplace_back(e, *r);
      continue;
    }
    for_each_child(d, Children::Operands, [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
  if (nodes.empty()) return std::nullopt;
  std::vector<ReducedRadical> reduced;
  int64_t r = 1;
  uint32_t index = 1;
  for (const auto& [e, node] : nodes) {
    auto red = reduce_radical(node.d, node.n);
    if (!red) return std::nullopt;
    reduced.push_back(*red);
    // A rational radical such as sqrt(4) asks nothing of the field, but it keeps its slot in
    // reduced, which must stay parallel to nodes.
    if (red->r == 1) continue;
    if (r != 1 && red->r != r) return std::nullopt;
    r = red->r;
    // √2 together with 2^(1/3) gives M = 6, where they become t³ and t².
    index = std::lcm(index, red->m);
    if (index > kMaxRadicalIndex) return std::nullopt;
  }
  if (r == 1) return std::nullopt;
  QPoly m(index + 1, mpq_class(0));
  m[0] = -r;
  m[index] = 1;
  auto field = make_number_field(std::move(m));
  if (!field) return std::nullopt;
  RadicalField out{std::move(*field), r, index, {}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    // (c·r^(1/m))^p = c^p·t^(p·M/m).
    const ReducedRadical& red = reduced[i];
    const int64_t p = nodes[i].second.p;
    if (p < -64 || p > 64) return std::nullopt;
    // For 8^(−1/2) alone, c = 2, r = 2 and M = 2, so v becomes 2^(−1)·t^(−1) = t/4.
    KElem v = out.field.from_int(1);
    const KElem c = out.field.from_int(red.c);
    for (int64_t j = 0; j < (p < 0 ? -p : p); ++j) v = out.field.mul(v, c);
    if (p < 0) v = *out.field.inv(v);
    // A rational radical has m = 1, so this factor would be t^(p·M) = r^p and spoil the value.
    if (red.r != 1) v = out.field.mul(v, power_of_t(out.field, index, p * int64_t(index / red.m)));
    out.table.emplace_back(nodes[i].first, std::move(v));
  }
  return out;
}

ExprId kelem_to_expr(const KElem& a, const RadicalField& k, ExprPool& pool) {
  const ExprId t = k.index == 2 ? pool.func("sqrt", {pool.integer_i64(k.r)})
                                : pool.pow(pool.integer_i64(k.r), pool.rational_i32(1, int32_t(k.index)));
  std::vector<ExprId> terms;
  for (size_t j = 0; j < a.size(); ++j) {
    if (sgn(a[j]) == 0) continue;
    const ExprId c = pool.from_rational(a[j]);
    if (j == 0) {
      terms.push_back(c);
      continue;
    }
    const ExprId power = j == 1 ? t : pool.pow(t, pool.integer_i64(int64_t(j)));
    terms.push_back(a[j] == 1 ? power : pool.mul({c, power}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId kpoly_to_expr(const KPoly& p, ExprId x, const RadicalField& k, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.size(); ++i) {
    if (qpoly_is_zero(p[i])) continue;
    const ExprId c = kelem_to_expr(p[i], k, pool);
    const ExprId power = i == 1 ? x : pool.pow(x, pool.integer_i64(int64_t(i)));
    // The test for 1 compares node ids, so dropping the factor relies on the pool giving equal
    // integers one id.
    terms.push_back(i == 0 ? c : c == pool.integer_i32(1) ? power : pool.mul({c, power}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace quorvane
