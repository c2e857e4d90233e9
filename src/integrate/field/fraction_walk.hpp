#pragma once
// An expression in x as a quotient of two dense polynomials, for any
// polynomial kit Ops (over Q, over a number field). Numbers, x, entries of
// the caller's table, sums, products and integer powers are read; any other
// shape gives no result. Sizes are checked before anything is multiplied
// out: a power past the dense size limit is a coded refusal, never a
// truncated or wrapped exponent, and so is a zero denominator.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "budget/budget.hpp"
#include "errors/errors.hpp"
#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

// Largest degree of a numerator or denominator the conversion builds: dense
// lists of this length are cheap, while x^(10^12) must not be expanded.
inline constexpr uint64_t kMaxFractionDegree = uint64_t(1) << 16;

// A refusal of the conversion as E-INT-001 with its reason.
errors::CodedError fraction_too_large(const std::string& what);
errors::CodedError fraction_zero_denominator();

template <class Ops>
class FractionWalk {
 public:
  using P = typename Ops::Poly;
  using Frac = std::pair<P, P>;
  using Result = std::expected<std::optional<Frac>, errors::CodedError>;

  FractionWalk(const Ops& ops, ExprId var, const ExprPool& pool) : ops_(ops), var_(var), pool_(pool) {}

  Result run(ExprId e) const {
    if (auto ok = check_depth(pool_, e); !ok)
      return std::unexpected(errors::coded(errors::kDepthLimitErrors, 0,
                                           {std::to_string(ok.error().depth), std::to_string(ok.error().limit)}));
    return walk(e);
  }

 private:
  const Ops& ops_;
  ExprId var_;
  const ExprPool& pool_;
  // Results by node: a shared subexpression is converted once, so a DAG that
  // stands for an exponentially larger tree costs its node count, not its tree.
  mutable std::unordered_map<ExprId, Frac> memo_;

  static Result absent() { return std::optional<Frac>{}; }
  Result frac(P num, P den) const { return std::optional<Frac>{Frac{std::move(num), std::move(den)}}; }

  bool product_fits(const P& a, const P& b) const {
    const int64_t da = ops_.degree(a), db = ops_.degree(b);
    return da < 0 || db < 0 || uint64_t(da) + uint64_t(db) <= kMaxFractionDegree;
  }

  Result walk(ExprId e) const {
    if (e == var_) return frac(ops_.var(), ops_.one());
    if (auto hit = ops_.lookup(e)) return frac(std::move(*hit), ops_.one());
    const ExprData& n = pool_.node(e);
    switch (kind_of(n)) {
      case NodeKind::Integer: return frac(ops_.constant(mpq_class(std::get<node::Integer>(n).value.inner)), ops_.one());
      case NodeKind::Rational: return frac(ops_.constant(std::get<node::Rational>(n).value.inner), ops_.one());
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow: break;
      default: return absent();
    }
    if (auto it = memo_.find(e); it != memo_.end()) return std::optional<Frac>{it->second};
    Result r = kind_of(n) == NodeKind::Add   ? sum(std::get<node::Add>(n).children)
               : kind_of(n) == NodeKind::Mul ? product(std::get<node::Mul>(n).children)
                                             : power(std::get<node::Pow>(n));
    if (r && *r) memo_.emplace(e, **r);
    return r;
  }

  Result sum(const std::vector<ExprId>& children) const {
    Frac acc{P{}, ops_.one()};
    for (ExprId c : children) {
      auto k = walk(c);
      if (!k || !*k) return k;
      const auto& [kn, kd] = **k;
      if (!product_fits(acc.first, kd) || !product_fits(kn, acc.second) || !product_fits(acc.second, kd))
        return std::unexpected(fraction_too_large("a sum whose common denominator is beyond the degree limit"));
      acc.first = ops_.add(ops_.mul(acc.first, kd), ops_.mul(kn, acc.second));
      acc.second = ops_.mul(acc.second, kd);
    }
    return std::optional<Frac>{std::move(acc)};
  }

  Result product(const std::vector<ExprId>& children) const {
    Frac acc{ops_.one(), ops_.one()};
    // Equal factors sit side by side in a canonical product: a run of k is
    // one power, not k dense multiplications.
    for (size_t i = 0; i < children.size();) {
      size_t j = i + 1;
      while (j < children.size() && children[j] == children[i]) ++j;
      const uint64_t run = j - i;
      auto k = walk(children[i]);
      i = j;
      if (!k || !*k) return k;
      auto& [kn, kd] = **k;
      if (run > 1) {
        if (!power_fits(kn, run) || !power_fits(kd, run))
          return std::unexpected(fraction_too_large("a product beyond the degree limit"));
        kn = ops_.pow(kn, run);
        kd = ops_.pow(kd, run);
      }
      if (!product_fits(acc.first, kn) || !product_fits(acc.second, kd))
        return std::unexpected(fraction_too_large("a product beyond the degree limit"));
      acc.first = ops_.mul(acc.first, kn);
      acc.second = ops_.mul(acc.second, kd);
    }
    return std::optional<Frac>{std::move(acc)};
  }

  // Whether p^e stays inside the dense size limit and the coefficient-size
  // bounds that keep GMP from failing an allocation.
  bool power_fits(const P& p, uint64_t e) const {
    const int64_t d = ops_.degree(p);
    if (d > 0 && e > 0 && uint64_t(d) > kMaxFractionDegree / e) return false;
    return power_size_ok(ops_.max_bits(p), ops_.term_count(p), e, double(std::max<int64_t>(d, 0)) * double(e) + 1);
  }

  Result power(const node::Pow& p) const {
    const ExprData& en = pool_.node(p.exp);
    if (kind_of(en) != NodeKind::Integer) return absent();
    const mpz_class& k = std::get<node::Integer>(en).value.inner;
    auto b = walk(p.base);
    if (!b || !*b) return b;
    auto& [bn, bd] = **b;
    mpz_class mag = abs(k);
    if (!mpz_fits_ulong_p(mag.get_mpz_t()))
      return std::unexpected(fraction_too_large("an exponent beyond 64 bits"));
    const uint64_t e = mag.get_ui();
    if (!power_fits(bn, e) || !power_fits(bd, e))
      return std::unexpected(fraction_too_large("a power with exponent " + k.get_str() + " beyond the degree limit"));
    if (sgn(k) >= 0) return frac(ops_.pow(bn, e), ops_.pow(bd, e));
    if (ops_.degree(bn) < 0) return std::unexpected(fraction_zero_denominator());
    return frac(ops_.pow(bd, e), ops_.pow(bn, e));
  }
};

}  // namespace quorvane
