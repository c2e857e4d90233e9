/*
 * Decides the WZ identity by dividing it through by F, so that both sides become rational
 * functions of n and k that can be compared exactly. The exact route parses F and G/F as
 * hypergeometric terms, reduces G/F to a rational function R by cancelling gamma factors, and
 * builds both sides from R and the shift quotients of F. A step that fails there gives an absent
 * result, and the entry point then shifts, subtracts and simplifies the expressions themselves.
 * Only the exact route can answer false.
 */
#include "sum/wz_pair.hpp"

#include <map>

#include "budget/budget.hpp"
#include "kernel/subs.hpp"
#include "multisum/md_term.hpp"
#include "sum/product_term.hpp"  // simplified

namespace quorvane {

namespace {

using multisum::MdGammaFactor;
using multisum::MdPoly;
using multisum::MdRatFunc;
using multisum::MdTerm;

// Each unit of gap costs one polynomial multiplication in as_rational, so this bounds the work and
// the degree for one gamma factor.
constexpr int64_t kMaxGammaGap = 512;

// The term as a rational function when its gamma factors cancel up to integer
// shifts (Γ(A + c + j) = Γ(A + c)·(A + c)…(A + c + j − 1)) and its geometric
// ratios are 1; absent otherwise.
std::optional<MdRatFunc> as_rational(const MdTerm& t) {
  if (t.n_ratio != 1) return std::nullopt;
  for (const auto& r : t.index_ratios)
    if (r != 1) return std::nullopt;
  const size_t nv = t.index_count + 1;
  // Groups of factors with one coefficient vector and one fractional constant.
  std::map<std::pair<std::vector<int64_t>, mpq_class>, std::vector<const MdGammaFactor*>> groups;
  for (const MdGammaFactor& g : t.gamma_factors) {
    mpz_class fl;
    mpz_fdiv_q(fl.get_mpz_t(), g.constant.get_num_mpz_t(), g.constant.get_den_mpz_t());
    // The fractional part is taken with the floor, so constants 5/2, 1/2 and −1/2 all land under
    // 1/2 and differ by integers inside a group.
    groups[{g.coefficients, g.constant - mpq_class(fl)}].push_back(&g);
  }
  MdRatFunc acc = t.rational;
  for (const auto& [key, members] : groups) {
    budget_poll();
    mpq_class c0 = members.front()->constant;
    int64_t net = 0;
    for (const auto* g : members) {
      c0 = std::min(c0, g->constant);
      net += g->exponent;
    }
    // With exponents summing to 0 the common Γ(A + c0) cancels and only rising products remain.
    // For Γ(n + 3)/Γ(n + 1), c0 is 1, the gaps are 2 and 0, and (n + 1)(n + 2) is left.
    if (net != 0) return std::nullopt;
    MdPoly A = MdPoly::constant(c0, nv);
    for (size_t i = 0; i < key.first.size(); ++i)
      if (key.first[i] != 0)
        A = MdPoly::add(A, MdPoly::scale(MdPoly::variable(i, nv), mpq_class(mpz_class(static_cast<long>(key.first[i])))));
    for (const auto* g : members) {
      const mpq_class gap = g->constant - c0;
      if (gap.get_den() != 1 || gap > kMaxGammaGap) return std::nullopt;
      MdPoly rising = MdPoly::constant(1, nv);
      for (long j = 0; j < gap.get_num().get_si(); ++j) {
        auto r = MdPoly::mul(rising, MdPoly::add(A, MdPoly::constant(mpq_class(j), nv)));
        if (!r) return std::nullopt;
        rising = std::move(*r);
      }
      auto p = MdRatFunc::pow({rising, MdPoly::constant(1, nv)}, g->exponent);
      if (!p) return std::nullopt;
      auto num = MdPoly::mul(acc.num, p->num), den = MdPoly::mul(acc.den, p->den);
      if (!num || !den) return std::nullopt;
      acc = {std::move(*num), std::move(*den)};
    }
  }
  return acc;
}

std::optional<bool> exact_check(ExprPool& pool, ExprId F, ExprId G, ExprId n, ExprId k) {
  const multisum::Vars v{n, {k}};
  auto f = multisum::parse_md_term(F, v, pool);
  if (!f) return std::nullopt;
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inv_f = pool.intern(node::Pow{F, minus_one});
  auto ratio = multisum::parse_md_term(pool.mul({G, inv_f}), v, pool);
  if (!ratio) return std::nullopt;
  auto R = as_rational(*ratio);
  if (!R) return std::nullopt;
  auto qn = multisum::md_shift_quotient(*f, 0, 1);
  auto qk = multisum::md_shift_quotient(*f, 1, 1);
  if (!qn || !qk) return std::nullopt;
  // A/F = F(n+1)/F − 1 and B/F = R(k+1)·F(k+1)/F − R.
  auto lhs = MdRatFunc::sub(*qn, MdRatFunc::one(2));
  // R at k + 1: variable 1 is k, in the same numbering as the shift quotients above, where 0 is n.
  auto rn = MdPoly::shift(R->num, 1, 1), rd = MdPoly::shift(R->den, 1, 1);
  if (!lhs || !rn || !rd) return std::nullopt;
  auto sn = MdPoly::mul(*rn, qk->num), sd = MdPoly::mul(*rd, qk->den);
  if (!sn || !sd) return std::nullopt;
  auto rhs = MdRatFunc::sub({std::move(*sn), std::move(*sd)}, *R);
  if (!rhs) return std::nullopt;
  return MdRatFunc::equals(*lhs, *rhs);
}

}  // namespace

std::optional<bool> verify_wz_pair(ExprPool& pool, ExprId F, ExprId G, ExprId n, ExprId k) {
  // This tests whether there is an answer, not which one: a decided false is returned too and
  // never reaches the simplifier.
  if (auto exact = exact_check(pool, F, G, n, k)) return exact;
  // Otherwise only an identity the simplifier shows is an answer.
  const ExprId one = pool.integer_i32(1);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId n1 = simplified(pool, pool.add({n, one}));
  const ExprId k1 = simplified(pool, pool.add({k, one}));
  const ExprId Fn = simplified(pool, subs(F, SubsMap{{n, n1}}, pool));
  const ExprId Gk = simplified(pool, subs(G, SubsMap{{k, k1}}, pool));
  const ExprId A = simplified(pool, pool.add({Fn, pool.mul({F, minus_one})}));
  const ExprId B = simplified(pool, pool.add({Gk, pool.mul({G, minus_one})}));
  // Equal ids prove the identity. Different ids prove nothing, since two equal expressions may
  // simplify to different forms, hence absent and not false.
  if (A == B) return true;
  return std::nullopt;
}

}  // namespace quorvane
