/*
 * Reads expression graphs in one variable into rational polynomials or numerator and denominator
 * pairs, and builds expressions back from coefficient lists. The single-polynomial reader adds
 * terms to one accumulator as it walks. The pair reader returns a fraction for each node instead
 * and remembers it by node id, so it can handle products and negative powers that the first reader
 * refuses. Both are entered through functions that call require_walkable before the recursion, and
 * the pair route also asks for a size refusal before it expands anything.
 */
#include "poly/qpoly_convert.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "kernel/structural.hpp"
#include "poly/const_expr_to_rational.hpp"
#include "poly/depth_guard.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

// Largest exponent read for a power of var; add_at still applies the dense length cap to it.
constexpr int64_t kMaxExponent = int64_t(UINT32_MAX);

bool add_at(QPoly& acc, uint64_t n, const mpq_class& r) {
  if (n >= kMaxDenseLength) return false;  // no dense list of that length is built
  // Terms arrive in any order, so the list grows on demand and gaps become zero: x^3 added to []
  // gives [0, 0, 0, 1].
  if (acc.size() <= n) acc.resize(n + 1);
  acc[n] += r;
  return true;
}

bool free_of(ExprId e, ExprId var, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> memo;
  return is_free_of_rec(e, var, pool, memo);
}

// Adds the value of e to acc and stops at the first part it cannot read. Terms added before a
// failure stay in acc, so its contents are of no use after false.
bool into(ExprId e, ExprId var, const ExprPool& pool, QPoly& acc) {
  if (e == var) return add_at(acc, 1, 1);
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: {
      const BigInt& v = std::get<node::Integer>(n).value;
      // An integer outside the int64_t range makes the whole read fail.
      return v.fits_i64() && add_at(acc, 0, mpq_class(v.inner));
    }
    case NodeKind::Rational: return add_at(acc, 0, std::get<node::Rational>(n).value.inner);
    case NodeKind::Add:
      for (ExprId c : std::get<node::Add>(n).children)
        if (!into(c, var, pool, acc)) return false;
      return true;
    case NodeKind::Mul: {
      // Constant factors collect in c, and at most one factor may contain var. For 3 * x^2 * 1/2,
      // c is 3/2, P is [0, 0, 1] and acc[2] gains 3/2.
      mpq_class c = 1;
      std::vector<ExprId> dependent;
      for (ExprId k : std::get<node::Mul>(n).children) {
        if (free_of(k, var, pool)) {
          auto v = const_expr_to_rational(pool, k);
          if (!v) return false;
          c *= *v;
        } else {
          dependent.push_back(k);
        }
      }
      if (dependent.empty()) return add_at(acc, 0, c);
      if (dependent.size() > 1) return false;
      // The factor is read into its own list because it must be scaled by c, while acc may already
      // hold other terms.
      QPoly P;
      if (!into(dependent.front(), var, pool, P)) return false;
      if (acc.size() < P.size()) acc.resize(P.size());
      for (size_t j = 0; j < P.size(); ++j) acc[j] += c * P[j];
      return true;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      if (p.base == var) {
        auto k = expr_as_i64(p.exp, pool, 8);
        // A negative, oversized or non-integer exponent leaves the switch and fails the check
        // below, since the node contains var.
        if (k && *k >= 0 && *k <= kMaxExponent) return add_at(acc, uint64_t(*k), 1);
      }
      break;
    }
    default: break;
  }
  // Powers of other bases and node kinds without a case arrive here; they count only as constants,
  // added at x^0.
  if (!free_of(e, var, pool)) return false;
  auto v = const_expr_to_rational(pool, e);
  return v && add_at(acc, 0, *v);
}

using Pair = std::pair<QPoly, QPoly>;

// Numerator and denominator of each shared node, formed once; a run of equal
// factors is one power. A product of sixty nested squarings is 61 nodes.
class PairReader {
 public:
  PairReader(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

  std::optional<Pair> of(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    auto r = compute(e);
    // Failures need no entry: every caller in compute gives up on one, so the whole read ends.
    if (r) memo_.emplace(e, *r);
    return r;
  }

 private:
  // A negative k swaps the two parts, so (x, 1) to the power -2 gives (1, x^2). |k| must fit in
  // uint32_t or the cast would lose bits; both callers check this.
  static std::optional<Pair> power(const Pair& b, int64_t k) {
    const uint32_t m = uint32_t(k < 0 ? -k : k);
    if (!qpoly_power_fits(b.first, m) || !qpoly_power_fits(b.second, m)) return std::nullopt;
    if (k >= 0) return Pair{qpoly_pow(b.first, m), qpoly_pow(b.second, m)};
    // Zero to a negative power would put zero in the denominator.
    if (qpoly_trimmed(b.first).empty()) return std::nullopt;
    return Pair{qpoly_pow(b.second, m), qpoly_pow(b.first, m)};
  }

  std::optional<Pair> compute(ExprId e) {
    const QPoly one{mpq_class(1)};
    if (e == var_) return Pair{{0, 1}, one};
    const ExprData& n = pool_.node(e);
    switch (kind_of(n)) {
      case NodeKind::Integer: {
        const BigInt& v = std::get<node::Integer>(n).value;
        if (!v.fits_i64()) return std::nullopt;
        return Pair{{mpq_class(v.inner)}, one};
      }
      case NodeKind::Rational: return Pair{{std::get<node::Rational>(n).value.inner}, one};
      case NodeKind::Add: {
        Pair acc{{}, one};
        for (ExprId c : std::get<node::Add>(n).children) {
          auto k = of(c);
          if (!k) return std::nullopt;
          // Fractions are cross-multiplied without reducing: 1/x + 2/x gives 3x / x^2. All three
          // products are checked first because qpoly_mul calls fatal on an oversized one.
          if (!qpoly_product_fits(acc.first, k->second) || !qpoly_product_fits(k->first, acc.second) ||
              !qpoly_product_fits(acc.second, k->second))
            return std::nullopt;
          acc.first = qpoly_add(qpoly_mul(acc.first, k->second), qpoly_mul(k->first, acc.second));
          acc.second = qpoly_mul(acc.second, k->second);
        }
        return acc;
      }
      case NodeKind::Mul: {
        Pair acc{one, one};
        const auto& children = std::get<node::Mul>(n).children;
        for (size_t i = 0; i < children.size();) {
          // Only neighbouring equal factors form a run: children [x, x, x, 2] give j - i = 3 and
          // one call to power, then the factor 2. Equal factors that lie apart are multiplied in
          // separately.
          size_t j = i + 1;
          while (j < children.size() && children[j] == children[i]) ++j;
          auto k = of(children[i]);
          if (k && j - i > 1) k = j - i <= UINT32_MAX ? power(*k, int64_t(j - i)) : std::nullopt;
          i = j;
          if (!k) return std::nullopt;
          if (!qpoly_product_fits(acc.first, k->first) || !qpoly_product_fits(acc.second, k->second))
            return std::nullopt;
          acc.first = qpoly_mul(acc.first, k->first);
          acc.second = qpoly_mul(acc.second, k->second);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        auto k = expr_as_i64(p.exp, pool_, 8);
        // Keeps |k| at or below 2^32 - 1, as power requires.
        if (!k || *k >= (int64_t(1) << 32) || *k <= -(int64_t(1) << 32)) return std::nullopt;
        auto b = of(p.base);
        if (!b) return std::nullopt;
        return power(*b, *k);
      }
      default: return std::nullopt;
    }
  }

  ExprId var_;
  // Held by reference, so the pool must outlive the reader.
  const ExprPool& pool_;
  // Keyed by node id alone, so the entries are valid only for this reader's var_.
  absl::flat_hash_map<ExprId, Pair> memo_;
};

ExprId number_node(const mpq_class& c, ExprPool& pool) { return pool.from_rational(c); }

}  // namespace

bool expr_to_qpoly_into(ExprId expr, ExprId var, const ExprPool& pool, QPoly& acc) {
  require_walkable(pool, expr);
  return into(expr, var, pool, acc);
}

std::optional<QPoly> expr_to_qpoly(ExprId expr, ExprId var, const ExprPool& pool) {
  QPoly acc;
  if (!expr_to_qpoly_into(expr, var, pool, acc)) return std::nullopt;
  // Cancelling terms can leave trailing zeros: x^2 + 1 - x^2 accumulates as [1, 0, 0].
  return qpoly_trimmed(std::move(acc));
}

std::optional<ConversionErrorKind> dense_read_refusal(ExprId expr, ExprId var, const ExprPool& pool) {
  if (auto why = expansion_refusal(pool, expr, {var}, true, kMaxDenseReadBits)) return why;
  // var is the only variable passed, so degrees[0] is its degree bound.
  if (as_one_polynomial(expansion_bound(pool, expr, {var}, true)).degrees[0] > kMaxDenseReadDegree)
    return ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}};
  return std::nullopt;
}

std::optional<std::pair<QPoly, QPoly>> expr_to_qpoly_pair(ExprId expr, ExprId var, const ExprPool& pool) {
  require_walkable(pool, expr);
  // The reason is dropped here; a caller that needs it asks dense_read_refusal itself.
  if (dense_read_refusal(expr, var, pool)) return std::nullopt;
  return PairReader(var, pool).of(expr);
}

ExprId qpoly_to_expr(const QPoly& p, ExprId var, ExprPool& pool) {
  QPoly t = qpoly_trimmed(p);
  if (t.empty()) return pool.integer_i64(0);
  std::vector<ExprId> terms;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == 0) continue;
    ExprId c = number_node(t[i], pool);
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    ExprId pw = var;
    if (i >= 2) {
      ExprId e = pool.integer_i64(int64_t(i));
      pw = pool.pow(var, e);
    }
    // A coefficient of 1 is left out and x^1 is var itself, so [0, 1, 0, 3] becomes var + 3 *
    // var^3.
    terms.push_back(t[i] == 1 ? pw : pool.mul({c, pw}));
  }
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

bool push_nonconstant_qpoly(ExprId var, const ExprPool& pool, ExprId expr, std::vector<QPoly>& out) {
  auto p = expr_to_qpoly(expr, var, pool);
  // Degree -1 is the zero polynomial and 0 a nonzero constant; neither is appended.
  if (!p || qpoly_degree(*p) < 1) return false;
  out.push_back(qpoly_trimmed(std::move(*p)));
  return true;
}

}  // namespace quorvane
