/*
 * Finds the integer radicals of an expression, builds the number field that holds them, and writes
 * field elements back as expressions. find_radicals walks the expression and reduces each radical;
 * classify merges them by radicand into one of three shapes, which constant_number_field turns
 * into a modulus with generator images. radical_field then adds the value of every radical node
 * found. The kelem, kpoly and kfrac writers go the other way and need the same shape that the
 * field was built from.
 */
#include "integrate/risch/radical/field.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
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
  // No prime up to √d is left in d here, so a remainder above 1 is itself prime. For 12 the loop
  // takes 2², and 3 is left over.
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
    // From 2 upwards the root is a positive real, so sqrt(d), cbrt(d) and the matching powers
    // denote the same number and can share a generator.
    if (v < 2) return std::nullopt;
    return v;
  };
  if (const auto* c = std::get_if<node::Func>(&node); c && c->args.size() == 1 && (head_from_name(c->name) == Head::sqrt || head_from_name(c->name) == Head::cbrt)) {
    auto d = integer_arg(c->args[0]);
    if (!d) return std::nullopt;
    return RadicalNode{*d, 1, head_from_name(c->name) == Head::sqrt ? 2u : 3u};
  }
  if (const auto* w = std::get_if<node::Pow>(&node)) {
    const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
    auto d = integer_arg(w->base);
    if (!q || !d || !q->value.inner.get_num().fits_slong_p() || !q->value.inner.get_den().fits_ulong_p()) return std::nullopt;
    const unsigned long n = q->value.inner.get_den().get_ui();
    if (n > kMaxRadicalIndex) return std::nullopt;
    return RadicalNode{*d, q->value.inner.get_num().get_si(), uint32_t(n)};
  }
  return std::nullopt;
}

// a^e for a signed e; none when a is not invertible.
std::optional<KElem> power(const NumberField& k, const KElem& a, int64_t e) {
  // Multiplies |e| times and inverts at the end. The loop stays short because callers pass
  // exponents bounded by |p| ≤ 64 times an index of at most 12.
  KElem acc = k.from_int(1);
  for (int64_t i = 0; i < (e < 0 ? -e : e); ++i) acc = k.mul(acc, a);
  if (e >= 0) return acc;
  return k.inv(acc);
}

// The radical nodes of e with their lowest-index forms, in walk order.
struct FoundRadical {
  ExprId node;
  RadicalNode raw;
  ReducedRadical reduced;
};
std::optional<std::vector<FoundRadical>> find_radicals(ExprId f, const ExprPool& pool) {
  std::vector<FoundRadical> out;
  absl::flat_hash_set<ExprId> seen{f};
  std::vector<ExprId> stack{f};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(e);
    if (auto r = as_radical(d, pool)) {
      auto red = reduce_radical(r->d, r->n);
      // A radical that cannot be reduced, or whose |p| is above 64, rejects the whole expression
      // rather than being left out of the field.
      if (!red || r->p < -64 || r->p > 64) return std::nullopt;
      out.push_back({e, *r, *red});
      continue;
    }
    // Children pushed in reverse, so radicals are met left to right.
    const size_t mark = stack.size();
    for_each_child(d, Children::Operands, [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
    std::reverse(stack.begin() + ptrdiff_t(mark), stack.end());
  }
  return out;
}

// The node that writes r^(1/index): one of the expression's own, else new.
ExprId generator_node(int64_t r, uint32_t index, const std::vector<FoundRadical>& found, ExprPool& pool) {
  // The match is on the radical as written, with numerator 1. An expression holding only √8 has
  // generator √2 but no such node, so a new sqrt(2) is made.
  for (const FoundRadical& f : found)
    if (f.raw.d == r && f.raw.p == 1 && f.raw.n == index) return f.node;
  if (index == 2) return pool.func("sqrt", {pool.integer_i64(r)});
  return pool.pow(pool.integer_i64(r), pool.rational_i32(1, int32_t(index)));
}

// Each radicand r with the lcm of its reduced indices, in order of first
// appearance; none past the index cap.
std::optional<std::vector<std::pair<int64_t, uint32_t>>> radicands(const std::vector<FoundRadical>& found) {
  std::vector<std::pair<int64_t, uint32_t>> out;
  for (const FoundRadical& f : found) {
    // A rational radical such as 4^(1/2) = 2 needs no generator.
    if (f.reduced.r == 1) continue;
    auto at = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == f.reduced.r; });
    if (at == out.end()) at = out.insert(out.end(), {f.reduced.r, 1u});
    // √2 and 2^(1/3) share r = 2 and end with index 6, since both are powers of 2^(1/6). Radicands
    // are matched by value, so 2^(1/3) and 4^(1/3) count as two.
    at->second = std::lcm(at->second, f.reduced.m);
    if (at->second > kMaxRadicalIndex) return std::nullopt;
  }
  return out;
}

std::optional<RadicalConstants> classify(const std::vector<FoundRadical>& found, ExprPool& pool) {
  auto rs = radicands(found);
  if (!rs || rs->empty() || rs->size() > 2) return std::nullopt;
  if (rs->size() == 1) {
    const auto [r, index] = (*rs)[0];
    if (index == 2) return Sqrt{generator_node(r, 2, found, pool), r};
    return Root{index, generator_node(r, index, found, pool), r};
  }
  auto [a, ia] = (*rs)[0];
  auto [b, ib] = (*rs)[1];
  if (ia != 2 || ib != 2) return std::nullopt;
  // The order a < b fixes which image belongs to which root; sqrt_image and constant_number_field
  // both rely on it.
  if (a > b) std::swap(a, b);
  // Reduced radicands are squarefree and distinct, so a·b is no square; the
  // check keeps a reducible quartic out should that ever change.
  if (a > kMaxRadicand / b || is_perfect_square_i64(a * b)) return std::nullopt;
  return TwoSqrts{generator_node(a, 2, found, pool), generator_node(b, 2, found, pool), a, b};
}

// The element of √r in the field of a shape.
KElem sqrt_image(const ConstantField& k, const RadicalConstants& c, int64_t r) {
  // constant_number_field lists the image of √a first. The other shapes have one image, that of
  // the generator, which for a Root is r^(1/M) and not a square root.
  if (const auto* two = std::get_if<TwoSqrts>(&c)) return k.images[r == two->a ? 0 : 1].second;
  return k.images[0].second;
}

ExprId terms_to_expr(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId scaled(const mpq_class& c, ExprId node, ExprPool& pool) {
  return c == 1 ? node : pool.mul({pool.from_rational(c), node});
}

}  // namespace

// Whole n-th powers go into c, then the gcd of n and the leftover exponents lowers the index. For
// 144^(1/4), 144 = 2⁴·3²: 2⁴ gives c = 2, 3² is left over, g = gcd(4, 2) = 2, and so r = 3 and m =
// 2, that is 2·√3.
std::optional<ReducedRadical> reduce_radical(int64_t d, uint32_t n) {
  if (d < 2 || d > kMaxRadicand || n < 1) return std::nullopt;
  int64_t c = 1;
  std::vector<std::pair<int64_t, uint32_t>> rest;
  uint32_t g = n;
  for (const auto& [p, e] : factor_small(d)) {
    for (uint32_t i = 0; i < e / n; ++i) c *= p;
    if (e % n) rest.emplace_back(p, e % n);
    // A prime taken out completely contributes gcd(g, 0) = g and does not hold back the reduction.
    g = std::gcd(g, e % n);
  }
  if (rest.empty()) return ReducedRadical{c, 1, 1};
  int64_t r = 1;
  for (const auto& [p, e] : rest)
    for (uint32_t i = 0; i < e / g; ++i) r *= p;
  return ReducedRadical{c, r, n / g};
}

bool is_perfect_square_i64(int64_t n) {
  if (n < 0) return false;
  // The floating-point root may be off by one for large n, so its neighbours are tested too. The
  // cap on c is the largest value whose square fits in int64_t.
  const auto r = int64_t(std::sqrt(double(n)));
  for (int64_t c = r - 1; c <= r + 1; ++c)
    if (c >= 0 && c <= 3037000499 && c * c == n) return true;
  return false;
}

std::optional<RadicalConstants> classify_radical_constants(ExprId e, ExprPool& pool) {
  auto found = find_radicals(e, pool);
  if (!found) return std::nullopt;
  return classify(*found, pool);
}

// r must be a shape as classify builds it: the number fields are dereferenced unchecked, and two
// square roots need a ≠ b for the divisions below.
ConstantField constant_number_field(const RadicalConstants& r) {
  if (const auto* s = std::get_if<Sqrt>(&r)) {
    return {*make_number_field({mpq_class(-s->d), 0, 1}), {{s->node, {0, 1}}}};
  }
  if (const auto* root = std::get_if<Root>(&r)) {
    QPoly m(root->n + 1, mpq_class(0));
    m[0] = -root->d;
    m[root->n] = 1;
    KElem t(root->n, mpq_class(0));
    t[1] = 1;
    return {*make_number_field(std::move(m)), {{root->node, std::move(t)}}};
  }
  const auto& two = std::get<TwoSqrts>(r);
  const mpz_class a = two.a, b = two.b;
  // θ = √a + √b and θ³ = (a + 3b)·√a + (3a + b)·√b.
  const mpq_class diff = mpq_class(a - b) * (a - b);
  QPoly m{diff, 0, mpq_class(-2 * (a + b)), 0, 1};
  const mpq_class h(1, 1);
  const mpq_class den_a = mpq_class(2 * (b - a)), den_b = mpq_class(2 * (a - b));
  // Eliminating √b from θ and θ³ gives θ³ − (3a + b)·θ = 2(b − a)·√a, and √b follows with a and b
  // exchanged. For a = 2, b = 3: √2 = (θ³ − 9θ)/2 and √3 = (11θ − θ³)/2.
  KElem img_a{0, mpq_class(-(3 * a + b)) / den_a, 0, h / den_a};
  KElem img_b{0, mpq_class(-(a + 3 * b)) / den_b, 0, h / den_b};
  return {*make_number_field(std::move(m)), {{two.node_a, std::move(img_a)}, {two.node_b, std::move(img_b)}}};
}

std::optional<RadicalField> radical_field(ExprId e, ExprPool& pool) {
  auto found = find_radicals(e, pool);
  if (!found) return std::nullopt;
  auto shape = classify(*found, pool);
  if (!shape) return std::nullopt;
  RadicalField out{*shape, constant_number_field(*shape)};
  const NumberField& k = out.k.field;
  auto index_of = [&](int64_t r) -> uint32_t {
    if (const auto* root = std::get_if<Root>(&out.constants)) return root->n;
    return 2;
  };
  // The copy starts with the generators, so one that is not in e itself still has an image; one
  // that is gets a second entry of equal value. The loop reads out.k.images while this table
  // grows.
  KTable images = out.k.images;
  for (const FoundRadical& f : *found) {
    // (c·r^(1/m))^p = c^p·g^(p·M/m), g = r^(1/M) the generator.
    const ReducedRadical& red = f.reduced;
    auto v = power(k, k.from_int(red.c), f.raw.p);
    if (!v) return std::nullopt;
    if (red.r != 1) {
      const uint32_t index = index_of(red.r);
      // M is a multiple of every m, so the division is exact. With √2 and 2^(1/3) the generator is
      // g = 2^(1/6): √2 becomes g^(6/2) = g³, and 2^(2/3) becomes g^(2·6/3) = g⁴. A negative p
      // yields the inverse.
      auto g = power(k, sqrt_image(out.k, out.constants, red.r), f.raw.p * int64_t(index / red.m));
      if (!g) return std::nullopt;
      v = k.mul(*v, *g);
    }
    images.emplace_back(f.node, std::move(*v));
  }
  out.k.images = std::move(images);
  return out;
}

ExprId kelem_to_expr(const KElem& a, const RadicalConstants& r, ExprPool& pool) {
  auto coeff = [&](size_t i) { return i < a.size() ? a[i] : mpq_class(0); };
  std::vector<ExprId> terms;
  if (const auto* two = std::get_if<TwoSqrts>(&r)) {
    const mpq_class c0 = coeff(0), c1 = coeff(1), c2 = coeff(2), c3 = coeff(3);
    // Expands θ² = a + b + 2·√a·√b and θ³ = (a + 3b)·√a + (3a + b)·√b. For a = 2, b = 3 the
    // element −9/2·θ + 1/2·θ³ gets −9/2 + 11/2 = 1 on √2 and −9/2 + 9/2 = 0 on √3, which is √2
    // again.
    const mpq_class constant = c0 + mpq_class(two->a + two->b) * c2;
    const mpq_class on_a = c1 + (mpq_class(two->a) + 3 * mpq_class(two->b)) * c3;
    const mpq_class on_b = c1 + (3 * mpq_class(two->a) + mpq_class(two->b)) * c3;
    const mpq_class on_ab = 2 * c2;
    if (sgn(constant) != 0) terms.push_back(pool.from_rational(constant));
    if (sgn(on_a) != 0) terms.push_back(scaled(on_a, two->node_a, pool));
    if (sgn(on_b) != 0) terms.push_back(scaled(on_b, two->node_b, pool));
    if (sgn(on_ab) != 0) terms.push_back(scaled(on_ab, pool.mul({two->node_a, two->node_b}), pool));
    return terms_to_expr(std::move(terms), pool);
  }
  const ExprId t = std::holds_alternative<Sqrt>(r) ? std::get<Sqrt>(r).node : std::get<Root>(r).node;
  for (size_t j = 0; j < a.size(); ++j) {
    if (sgn(a[j]) == 0) continue;
    if (j == 0) {
      terms.push_back(pool.from_rational(a[j]));
      continue;
    }
    terms.push_back(scaled(a[j], j == 1 ? t : pool.pow(t, pool.integer_i64(int64_t(j))), pool));
  }
  return terms_to_expr(std::move(terms), pool);
}

ExprId kpoly_to_expr(const KPoly& p, ExprId x, const RadicalConstants& r, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.size(); ++i) {
    if (qpoly_is_zero(p[i])) continue;
    const ExprId c = kelem_to_expr(p[i], r, pool);
    const ExprId power = i == 1 ? x : pool.pow(x, pool.integer_i64(int64_t(i)));
    // The factor is dropped when c is the pool's node for the integer 1, so x² is not written as
    // 1·x².
    terms.push_back(i == 0 ? c : c == pool.integer_i32(1) ? power : pool.mul({c, power}));
  }
  return terms_to_expr(std::move(terms), pool);
}

ExprId kfrac_to_expr(const KPoly& num, const KPoly& den, ExprId x, const RadicalConstants& r, ExprPool& pool) {
  const ExprId n = kpoly_to_expr(num, x, r, pool);
  if (den.empty()) return n;
  // An empty den is read as no denominator, and a constant 1 is recognised after trimming zeros,
  // so [1, 0] counts too. Other constants stay as a factor den^(−1).
  if (kpoly_degree(den) < 1) {
    KElem c = den[0];
    while (!c.empty() && sgn(c.back()) == 0) c.pop_back();
    if (c.size() == 1 && c[0] == 1) return n;
  }
  return pool.mul({n, pool.pow(kpoly_to_expr(den, x, r, pool), pool.integer_i32(-1))});
}

}  // namespace quorvane
