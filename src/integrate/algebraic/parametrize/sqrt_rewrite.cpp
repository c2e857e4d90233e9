/*
 * Carries a substitution through an integrand in one memoised walk that either succeeds as a whole
 * or gives nothing. Both public rewriters run the same SqrtRewriter, and the presence of S2
 * selects the split variant. An empty result from one operand passes up through its parents to the
 * caller. A root is replaced only if matches_rational_function finds its radicand equal to P.
 */
#include "integrate/algebraic/parametrize/sqrt_rewrite.hpp"

#include <absl/container/flat_hash_map.h>

#include "base/depth_guard.hpp"
#include "budget/budget.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// eⁿ with the power pushed into products and merged into integer powers, so
// the two factors of a split root stay apart.
ExprId distribute_integer_power(ExprId e, int64_t n, ExprPool& pool) {
  if (n == 1) return e;
  const ExprData& d = pool.node(e);
  if (kind_of(d) == NodeKind::Mul) {
    std::vector<ExprId> factors;
    // The power goes to each factor by recursion: with n = 2, S1³·S2³ becomes S1⁶·S2⁶ and not
    // (S1³·S2³)².
    for (ExprId f : std::get<node::Mul>(d).children) factors.push_back(distribute_integer_power(f, n, pool));
    return pool.mul(std::move(factors));
  }
  if (kind_of(d) == NodeKind::Pow) {
    const auto [base, exp] = std::get<node::Pow>(d);
    // Merging exponents holds for integers without conditions; (b^½)² style powers with other
    // exponents are left nested.
    if (pool.kind(exp) == NodeKind::Integer) {
      // The product is formed exactly: it may pass 64 bits.
      const mpz_class m = std::get<node::Integer>(pool.node(exp)).value.inner * n;
      const ExprId k = pool.integer(BigInt(m));
      return pool.pow(base, k);
    }
  }
  const ExprId k = pool.integer_i64(n);
  return pool.pow(e, k);
}

// One walk of one rewriting. Shared sub-expressions are rewritten once, and
// the free-of-x answers are kept for the whole walk.
struct SqrtRewriter {
  ExprPool& pool;
  ExprId x;
  const QPoly& P;
  ExprId S1;
  std::optional<ExprId> S2;  // present for the split variant
  ExprId X;
  // Holds failures as empty optionals as well, so a shared node that cannot be rewritten is
  // examined once.
  absl::flat_hash_map<ExprId, std::optional<ExprId>> memo;
  absl::flat_hash_map<ExprId, bool> free_memo;

  bool split() const { return S2.has_value(); }

  // b^(p/q) for the radicand b: S^(2p/q), or S1^(2p/q)·S2^(2p/q).
  std::optional<ExprId> sqrt_power(ExprId b, const mpz_class& p, const mpz_class& q) {
    if (!matches_rational_function(b, x, P, poly_one(), pool)) return std::nullopt;
    const mpz_class m = 2 * p;
    // The zero test comes first because the remainder would divide by q. For P^(-3/2), m = −6 and
    // the power of S is −3; for P^(1/3), 2 % 3 is not 0 and the rewriting fails.
    if (q == 0 || m % q != 0) return std::nullopt;
    const ExprId k = pool.integer(BigInt(mpz_class(m / q)));
    if (!split()) return pool.pow(S1, k);
    const ExprId first = pool.pow(S1, k);
    const ExprId second = pool.pow(*S2, k);
    return pool.mul({first, second});
  }

  std::optional<ExprId> operands(const std::vector<ExprId>& children, bool sum) {
    std::vector<ExprId> out;
    out.reserve(children.size());
    for (ExprId c : children) {
      auto r = rewrite(c);
      // One operand that fails makes the whole sum or product fail, so no result mixes x with its
      // substitute.
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return sum ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }

  std::optional<ExprId> rewrite_node(ExprId e) {
    // Has to precede the free-of-x test, and x also has no case of its own in the switch.
    if (e == x) return X;
    // Parts without x stay as they are, including roots and function calls of constants.
    if (is_free_of_rec(e, x, pool, free_memo)) return e;
    const ExprData& n = pool.node(e);
    switch (kind_of(n)) {
      case NodeKind::Add: return operands(std::get<node::Add>(n).children, true);
      case NodeKind::Mul: return operands(std::get<node::Mul>(n).children, false);
      case NodeKind::Pow: {
        const auto [base, exp] = std::get<node::Pow>(n);
        if (pool.kind(exp) == NodeKind::Integer) {
          const BigInt& k = std::get<node::Integer>(pool.node(exp)).value;
          if (!k.fits_i64()) return std::nullopt;
          // An integer power of P itself is rewritten through X like other bases; S comes in only
          // through the fractional powers and sqrt calls.
          auto b = rewrite(base);
          if (!b) return std::nullopt;
          if (!split()) return pool.pow(*b, exp);
          // The rewritten base may already be S1·S2, as for sqrt(P)^(-1), which becomes
          // S1^(-1)·S2^(-1).
          return distribute_integer_power(*b, k.to_i64(), pool);
        }
        if (pool.kind(exp) == NodeKind::Rational) {
          const mpq_class& k = std::get<node::Rational>(pool.node(exp)).value.inner;
          return sqrt_power(base, k.get_num(), k.get_den());
        }
        return std::nullopt;
      }
      case NodeKind::Func: {
        const auto& args = std::get<node::Func>(n).args;
        if (pool.head(e) == Head::sqrt && args.size() == 1) return sqrt_power(args[0], 1, 2);
        return std::nullopt;
      }
      default: return std::nullopt;
    }
  }

  std::optional<ExprId> rewrite(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    auto r = rewrite_node(e);
    memo.emplace(e, r);
    return r;
  }

  std::optional<ExprId> run(ExprId e) {
    // The walk is recursive, so the depth is checked once here before it starts.
    if (!check_depth(pool.entry(e).depth)) return std::nullopt;
    return rewrite(e);
  }
};

}  // namespace

std::optional<ExprId> rewrite_sqrt_single(ExprId e, ExprId x, const QPoly& P, ExprId S, ExprId X, ExprPool& pool) {
  return SqrtRewriter{pool, x, P, S, std::nullopt, X, {}, {}}.run(e);
}

std::optional<ExprId> rewrite_sqrt_split(ExprId e, ExprId x, const QPoly& P, ExprId S1, ExprId S2, ExprId X,
                                         ExprPool& pool) {
  return SqrtRewriter{pool, x, P, S1, S2, X, {}, {}}.run(e);
}

bool matches_rational_function(ExprId e, ExprId x, const QPoly& P, const QPoly& Q, const ExprPool& pool) {
  auto nd = expr_to_qpoly_pair(e, x, pool);
  if (!nd) return false;
  const QPoly N = qpoly_trimmed(std::move(nd->first));
  const QPoly D = qpoly_trimmed(std::move(nd->second));
  if (qpoly_degree(N) <= 0 && qpoly_degree(D) <= 0) return false;
  // Both products are tested for size before either is formed; one that does not fit counts as no
  // match.
  if (!qpoly_product_fits(N, Q) || !qpoly_product_fits(P, D)) return false;
  // Cross-multiplying avoids reducing fractions: (2x² − 2)/2 against P = x² − 1, Q = 1 compares
  // 2x² − 2 with (x² − 1)·2.
  return qpoly_trimmed(qpoly_mul(N, Q)) == qpoly_trimmed(qpoly_mul(P, D));
}

}  // namespace quorvane
