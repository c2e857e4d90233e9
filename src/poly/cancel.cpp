#include "poly/cancel.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "poly/depth_guard.hpp"
#include "poly/repeated_factors.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

bool listed(const std::vector<ExprId>& v, ExprId id) { return std::find(v.begin(), v.end(), id) != v.end(); }

void add_generator(std::vector<ExprId>& gens, ExprId id) {
  if (!listed(gens, id)) gens.push_back(id);
}

// Generators in the order a depth-first, left-to-right walk first meets them
// (the order fixes the variable slots). Each node is expanded once, so a shared
// subexpression costs one visit.
void collect(ExprId root, const std::vector<ExprId>& vars, const ExprPool& pool, std::vector<ExprId>& gens) {
  absl::flat_hash_set<ExprId> expanded;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    if (!expanded.insert(e).second) continue;
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (pool.kind(p.exp) == NodeKind::Integer) {
          stack.push_back(p.base);
        } else {
          add_generator(gens, e);
        }
        break;
      }
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: break;
      case NodeKind::Add:
      case NodeKind::Mul: {
        const auto& kids = kind_of(n) == NodeKind::Add ? std::get<node::Add>(n).children
                                                        : std::get<node::Mul>(n).children;
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
        break;
      }
      case NodeKind::Symbol:
        if (!listed(vars, e)) add_generator(gens, e);
        break;
      default: add_generator(gens, e); break;
    }
  }
}

using Result = std::expected<RationalFunction, ConversionErrorKind>;

// Values of the composite nodes the walk meets more than once. A node used by a
// single parent is moved into it instead: copying every converted value into the
// memo cost more than the conversion of the sums themselves.
//
// `terms` counts the terms of the operands of every sum and product formed:
// each reduces its result by a multivariate GCD, one FLINT call no poll
// reaches, and a sum of many fractions forms one per term, on operands that
// grow with it. An expression whose expanded size is small can still ask for
// hundreds of GCDs of ten-thousand-term polynomials (forty seconds); past
// kMaxConversionTerms the conversion is refused as too large.
struct Memo {
  absl::flat_hash_map<ExprId, uint32_t> parents;
  absl::flat_hash_map<ExprId, RationalFunction> values;
  uint64_t terms = 0;

  bool shared(ExprId e) const {
    auto it = parents.find(e);
    return it != parents.end() && it->second > 1;
  }
};

// Some seconds of the GCDs of sums in ten generators; a sum of sixty
// fractions 1/(x + i·y + z)^3 (0.35 s) stays well below it.
constexpr uint64_t kMaxConversionTerms = uint64_t(1) << 20;

uint64_t terms_of(const RationalFunction& r) { return r.numer.length() + r.denom.length(); }

// Charges a sum or product of a and b; false once the conversion is past its cap.
bool charge(Memo& memo, const RationalFunction& a, const RationalFunction& b) {
  memo.terms += terms_of(a) + terms_of(b);
  return memo.terms <= kMaxConversionTerms;
}

const ConversionErrorKind kTooLarge{ConversionErrorKind::ResultTooLarge, {}};

bool descends(const ExprPool& pool, ExprId e) {
  const NodeKind k = pool.kind(e);
  if (k == NodeKind::Pow) return pool.kind(std::get<node::Pow>(pool.node(e)).exp) == NodeKind::Integer;
  return k == NodeKind::Add || k == NodeKind::Mul;
}

// Counts, for every composite node below the root, how many parent slots refer to
// it, walking each node once. Overcounting only keeps a value that is not reused.
void count_parents(ExprId root, const std::vector<ExprId>& gens, const ExprPool& pool, Memo& memo) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    budget_poll();
    const ExprId e = stack.back();
    stack.pop_back();
    if (!descends(pool, e) || listed(gens, e)) continue;
    for_each_child(pool.node(e), Children::Operands, [&](ExprId c) {
      if (!descends(pool, c)) return;
      if (++memo.parents[c] == 1) stack.push_back(c);
    });
  }
}

Result convert_node(ExprId e, const std::vector<ExprId>& gens, const ExprPool& pool, Memo& memo);

Result convert(ExprId e, const std::vector<ExprId>& gens, const ExprPool& pool, Memo& memo) {
  const bool shared = memo.shared(e);
  if (shared) {
    if (auto it = memo.values.find(e); it != memo.values.end()) return it->second;
  }
  budget_poll();
  auto r = convert_node(e, gens, pool, memo);
  if (r && shared) memo.values.emplace(e, *r);
  return r;
}

// Leaves and constants are built in lowest terms directly, without a GCD.
Result convert_node(ExprId e, const std::vector<ExprId>& gens, const ExprPool& pool, Memo& memo) {
  if (auto it = std::find(gens.begin(), gens.end(), e); it != gens.end()) {
    const size_t k = size_t(it - gens.begin());
    ExpVec v(k + 1, 0);
    v[k] = 1;
    return RationalFunction{MultiPoly{gens, TermMap{{std::move(v), mpz_class(1)}}}, MultiPoly::from_constant(gens, 1)};
  }
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Rational: {
      const mpq_class& r = std::get<node::Rational>(n).value.inner;
      if (r.get_den() == 1) break;
      return RationalFunction{MultiPoly::from_integer(gens, r.get_num()), MultiPoly::from_integer(gens, r.get_den())};
    }
    case NodeKind::Add: {
      std::vector<ExprId> rest;
      RationalFunction acc{sum_of_terms(pool, std::get<node::Add>(n).children, gens, rest),
                           MultiPoly::from_constant(gens, 1)};
      for (ExprId c : rest) {
        auto k = convert(c, gens, pool, memo);
        if (!k) return k;
        if (!charge(memo, acc, *k)) return std::unexpected(kTooLarge);
        auto s = RationalFunction::add(std::move(acc), std::move(*k));
        if (!s) return s;
        acc = std::move(*s);
      }
      return acc;
    }
    case NodeKind::Mul: {
      if (auto t = single_term(pool, e, gens)) return RationalFunction{std::move(*t), MultiPoly::from_constant(gens, 1)};
      RationalFunction acc = RationalFunction::from_constant(gens, 1);
      for (const auto& [c, times] : repeated_factors(std::get<node::Mul>(n).children)) {
        auto k = convert(c, gens, pool, memo);
        if (!k) return k;
        if (times > 1) k = RationalFunction::pow(std::move(*k), int64_t(times));
        if (!k) return k;
        if (!charge(memo, acc, *k)) return std::unexpected(kTooLarge);
        auto s = RationalFunction::mul(std::move(acc), std::move(*k));
        if (!s) return s;
        acc = std::move(*s);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprData& en = pool.node(p.exp);
      if (kind_of(en) != NodeKind::Integer || !std::get<node::Integer>(en).value.fits_i64())
        return std::unexpected(ConversionErrorKind{ConversionErrorKind::NonConstantExponent, {}});
      auto b = convert(p.base, gens, pool, memo);
      if (!b) return b;
      return RationalFunction::pow(std::move(*b), std::get<node::Integer>(en).value.to_i64());
    }
    default: break;
  }
  auto m = MultiPoly::from_symbolic(pool, e, gens);
  if (!m) return std::unexpected(m.error());
  return RationalFunction{std::move(*m), MultiPoly::from_constant(gens, 1)};
}

}  // namespace

void collect_generators(ExprId expr, const std::vector<ExprId>& vars, const ExprPool& pool,
                        std::vector<ExprId>& gens) {
  require_walkable(pool, expr);
  collect(expr, vars, pool, gens);
}

std::expected<RationalFunction, ConversionErrorKind> expr_to_rational_function(ExprId expr,
                                                                               const std::vector<ExprId>& gens,
                                                                               const ExprPool& pool) {
  require_walkable(pool, expr);
  if (auto why = expansion_refusal(pool, expr, gens, true)) return std::unexpected(*why);
  Memo memo;
  count_parents(expr, gens, pool, memo);
  return convert(expr, gens, pool, memo);
}

std::expected<std::pair<ExprId, ExprId>, ConversionErrorKind> cancel_parts(ExprPool& pool, ExprId expr,
                                                                           std::vector<ExprId> vars) {
  budget_poll();
  std::vector<ExprId> gens = vars;
  collect_generators(expr, vars, pool, gens);
  auto r = expr_to_rational_function(expr, gens, pool);
  if (!r) return std::unexpected(r.error());
  ExprId n = r->numer.to_expr(pool);
  ExprId d = r->denom.to_expr(pool);
  return std::make_pair(n, d);
}

std::expected<ExprId, ConversionErrorKind> cancel(ExprPool& pool, ExprId expr, std::vector<ExprId> vars) {
  auto nd = cancel_parts(pool, expr, std::move(vars));
  if (!nd) return std::unexpected(nd.error());
  const auto [n, d] = *nd;
  if (n == pool.integer_i64(0)) return n;
  if (d == pool.integer_i64(1)) return n;
  ExprId m1 = pool.integer_i64(-1);
  ExprId inv = pool.pow(d, m1);
  return pool.mul({n, inv});
}

std::expected<ExprId, ConversionErrorKind> together(ExprPool& pool, ExprId expr, std::vector<ExprId> vars) {
  return cancel(pool, expr, std::move(vars));
}

}  // namespace quorvane
