/*
 * Adds, multiplies and raises to integer powers elements a + b·y with y² = p, each held as two
 * polynomial fractions. Before forming large products the operations ask whether they fit the
 * dense size limit, and report SizeCap if not. Sums and products end in reduced, which cancels
 * both parts, and powers repeat the multiplication. Elements do not record p, so the caller must
 * pass the same p to every operation on related elements.
 */
#include "integrate/risch/fields/sqrt_ext.hpp"

#include <initializer_list>

#include "integrate/risch/fields/ratfn.hpp"
#include "budget/budget_step.hpp"

namespace quorvane {

namespace {

// The product of the factors, or none when it would pass the dense size limit.
// Each product is a step of the budget: the products are long when the
// operands are.
std::optional<QPoly> product(std::initializer_list<const QPoly*> fs) {
  QPoly r{mpq_class(1)};
  for (const QPoly* f : fs) {
    // Tested before each multiplication, so an oversized partial product is refused as well as an
    // oversized final one.
    if (!qpoly_product_fits(r, *f)) return std::nullopt;
    budget_step_or_throw();
    r = qpoly_mul(r, *f);
  }
  return r;
}

// a + b·y with both fractions in lowest terms: without the gcd every product
// doubles the degrees of the denominators, and y^(−13) reached degrees in the
// thousands.
SqrtExtElem reduced(QPoly a_num, QPoly a_den, QPoly b_num, QPoly b_den) {
  // Each RatFn::make may run a gcd, so each part is charged a step of its own.
  budget_step_or_throw();
  RatFn a = RatFn::make(std::move(a_num), std::move(a_den));
  budget_step_or_throw();
  RatFn b = RatFn::make(std::move(b_num), std::move(b_den));
  return {std::move(a.num), std::move(a.den), std::move(b.num), std::move(b.den)};
}

}  // namespace

// A zero part is [] over [1]: its denominator is still multiplied into later results, where an
// empty one would be fatal in RatFn::make.
SqrtExtElem SqrtExtElem::zero() { return {{}, {mpq_class(1)}, {}, {mpq_class(1)}}; }
SqrtExtElem SqrtExtElem::one() { return {{mpq_class(1)}, {mpq_class(1)}, {}, {mpq_class(1)}}; }
SqrtExtElem sqrt_elem_generator() { return {{}, {mpq_class(1)}, {mpq_class(1)}, {mpq_class(1)}}; }

// No size test is made here, so callers check the three products first. 1/x + 1/x comes out as
// 2x/x², which reduced turns into 2/x.
QFrac qfrac_add(const QFrac& u, const QFrac& v) {
  return {qpoly_add(qpoly_mul(u.first, v.second), qpoly_mul(v.first, u.second)), qpoly_mul(u.second, v.second)};
}

std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_add(const SqrtExtElem& u, const SqrtExtElem& v) {
  // These are the six products that the two qfrac_add calls below will form.
  if (!qpoly_product_fits(u.a_num, v.a_den) || !qpoly_product_fits(v.a_num, u.a_den) ||
      !qpoly_product_fits(u.a_den, v.a_den) || !qpoly_product_fits(u.b_num, v.b_den) ||
      !qpoly_product_fits(v.b_num, u.b_den) || !qpoly_product_fits(u.b_den, v.b_den))
    return std::unexpected(SqrtPowFailure::SizeCap);
  budget_step_or_throw();
  auto [an, ad] = qfrac_add({u.a_num, u.a_den}, {v.a_num, v.a_den});
  budget_step_or_throw();
  auto [bn, bd] = qfrac_add({u.b_num, u.b_den}, {v.b_num, v.b_den});
  return reduced(std::move(an), std::move(ad), std::move(bn), std::move(bd));
}

// (a1 + b1·y)(a2 + b2·y) = (a1·a2 + b1·b2·p) + (a1·b2 + b1·a2)·y. With p = x, (1 + y)² gives (1 +
// x) + 2·y.
std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_mul(const SqrtExtElem& u, const SqrtExtElem& v, const QPoly& p) {
  const auto aa_n = product({&u.a_num, &v.a_num}), aa_d = product({&u.a_den, &v.a_den});
  const auto bb_n = product({&u.b_num, &v.b_num, &p}), bb_d = product({&u.b_den, &v.b_den});
  const auto ab_n = product({&u.a_num, &v.b_num}), ab_d = product({&u.a_den, &v.b_den});
  const auto ba_n = product({&u.b_num, &v.a_num}), ba_d = product({&u.b_den, &v.a_den});
  if (!aa_n || !aa_d || !bb_n || !bb_d || !ab_n || !ab_d || !ba_n || !ba_d) return std::unexpected(SqrtPowFailure::SizeCap);
  // The four partial fractions fit by themselves, but adding them in pairs multiplies across once
  // more, so those products are tested too.
  if (!qpoly_product_fits(*aa_d, *bb_d) || !qpoly_product_fits(*aa_n, *bb_d) || !qpoly_product_fits(*bb_n, *aa_d) ||
      !qpoly_product_fits(*ab_n, *ba_d) || !qpoly_product_fits(*ba_n, *ab_d) || !qpoly_product_fits(*ab_d, *ba_d))
    return std::unexpected(SqrtPowFailure::SizeCap);
  budget_step_or_throw();
  auto [an, ad] = qfrac_add({*aa_n, *aa_d}, {*bb_n, *bb_d});
  budget_step_or_throw();
  auto [bn, bd] = qfrac_add({*ab_n, *ab_d}, {*ba_n, *ba_d});
  return reduced(std::move(an), std::move(ad), std::move(bn), std::move(bd));
}

std::expected<SqrtExtElem, SqrtPowFailure> sqrt_elem_pow(const SqrtExtElem& u, int64_t n, const QPoly& p) {
  // Checked before n is negated below, so the negation cannot overflow.
  if (n < -kMaxSqrtPower || n > kMaxSqrtPower) return std::unexpected(SqrtPowFailure::SizeCap);
  if (n == 0) return SqrtExtElem::one();
  SqrtExtElem base = u;
  if (n < 0) {
    // u⁻¹ = (a − b·y)/N with the norm N = a² − p·b².
    const auto t1 = product({&u.a_num, &u.a_num, &u.b_den, &u.b_den});
    // Over the common denominator nd the norm is (t1 − t2)/nd, so dividing by it means multiplying
    // by nd and dividing by nn.
    const auto t2 = product({&u.b_num, &u.b_num, &p, &u.a_den, &u.a_den});
    const auto nd = product({&u.a_den, &u.a_den, &u.b_den, &u.b_den});
    if (!t1 || !t2 || !nd) return std::unexpected(SqrtPowFailure::SizeCap);
    const QPoly nn = qpoly_sub(*t1, *t2);
    // Reached for u = 0, but also for a nonzero u when p is a square: x + y with p = x² has norm
    // x² − x² = 0.
    if (nn.empty()) return std::unexpected(SqrtPowFailure::NoInverse);
    const auto wan = product({&u.a_num, &*nd}), wad = product({&u.a_den, &nn});
    const auto wbn = product({&u.b_num, &*nd}), wbd = product({&u.b_den, &nn});
    if (!wan || !wad || !wbn || !wbd) return std::unexpected(SqrtPowFailure::SizeCap);
    // The minus sign forms the conjugate. For 1 + y with p = x the norm is 1 − x, and the inverse
    // is −1/(x − 1) + 1/(x − 1)·y.
    base = reduced(*wan, *wad, qpoly_scale(*wbn, -1), *wbd);
    n = -n;
  }
  SqrtExtElem acc = SqrtExtElem::one();
  // One multiplication per unit of the exponent, at most kMaxSqrtPower of them; each product is
  // reduced before it enters the next.
  for (int64_t i = 0; i < n; ++i) {
    auto next = sqrt_elem_mul(acc, base, p);
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

}  // namespace quorvane
