/*
 * Does arithmetic in the extension of Q(x)(θ) by a root y with y^n = a, and reads expressions into
 * it. Elements are polynomials in y over the tower field, brought below degree n by taking the
 * remainder modulo y^n - a. RadicalField::make builds that modulus, which the other operations
 * rely on, and RadicalOps connects them to the expression walker.
 */
#include "integrate/risch/radical/convert.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/fields/fpoly_extra.hpp"
#include "integrate/risch/fields/expr_walk.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"

namespace quorvane {

namespace {

const TowerField kTower;

RadicalElem reduce(const RadicalField& f, const RadicalElem& s) { return fpoly_divrem(kTower, s, f.modulus).second; }

}  // namespace

std::expected<RadicalField, RadicalExtError> RadicalField::make(RatFn w, const TExpr& a, uint64_t n) {
  if (n == 0) return std::unexpected(RadicalExtError::ZeroDegree);
  if (a.is_zero()) return std::unexpected(RadicalExtError::ZeroRadicand);
  // Tested before the modulus with its n + 1 coefficients is allocated.
  if (n >= kMaxDenseLength) return std::unexpected(RadicalExtError::DegreeTooLarge);
  RadicalElem m(size_t(n) + 1);
  // The modulus y^n - a, lowest coefficient first: for n = 3 it is [-a, 0, 0, 1].
  m[0] = TExpr::neg(a);
  m[n] = kTower.one();
  return RadicalField{std::move(w), std::move(m)};
}

RadicalElem RadicalField::from_int(int64_t k) const {
  return reduce(*this, {TExpr::from_ratfn(RatFn::from_int(k))});
}

RadicalElem RadicalField::mul(const RadicalElem& s, const RadicalElem& t) const {
  // For n = 3, y² · y² = y⁴ is reduced to a·y.
  return reduce(*this, fpoly_mul(kTower, s, t));
}

std::optional<RadicalElem> RadicalField::pow(const RadicalElem& s, int64_t k) const {
  return fpoly_pow_mod(kTower, s, k, modulus, kMaxTowerPower);
}

RadicalElem RadicalField::generator() { return {TExpr{}, kTower.one()}; }

namespace {

// The index n and the radicand must describe the same y^n = a that field was made with; nothing
// here compares them. Field and pool are held by reference and have to outlive the walk.
struct RadicalOps {
  uint64_t n;
  ExprId radicand, x, theta;
  const RadicalField& field;
  const ExprPool& pool;
  std::optional<RadicalElem> leaf(ExprId e) const {
    // Whatever lies in Q(x)(θ) becomes a constant polynomial in y.
    if (auto t = texpr_from_expr(e, x, theta, pool)) return reduce(field, {std::move(*t)});
    return std::nullopt;
  }
  RadicalElem zero() const { return {}; }
  RadicalElem one() const { return field.from_int(1); }
  RadicalElem add(const RadicalElem& a, const RadicalElem& b) const { return reduce(field, radical_add(a, b)); }
  RadicalElem mul(const RadicalElem& a, const RadicalElem& b) const { return field.mul(a, b); }
  std::optional<RadicalElem> pow(const RadicalElem& b, int64_t k) const { return field.pow(b, k); }
  // a^(p/q) = y^(p·n/q) when q divides n.
  std::optional<RadicalElem> rational_pow(ExprId base, int64_t p, int64_t q) const {
    // The radicand is matched by id only. The test q <= 0 comes first, so the unsigned remainder
    // never sees a zero or negative divisor.
    if (base != radicand || q <= 0 || n % uint64_t(q) != 0) return std::nullopt;
    int64_t power = 0;
    // For n = 6, a^(2/3) becomes y^(2 · 6/3) = y⁴; a numerator too large for 64 bits gives no
    // value.
    if (__builtin_mul_overflow(p, int64_t(n / uint64_t(q)), &power)) return std::nullopt;
    return field.pow(RadicalField::generator(), power);
  }
  std::optional<RadicalElem> func(const node::Func& f) const {
    if (f.args.size() != 1 || f.args[0] != radicand) return std::nullopt;
    // A root written as a call is a power of y when its index divides n: for n = 6, cbrt(a) is y²
    // and sqrt(a) is y³.
    if (head_from_name(f.name) == Head::cbrt && n % 3 == 0) return field.pow(RadicalField::generator(), int64_t(n / 3));
    if (head_from_name(f.name) == Head::sqrt && n % 2 == 0) return field.pow(RadicalField::generator(), int64_t(n / 2));
    return std::nullopt;
  }
};

}  // namespace

std::optional<RadicalElem> radical_element_from_expr(ExprId e, uint64_t n, ExprId radicand, const RadicalField& field,
                                                     ExprId x, ExprId theta, const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return risch_detail::walk_expr<RadicalElem>(e, pool, RadicalOps{n, radicand, x, theta, field, pool});
}

}  // namespace quorvane
