/*
 * Splits an expression f into re and im with f = re + i·im, or gives up when it meets a shape it
 * has no formula for. A memoised recursion splits the operands first and combines their parts by
 * the rules for sums, products, integer powers and exp. An imaginary part equal to the id of 0
 * marks a subterm as real, and such a subterm is kept whole. The formulas for reciprocals and exp
 * hold only for real parts, so real_valued must confirm these first. The raw parts are simplified
 * once, at the end.
 */
#include "simplify/complex_parts.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Bounds the recursion of both run and real_valued, and with it the use of the call stack. Past it
// run gives no split and real_valued answers false.
constexpr uint32_t kMaxDepth = 512;
// Complex factors multiplied out in one product or power: past it the parts
// grow faster than any integrand they serve.
constexpr int64_t kMaxComplexFactors = 16;

using Parts = std::pair<ExprId, ExprId>;

// Parts are compared with zero_ by id, not by value: an imaginary part that would only simplify to
// 0 still counts as complex.
class Splitter {
 public:
  Splitter(ExprPool& pool, const absl::flat_hash_set<ExprId>& real_here)
      : pool_(pool), zero_(pool.integer_i64(0)), one_(pool.integer_i64(1)), real_here_(real_here) {}

  std::optional<Parts> run(ExprId e, uint32_t depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    std::optional<Parts> out = visit(e, depth);
    // Refusals are stored too, as an empty optional, so a shared subterm that cannot be split is
    // not tried again. The entry is made only after visit, which itself adds entries for the
    // operands.
    memo_.emplace(e, out);
    return out;
  }

 private:
  std::optional<Parts> visit(ExprId e, uint32_t depth) {
    // Must come before the tests by kind, whose last case would take a node without operands to be
    // real.
    if (is_imaginary_unit(pool_, e)) return Parts{zero_, one_};
    const ExprData& d = pool_.node(e);
    const NodeKind kind = kind_of(d);
    if (kind == NodeKind::Add || kind == NodeKind::Mul) {
      const auto& kids = kind == NodeKind::Add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      std::vector<Parts> parts;
      bool complex = false;
      for (ExprId k : kids) {
        auto p = run(k, depth + 1);
        if (!p) return std::nullopt;
        complex = complex || p->second != zero_;
        parts.push_back(*p);
      }
      // With no imaginary part among the operands the node itself is returned, and no new nodes
      // are built for it.
      if (!complex) return Parts{e, zero_};
      return kind == NodeKind::Add ? sum(parts) : product(parts);
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      auto base = run(p->base, depth + 1);
      auto exponent = run(p->exp, depth + 1);
      if (!base || !exponent || exponent->second != zero_) return std::nullopt;
      if (base->second == zero_) return Parts{e, zero_};
      const auto* n = std::get_if<node::Integer>(&pool_.node(p->exp));
      // The bound is checked before get_si, so the conversion to long below is exact.
      if (!n || abs(n->value.inner) > kMaxComplexFactors) return std::nullopt;
      const long k = n->value.inner.get_si();
      // For k = 0 power multiplies nothing and returns 1 + i·0.
      if (k >= 0) return power(*base, k);
      // 1/(a + i·b) = (a − i·b)/(a² + b²), where a and b are real.
      if (!real_valued(base->first, depth) || !real_valued(base->second, depth)) return std::nullopt;
      // For k below 0 the conjugate is raised to −k and scaled by (a² + b²)^k. Take (1 + 2i)^(−2):
      // (1 − 2i)² is −3 − 4i and the scale is 5^(−2), which gives −3/25 and −4/25.
      const ExprId minus_b = pool_.mul({pool_.integer_i64(-1), base->second});
      const Parts over = power(Parts{base->first, minus_b}, -k);
      const ExprId a2 = pool_.pow(base->first, pool_.integer_i64(2));
      const ExprId b2 = pool_.pow(base->second, pool_.integer_i64(2));
      const ExprId norm = pool_.add({a2, b2});
      const ExprId scale = pool_.pow(norm, pool_.integer_i64(k));
      const ExprId re = pool_.mul({over.first, scale});
      const ExprId im = pool_.mul({over.second, scale});
      return Parts{re, im};
    }
    // exp(p + i·q) = e^p·(cos q + i·sin q) for real p and q.
    if (const auto* call = std::get_if<node::Func>(&d); call && pool_.head(e) == Head::exp && call->args.size() == 1) {
      auto arg = run(call->args[0], depth + 1);
      if (!arg) return std::nullopt;
      if (arg->second == zero_) return Parts{e, zero_};
      if (!real_valued(arg->first, depth) || !real_valued(arg->second, depth)) return std::nullopt;
      const ExprId scale = pool_.func("exp", {arg->first});
      const ExprId cos_q = pool_.func("cos", {arg->second});
      const ExprId sin_q = pool_.func("sin", {arg->second});
      const ExprId re = pool_.mul({scale, cos_q});
      const ExprId im = pool_.mul({scale, sin_q});
      return Parts{re, im};
    }
    // Any other node is real where its operands are; i inside one is no
    // shape this split reads.
    bool complex = false, failed = false;
    // The callback cannot end the iteration, so the flags make it pass over the remaining operands
    // once the answer is known. A call such as log(i·x) is refused here.
    for_each_child(d, Children::Operands, [&](ExprId k) {
      if (failed || complex) return;
      auto p = run(k, depth + 1);
      failed = !p;
      complex = p && p->second != zero_;
    });
    if (failed || complex) return std::nullopt;
    return Parts{e, zero_};
  }

  Parts sum(const std::vector<Parts>& parts) {
    std::vector<ExprId> re, im;
    for (const Parts& p : parts) {
      re.push_back(p.first);
      im.push_back(p.second);
    }
    const ExprId r = pool_.add(std::move(re));
    const ExprId i = pool_.add(std::move(im));
    return Parts{r, i};
  }

  std::optional<Parts> product(const std::vector<Parts>& parts) {
    Parts acc{one_, zero_};
    int64_t complex_factors = 0;
    for (const Parts& p : parts) {
      // Only factors with an imaginary part count, as a real one adds no cross terms; the 17th
      // complex factor ends the split.
      if (p.second != zero_ && ++complex_factors > kMaxComplexFactors) return std::nullopt;
      acc = times(acc, p);
    }
    return acc;
  }

  // Needs k ≥ 0, since a negative k would skip the loop and yield 1. The callers keep k at
  // kMaxComplexFactors or below.
  Parts power(const Parts& base, long k) {
    Parts acc{one_, zero_};
    for (long j = 0; j < k; ++j) acc = times(acc, base);
    return acc;
  }

  // (a + i·b)(c + i·d) = (ac − bd) + i·(ad + bc).
  Parts times(const Parts& l, const Parts& r) {
    // Keeps zero_ itself as the imaginary part of a real product, so that later tests by id still
    // see it as real.
    if (l.second == zero_ && r.second == zero_) return Parts{pool_.mul({l.first, r.first}), zero_};
    const ExprId ac = pool_.mul({l.first, r.first});
    // The minus sign comes from i² = −1: for (1 + 2i)(3 + 4i) the four products are 3, −8, 4 and
    // 6, which gives −5 + 10i.
    const ExprId bd = pool_.mul({pool_.integer_i64(-1), l.second, r.second});
    const ExprId ad = pool_.mul({l.first, r.second});
    const ExprId bc = pool_.mul({l.second, r.first});
    const ExprId re = pool_.add({ac, bd});
    const ExprId im = pool_.add({ad, bc});
    return Parts{re, im};
  }

  // Real for every real value of its symbols: rational operations, integer
  // powers and the calls real on the whole line, over symbols not declared
  // complex.
  bool real_valued(ExprId e, uint32_t depth) {
    if (depth > kMaxDepth) return false;
    if (auto it = real_.find(e); it != real_.end()) return it->second;
    // These ids are real on the caller's word, whatever their node looks like. In general false
    // means only that realness was not shown, and the callers then refuse the split.
    if (real_here_.contains(e)) return true;
    const ExprData& d = pool_.node(e);
    bool out = false;
    switch (kind_of(d)) {
      case NodeKind::Symbol: out = std::get<node::Symbol>(d).domain != Domain::Complex; break;
      case NodeKind::Integer: case NodeKind::Rational: case NodeKind::Float: out = true; break;
      case NodeKind::Add: case NodeKind::Mul: {
        out = true;
        for_each_child(d, Children::Operands, [&](ExprId k) { out = out && real_valued(k, depth + 1); });
        break;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        // The exponent must be an integer because a real base is not enough otherwise: (−1)^(1/2)
        // is not real.
        out = kind_of(pool_.node(p.exp)) == NodeKind::Integer && real_valued(p.base, depth + 1);
        break;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(d);
        switch (pool_.head(e)) {
          // Only calls that are real for every real argument belong in this list; log does not, as
          // log(−1) is not real.
          case Head::sin: case Head::cos: case Head::exp: case Head::atan: case Head::sinh: case Head::cosh:
          case Head::tanh:
            out = f.args.size() == 1 && real_valued(f.args[0], depth + 1);
            break;
          default: break;
        }
        break;
      }
      default: break;
    }
    real_.emplace(e, out);
    return out;
  }

  ExprPool& pool_;
  const ExprId zero_, one_;
  // Held by reference, so the caller's set must outlive the Splitter.
  const absl::flat_hash_set<ExprId>& real_here_;
  absl::flat_hash_map<ExprId, std::optional<Parts>> memo_;
  absl::flat_hash_map<ExprId, bool> real_;
};

}  // namespace

std::optional<std::pair<ExprId, ExprId>> real_and_imaginary_parts(ExprId f, ExprPool& pool,
                                                                  const absl::flat_hash_set<ExprId>& real_here) {
  // The caches live for this one call, which matters because their answers depend on the real_here
  // passed in.
  Splitter split(pool, real_here);
  auto parts = split.run(f, 0);
  if (!parts) return std::nullopt;
  // The parts still hold products with 1 and 0 and sums with 0 left by the formulas, which
  // simplification is there to clear.
  const ExprId re = simplify(parts->first, pool).value;
  const ExprId im = simplify(parts->second, pool).value;
  return std::pair{re, im};
}

}  // namespace quorvane
