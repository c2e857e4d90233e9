/*
 * Rewrites f(x) dx as h(t) dt for one choice of t = g(u), with kRows giving each kind its
 * derivative, the function to replace and its partner. The main routine multiplies by dx/dt,
 * substitutes the primary function, lets Rewriter express the rest in t, has a remaining square
 * root normalised, and last compares the result with f numerically. A step that fails ends the
 * attempt as NotApplicable. The comparison ignores sign, so the caller still has to settle the
 * sign of the answer.
 */
#include "integrate/algebraic/substitution/generator_subst_reduce.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cmath>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/substitution/generator_subst_sqrt.hpp"
#include "integrate/base/memo_rewriter.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "kernel/term_builders.hpp"
#include "poly/depth_guard.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// What the primary function of u becomes in t.
enum class Replacement : uint8_t { T, TInverse, TTimesPartner };

struct Factor {
  Head head;
  int32_t exponent;
};

// Replacing the primary function can bring the partner in, and the partner leaves again only in
// even powers, through its square in t. Under Tan, sin u becomes t·cos u and cos²u is then written
// in t; under Csc, sin u becomes 1/t and no partner is added.
struct KindRow {
  Head call;     // g(u) is call(u), or its reciprocal
  bool inverse;
  int32_t sign;  // of dt/du
  std::array<Factor, 2> factors;  // dt/du = sign·∏ factor(u)^exponent
  int nfactors;
  Head primary;
  Replacement replacement;
  Head partner;  // Unknown: none; partner(u)² in t is square_identity of the kind
  Head pole;  // g has its poles at the zeros of pole(u); Unknown: none
};

// One row per GeneratorKind, in its order. d/du sech u = −sinh u·cosh(u)^−2.
constexpr std::array<KindRow, 13> kRows = {{
    {Head::tan, false, +1, {{{Head::cos, -2}}}, 1, Head::sin, Replacement::TTimesPartner, Head::cos, Head::cos},
    {Head::tan, true, -1, {{{Head::sin, -2}}}, 1, Head::cos, Replacement::TTimesPartner, Head::sin, Head::sin},
    {Head::sin, false, +1, {{{Head::cos, 1}}}, 1, Head::sin, Replacement::T, Head::cos, Head::Unknown},
    {Head::sin, true, -1, {{{Head::cos, 1}, {Head::sin, -2}}}, 2, Head::sin, Replacement::TInverse, Head::cos, Head::sin},
    {Head::cos, false, -1, {{{Head::sin, 1}}}, 1, Head::cos, Replacement::T, Head::sin, Head::Unknown},
    {Head::cos, true, +1, {{{Head::sin, 1}, {Head::cos, -2}}}, 2, Head::cos, Replacement::TInverse, Head::sin, Head::cos},
    {Head::tanh, false, +1, {{{Head::cosh, -2}}}, 1, Head::sinh, Replacement::TTimesPartner, Head::cosh, Head::Unknown},
    {Head::tanh, true, -1, {{{Head::sinh, -2}}}, 1, Head::cosh, Replacement::TTimesPartner, Head::sinh, Head::sinh},
    {Head::sinh, false, +1, {{{Head::cosh, 1}}}, 1, Head::sinh, Replacement::T, Head::cosh, Head::Unknown},
    {Head::sinh, true, -1, {{{Head::cosh, 1}, {Head::sinh, -2}}}, 2, Head::sinh, Replacement::TInverse, Head::cosh, Head::sinh},
    {Head::cosh, false, +1, {{{Head::sinh, 1}}}, 1, Head::cosh, Replacement::T, Head::sinh, Head::Unknown},
    {Head::cosh, true, -1, {{{Head::sinh, 1}, {Head::cosh, -2}}}, 2, Head::cosh, Replacement::TInverse, Head::sinh, Head::Unknown},
    {Head::exp, false, +1, {{{Head::exp, 1}}}, 1, Head::exp, Replacement::T, Head::Unknown, Head::Unknown},
}};

// Indexes by the enum value, so a kind added to or moved in GeneratorKind needs the same change in
// kRows.
const KindRow& row_of(GeneratorKind k) { return kRows[static_cast<std::size_t>(k)]; }

ExprId call(Head h, ExprId u, ExprPool& pool) { return pool.func(head_name(h), {u}); }

ExprId power(ExprId b, int64_t k, ExprPool& pool) {
  const ExprId e = pool.integer_i64(k);
  return pool.pow(b, e);
}

ExprId replacement_of(const KindRow& r, ExprId u, ExprId t, ExprPool& pool) {
  switch (r.replacement) {
    case Replacement::T: return t;
    case Replacement::TInverse: return power(t, -1, pool);
    case Replacement::TTimesPartner: {
      const ExprId p = call(r.partner, u, pool);
      return pool.mul({t, p});
    }
  }
  return t;
}

// A one-argument call of `h` at exactly u.
bool is_call_at(ExprId e, Head h, ExprId u, const ExprPool& pool) {
  if (h == Head::Unknown || pool.head(e) != h) return false;
  const auto& c = std::get<node::Func>(pool.node(e));
  return c.args.size() == 1 && c.args[0] == u;
}

// Expresses in t what is left once the primary function has been substituted. An empty result
// means that some part depends on x in a way the kind cannot express, and it empties the enclosing
// expression too.
class Rewriter : public MemoRewriter<Rewriter, std::optional<ExprId>> {
 public:
  Rewriter(ExprId x, ExprId u, GeneratorKind k, ExprId t, ExprPool& pool)
      : x_(x), u_(u), t_(t), kind_(k), row_(row_of(k)), exp_kind_(k == GeneratorKind::Exp), pool_(pool) {}

 private:
  friend MemoRewriter;

  bool is_partner(ExprId e) const { return !exp_kind_ && is_call_at(e, row_.partner, u_, pool_); }

  std::optional<ExprId> compute(ExprId e) {
    if (is_free_of_rec(e, x_, pool_, free_memo_)) return e;
    if (e == x_) return std::nullopt;
    if (auto rebuilt = rewrite_sum_or_product(e, pool_)) return *rebuilt;
    const ExprData& d = pool_.node(e);
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      if (!is_free_of_rec(p->exp, x_, pool_, free_memo_)) return std::nullopt;
      const auto n = expr_as_i64(p->exp, pool_, 8);
      // The partner has to be caught here as the base of a power, because rewritten on its own it
      // is a first power and gives nothing. Under Tan, cos(u)^−4 has n = −4 and becomes the square
      // identity to the power −2, while cos(u)^3 is refused.
      if (is_partner(p->base)) {
        // An odd power of the partner has no expression in t.
        if (!n || *n % 2 != 0 || *n / 2 < INT32_MIN || *n / 2 > INT32_MAX) return std::nullopt;
        const auto square = square_identity(static_cast<int>(kind_), t_, pool_);
        if (!square) return std::nullopt;
        return power(*square, *n / 2, pool_);
      }
      // An integer power is spread over the factors first: the base of (t·cos u)^−2 holds a lone
      // cos u, which would be refused, but the split gives cos(u)^−2, which is even. Other
      // exponents are not split, since (a·b)^k = a^k·b^k can fail for negative factors.
      if (const auto* m = std::get_if<node::Mul>(&pool_.node(p->base)); m && n) {
        if (*n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
        std::vector<ExprId> factors;
        for (ExprId c : m->children) {
          auto r = rewrite(power(c, *n, pool_));
          if (!r) return std::nullopt;
          factors.push_back(*r);
        }
        return pool_.mul(std::move(factors));
      }
      auto b = rewrite(p->base);
      if (!b) return std::nullopt;
      return pool_.pow(*b, p->exp);
    }
    if (const auto* c = std::get_if<node::Func>(&d)) {
      if (is_partner(e)) return std::nullopt;
      const Head h = pool_.head(e);
      // A sin or exp at an argument other than u was not touched by the substitution and ends the
      // rewrite here.
      if (h != Head::abs && h != Head::sqrt && h != Head::cbrt) return std::nullopt;
      auto args = rewrite_all(c->args);
      if (!args) return std::nullopt;
      return pool_.func(c->name, std::move(*args));
    }
    return std::nullopt;
  }

  ExprId x_, u_, t_;
  GeneratorKind kind_;
  const KindRow& row_;
  bool exp_kind_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

// Brings exponentials of different linear arguments to powers of the one exp(u), so that replacing
// exp(u) by t reaches them too. An exp that does not fit is kept, and Rewriter refuses it later if
// it depends on x.
class ExpPowers : public MemoRewriter<ExpPowers, ExprId> {
 public:
  ExpPowers(ExprId x, ExprId u, const mpq_class& c1, const mpq_class& c0, ExprPool& pool)
      : x_(x), u_(u), c1_(c1), c0_(c0), pool_(pool) {}

 private:
  friend MemoRewriter;

  // exp(v) as exp(d)·exp(u)^k, or none when v is not an integer multiple of u plus a constant.
  std::optional<ExprId> as_power_of_exp_u(ExprId v) {
    if (v == u_ || is_free_of_rec(v, x_, pool_, free_memo_)) return std::nullopt;
    auto q = expr_to_qpoly(v, x_, pool_);
    if (!q || q->size() != 2) return std::nullopt;
    // With u = 2x + 1 and v = 6x + 5, k = 6/2 = 3 and d = 5 − 3·1 = 2, so exp(v) becomes
    // exp(2)·exp(u)^3. For v = 3x, k = 3/2 is no integer and exp(v) stays.
    const mpq_class k = (*q)[1] / c1_;
    if (k.get_den() != 1 || !k.get_num().fits_sint_p()) return std::nullopt;
    const mpq_class d = (*q)[0] - k * c0_;
    const ExprId exp_u = pool_.func("exp", {u_});
    const ExprId pw = power(exp_u, k.get_num().get_si(), pool_);
    if (d == 0) return pw;
    const ExprId dn = pool_.from_rational(d);
    return pool_.mul({pool_.func("exp", {dn}), pw});
  }

  ExprId compute(ExprId e) {
    if (auto rebuilt = rewrite_sum_or_product(e, pool_)) return *rebuilt;
    const ExprData& d = pool_.node(e);
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      const ExprId b = rewrite(p->base);
      const ExprId k = rewrite(p->exp);
      return pool_.pow(b, k);
    }
    if (const auto* c = std::get_if<node::Func>(&d)) {
      if (pool_.head(e) == Head::exp && c->args.size() == 1) return as_power_of_exp_u(c->args[0]).value_or(e);
      return pool_.func(c->name, rewrite_all(c->args));
    }
    return e;
  }

  ExprId x_, u_;
  mpq_class c1_, c0_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

// Points where |f| is smaller than this are skipped, since near a zero of f agreement proves
// little.
constexpr double kMinMagnitude = 1e-9;
// Scaled by |f| + 1, so it is nearly absolute for small values and relative for large ones: |f| =
// 99 allows a difference of 1e-4.
constexpr double kCheckTolerance = 1e-6;
// Too few usable points count as a failure, even if none of them disagreed.
constexpr int kMinCheckedPoints = 6;

// Whether |h(g(p))·D(p)| = |f(p)| at enough grid points and nowhere else
// differs: the sign is left to the caller's candidates.
bool matches_on_grid(ExprId h, ExprId f, ExprId g, ExprId D, ExprId x, ExprId t, const ExprPool& pool) {
  int counted = 0;
  for (double p : substitution_sample_grid()) {
    const auto A = eval_f64_with_registry(f, x, pool, p);
    const auto G = eval_f64_with_registry(g, x, pool, p);
    const auto Dp = eval_f64_with_registry(D, x, pool, p);
    if (!A || !G || !Dp) continue;
    const auto H = eval_f64_with_registry(h, t, pool, *G);
    if (!H) continue;
    const double P = *H * *Dp;
    if (std::abs(*A) < kMinMagnitude || !std::isfinite(*A) || !std::isfinite(P)) continue;
    if (std::abs(std::abs(*A) - std::abs(P)) > (std::abs(*A) + 1) * kCheckTolerance) return false;
    ++counted;
  }
  return counted >= kMinCheckedPoints;
}

}  // namespace

ExprId generator_of(GeneratorKind kind, ExprId u, ExprPool& pool) {
  const KindRow& r = row_of(kind);
  const ExprId c = call(r.call, u, pool);
  return r.inverse ? power(c, -1, pool) : c;
}

std::optional<ExprId> generator_pole_call(GeneratorKind kind, ExprId u, ExprPool& pool) {
  const KindRow& r = row_of(kind);
  if (r.pole == Head::Unknown) return std::nullopt;
  return call(r.pole, u, pool);
}

ExprId generator_derivative_factor(GeneratorKind kind, ExprId u, const mpq_class& c1, int32_t a, ExprPool& pool) {
  const KindRow& r = row_of(kind);
  // The coefficient is inverted for a = −1 and the exponents change sign with a. For Csc with c1 =
  // 3, a = +1 gives −3·cos(u)·sin(u)^−2 and a = −1 gives −1/3·cos(u)^−1·sin(u)^2.
  mpq_class c = r.sign * c1;
  if (a <= 0) c = 1 / c;
  std::vector<ExprId> factors{pool.rational_from_integers(c.get_num(), c.get_den())};
  for (int i = 0; i < r.nfactors; ++i) {
    const ExprId fn = call(r.factors[i].head, u, pool);
    factors.push_back(power(fn, int64_t(r.factors[i].exponent) * a, pool));
  }
  return pool.mul(std::move(factors));
}

std::optional<ExprId> generator_rewrite(ExprId e, ExprId x, ExprId u, GeneratorKind kind, ExprId t, ExprPool& pool) {
  require_walkable(pool, e);
  return Rewriter(x, u, kind, t, pool).rewrite(e);
}

ExprId rewrite_exp_powers(ExprId e, ExprId x, ExprId u, const mpq_class& c1, const mpq_class& c0, ExprPool& pool) {
  require_walkable(pool, e);
  return ExpPowers(x, u, c1, c0, pool).rewrite(e);
}

GeneratorReduction reduce_under_generator(ExprId fs, ExprId f, ExprId x, ExprId u, const mpq_class& c1,
                                          GeneratorKind kind, ExprId t, ExprPool& pool, ReductionSpelling spelling) {
  const GeneratorReduction not_applicable{};
  const KindRow& r = row_of(kind);
  const ExprId g = generator_of(kind, u, pool);
  const ExprId D = generator_derivative_factor(kind, u, c1, +1, pool);
  if (kind == GeneratorKind::Exp) {
    // Has to precede the substitution below, which matches exp(u) itself and would miss exp(2u).
    if (auto q = expr_to_qpoly(u, x, pool)) fs = rewrite_exp_powers(fs, x, u, c1, q->empty() ? mpq_class(0) : (*q)[0], pool);
  }
  // The factor dx/dt brings powers of the partner that join those of the integrand. For sin u·cos
  // u under Tan with c1 = 1, it is cos²u and gives sin u·cos³u; sin u = t·cos u then makes that
  // t·cos⁴u, an even power Rewriter can express.
  const ExprId h0 = simplify(pool.mul({fs, generator_derivative_factor(kind, u, c1, -1, pool)}), pool).value;
  const ExprId primary = call(r.primary, u, pool);
  ExprId h1 = subs(h0, SubsMap{{primary, replacement_of(r, u, t, pool)}}, pool);
  if (spelling == ReductionSpelling::powers_distributed) h1 = by_parts::normalize_integer_powers(h1, pool);
  // simplify goes first so that powers of the partner are collected: Rewriter takes a product
  // factor by factor and refuses a lone cos u even beside another.
  auto h2 = generator_rewrite(simplify(h1, pool).value, x, u, kind, t, pool);
  if (!h2) return not_applicable;
  const ExprId h = simplify(*h2, pool).value;
  // h is integrated in t, where a leftover x would be taken for a constant.
  if (!is_free_of(h, x, pool)) return not_applicable;

  GeneratorReduction out;
  out.status = GeneratorReduction::Status::Plain;
  out.reduced = h;
  out.whole = h;
  out.generator = g;
  const std::vector<ExprId> radicands = collect_sqrt_radicands(h, t, pool);
  // Normalisation handles one radicand. A root nested in another counts as a second one and ends
  // the attempt.
  if (radicands.size() > 1) return not_applicable;
  if (radicands.size() == 1) {
    const NormalisedRadical n = normalise_reduced_radical(h, radicands[0], t, pool);
    if (n.verdict == RadicalVerdict::NotApplicable) return not_applicable;
    if (n.verdict == RadicalVerdict::Rewritten) {
      out.status = GeneratorReduction::Status::RootRewritten;
      out.reduced = n.reduced;
      out.sign_ratio = n.sign_ratio;
      out.has_sign_base = true;
      out.sign_base = n.sign_base;
    }
  }
  // Compares with f, not fs, so the rewriting that produced fs is covered too. It comes last
  // because out.reduced may hold the rewritten root.
  if (!matches_on_grid(out.reduced, f, g, D, x, t, pool)) return not_applicable;
  return out;
}

}  // namespace quorvane
