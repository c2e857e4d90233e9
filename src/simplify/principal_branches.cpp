/*
 * Walks an expression from the leaves up and replaces each root, rational power or logarithm of a
 * negative argument by a real node of the negated argument combined with the unit. The walk hands
 * every rebuilt node to the branch step, which asks the caller's sign function and picks one of
 * the three writers for negative arguments; powers get their constant factor from an exact table
 * of cosines. Results are memoized per node, and one undecided sign makes the whole walk fail.
 */
#include "simplify/principal_branches.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kMaxDepth = 512;

// cos(kπ/12) = (num/den)·√radicand for the k whose cosine is a single surd
// (multiples of π/6 and π/4); none for the others.
struct Surd {
  // A radicand of 1 marks a plain rational, and a num of 0 the value zero.
  int32_t num, den, radicand;
};
std::optional<Surd> cos_twelfths(long k) {
  // Indexed by k from 0 to 12, the half period; entry 3 is √2/2, the cosine of π/4.
  static const std::optional<Surd> kQuarter[13] = {
      Surd{1, 1, 1},  std::nullopt,    Surd{1, 2, 3},  Surd{1, 2, 2},   Surd{1, 2, 1},
      std::nullopt,   Surd{0, 1, 1},   std::nullopt,   Surd{-1, 2, 1},  Surd{-1, 2, 2},
      Surd{-1, 2, 3}, std::nullopt,    Surd{-1, 1, 1}};
  // The remainder of a negative k is negative in C++, hence the added 24: k = −4 becomes 20, which
  // folds to entry 4, 1/2.
  k = ((k % 24) + 24) % 24;  // 2π-periodic
  return kQuarter[k > 12 ? 24 - k : k];  // and even
}

ExprId surd_value(const Surd& v, ExprPool& pool) {
  const ExprId a = pool.rational_i32(v.num, v.den);
  if (v.radicand == 1 || v.num == 0) return a;
  const ExprId r = pool.func("sqrt", {pool.integer_i32(v.radicand)});
  return pool.mul({a, r});
}

class BranchWriter {
 public:
  BranchWriter(ExprId x, ExprId unit, const BranchSign& sign, ExprPool& pool)
      : x_(x), unit_(unit), sign_(sign), pool_(pool) {}

  // None once a sign is undecided or the depth guard is passed.
  std::optional<ExprId> run(ExprId e, uint32_t depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    // Parts without x come back untouched, even when they hold a root of a negative constant.
    if (free_of_x(e)) return e;
    budget_poll();
    const ChildList kids = children(pool_, e, Children::All);
    ChildList mapped;
    // Children go first, so a sign is asked about an argument whose own branch nodes are already
    // written out.
    for (ExprId k : kids) {
      const std::optional<ExprId> r = run(k, depth + 1);
      // The failure is stored as well, so a shared node that failed is not walked again.
      if (!r) return remember(e, std::nullopt);
      mapped.push_back(*r);
    }
    // An unchanged node keeps its id instead of being rebuilt.
    const ExprId out = std::ranges::equal(kids, mapped) ? e : with_children(pool_, e, mapped);
    return remember(e, principal(out));
  }

  PrincipalForm finish(ExprId value) { return PrincipalForm{value, std::move(real_here_), kept_off_line_}; }

 private:
  std::optional<ExprId> principal(ExprId e) {
    const std::optional<ExprId> u = branch_argument(e, pool_);
    if (!u || free_of_x(*u)) return e;
    // An argument holding the unit may not be real, so no sign is asked of it; the node stays and
    // the flag tells the caller.
    if (!is_free_of(*u, unit_, pool_)) {
      kept_off_line_ = true;
      return e;
    }
    const std::optional<int> s = sign_(*u);
    if (!s || *s == 0) return std::nullopt;
    if (*s > 0) {
      real_here_.insert(e);
      return e;
    }
    // Simplified first, so that the root and the value written below share one form of −u.
    const ExprId minus_u = simplify(pool_.mul({pool_.integer_i32(-1), *u}), pool_).value;
    ExprId root, out;
    if (const auto* p = std::get_if<node::Pow>(&pool_.node(e))) {
      root = pool_.pow(minus_u, p->exp);
      out = power_beside_negative(minus_u, std::get<node::Rational>(pool_.node(p->exp)).value.inner, 1, unit_, pool_);
    } else if (pool_.head(e) == Head::sqrt) {
      root = pool_.func("sqrt", {minus_u});
      out = sqrt_beside_negative(minus_u, 1, unit_, pool_);
    } else {
      // Both log and ln arrive here and are written as log.
      root = pool_.func("log", {minus_u});
      out = log_beside_negative(minus_u, 1, unit_, pool_);
    }
    real_here_.insert(root);
    return out;
  }

  bool free_of_x(ExprId e) { return is_free_of_rec(e, x_, pool_, free_); }

  std::optional<ExprId> remember(ExprId e, std::optional<ExprId> out) {
    memo_.emplace(e, out);
    return out;
  }

  ExprId x_, unit_;
  const BranchSign& sign_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<ExprId>> memo_;
  absl::flat_hash_map<ExprId, bool> free_;
  absl::flat_hash_set<ExprId> real_here_;
  bool kept_off_line_ = false;
};

}  // namespace

std::optional<ExprId> branch_argument(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  // An integer exponent is another node kind and does not match, as integer powers have no cut.
  if (const auto* p = std::get_if<node::Pow>(&d); p && std::holds_alternative<node::Rational>(pool.node(p->exp)))
    return p->base;
  if (const auto* fn = std::get_if<node::Func>(&d); fn && fn->args.size() == 1) {
    const Head h = pool.head(e);
    if (h == Head::sqrt || h == Head::log || h == Head::ln) return fn->args[0];
  }
  return std::nullopt;
}

ExprId half_turn(const mpq_class& r, ExprId unit, ExprPool& pool) {
  // Passes denominators 1, 2, 3, 4, 6 and 12; the size test comes first so that get_si cannot
  // truncate.
  if (r.get_den() <= 12 && 12 % r.get_den().get_si() == 0) {
    // r = k/12 with k read modulo 24, the period.
    const mpz_class k = r.get_num() * (12 / r.get_den().get_si()) % 24;
    // The sine is the cosine a quarter turn back, six twelfths: r = 1/3 gives k = 4, cosine 1/2
    // and, from k = −2, sine √3/2.
    const std::optional<Surd> c = cos_twelfths(k.get_si()), s = cos_twelfths(k.get_si() - 6);
    if (c && s) {
      const ExprId cos_part = surd_value(*c, pool);
      const ExprId sin_value = surd_value(*s, pool);
      const ExprId sin_part = pool.mul({unit, sin_value});
      return simplify(pool.add({cos_part, sin_part}), pool).value;
    }
  }
  // Cosines and sines without a single-surd form are kept as the real
  // constants they are.
  const ExprId angle = pool.mul({pi_symbol(pool), pool.from_rational(r)});
  const ExprId cos_part = pool.func("cos", {angle});
  const ExprId sin_call = pool.func("sin", {angle});
  const ExprId sin_part = pool.mul({unit, sin_call});
  return simplify(pool.add({cos_part, sin_part}), pool).value;
}

ExprId sqrt_beside_negative(ExprId minus_u, int side, ExprId unit, ExprPool& pool) {
  const ExprId root = pool.func("sqrt", {minus_u});
  if (side > 0) return pool.mul({unit, root});
  return pool.mul({pool.integer_i32(-1), unit, root});
}

ExprId power_beside_negative(ExprId minus_u, const mpq_class& r, int side, ExprId unit, ExprPool& pool) {
  const ExprId root = pool.pow(minus_u, pool.from_rational(r));
  // The side flips the angle, not the root: for u = −8 and r = 1/3 the factor is 1/2 ± unit·√3/2
  // beside 8^(1/3).
  const ExprId turn = half_turn(side * r, unit, pool);
  return pool.mul({turn, root});
}

ExprId log_beside_negative(ExprId minus_u, int side, ExprId unit, ExprPool& pool) {
  const ExprId log = pool.func("log", {minus_u});
  const ExprId pi = pi_symbol(pool);
  const ExprId turn = side > 0 ? pool.mul({unit, pi}) : pool.mul({pool.integer_i32(-1), unit, pi});
  return pool.add({log, turn});
}

std::optional<PrincipalForm> principal_branches(ExprId e, ExprId x, ExprId unit, const BranchSign& sign,
                                                ExprPool& pool) {
  BranchWriter writer(x, unit, sign, pool);
  const std::optional<ExprId> out = writer.run(e, 0);
  if (!out) return std::nullopt;
  return writer.finish(*out);
}

}  // namespace quorvane
