/*
 * Does arithmetic on polynomials in y modulo y^n − a, with coefficients in K(θ), and translates
 * expressions into that form. RadicalField::make fixes the modulus; products, powers and integers
 * are reduced by it, which keeps results below degree n. The translation checks the depth once and
 * then recurses: a subtree without the radical becomes a y^0 coefficient, radical nodes become
 * powers of the generator, and sums and products are combined on the way up.
 */
#include "integrate/risch/radical_convert.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/texpr_convert.hpp"

namespace quorvane {

namespace {

const TowerField kTower;

RadicalElem reduce(const RadicalField& f, const RadicalElem& s) { return fpoly_divrem(kTower, s, f.modulus).second; }

}  // namespace

std::expected<RadicalField, RadicalExtError> RadicalField::make(RatFn w, const TExpr& a, uint64_t n) {
  if (n == 0) return std::unexpected(RadicalExtError::ZeroDegree);
  if (a.is_zero()) return std::unexpected(RadicalExtError::ZeroRadicand);
  // Checked before the dense modulus of n + 1 coefficients is allocated.
  if (n >= kMaxDenseLength) return std::unexpected(RadicalExtError::DegreeTooLarge);
  // The middle coefficients stay zero: n = 3 gives [−a, 0, 0, 1].
  RadicalElem m(size_t(n) + 1);
  m[0] = TExpr::neg(a);
  m[n] = kTower.one();
  return RadicalField{std::move(w), std::move(m)};
}

RadicalElem RadicalField::from_int(int64_t k) const {
  return reduce(*this, {TExpr::from_ratfn(RatFn::from_int(k))});
}

RadicalElem RadicalField::mul(const RadicalElem& s, const RadicalElem& t) const {
  return reduce(*this, fpoly_mul(kTower, s, t));
}

std::optional<RadicalElem> RadicalField::pow(const RadicalElem& s, int64_t k) const {
  // The bound limits the work and also keeps −k below from overflowing.
  if (k < -kMaxTowerPower || k > kMaxTowerPower) return std::nullopt;
  RadicalElem base = s;
  if (k < 0) {
    // A negative power needs an inverse modulo y^n − a. Zero has none, nor has an element sharing
    // a factor with a modulus that splits.
    auto inv = fpoly_inv_mod(kTower, s, modulus);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    k = -k;
  }
  RadicalElem acc = from_int(1);
  for (; k > 0; k >>= 1) {
    budget_poll();
    if (k & 1) acc = mul(acc, base);
    // Square and multiply: k = 5 takes s, then s⁴. The squaring after the last bit is skipped
    // since its result would go unused.
    if (k > 1) base = mul(base, base);
  }
  return acc;
}

// Left unreduced: for n = 1, y turns into a only once it passes through mul or pow.
RadicalElem RadicalField::generator() { return {TExpr{}, kTower.one()}; }

namespace {

std::optional<RadicalElem> convert(ExprId e, uint64_t n, ExprId radicand, const RadicalField& field, ExprId x,
                                   ExprId theta, const ExprPool& pool) {
  budget_poll();
  // The whole subtree is tried first, so the recursion descends only where the conversion to K(θ)
  // fails.
  if (auto t = texpr_from_expr(e, x, theta, pool)) return reduce(field, {std::move(*t)});
  const ExprData& node = pool.node(e);
  switch (kind_of(node)) {
    case NodeKind::Add: {
      RadicalElem acc;
      for (ExprId c : std::get<node::Add>(node).children) {
        auto r = convert(c, n, radicand, field, x, theta, pool);
        if (!r) return std::nullopt;
        acc = reduce(field, radical_add(acc, *r));
      }
      return acc;
    }
    case NodeKind::Mul: {
      RadicalElem acc = field.from_int(1);
      for (ExprId c : std::get<node::Mul>(node).children) {
        auto r = convert(c, n, radicand, field, x, theta, pool);
        if (!r) return std::nullopt;
        acc = field.mul(acc, *r);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      const ExprData& k = pool.node(p.exp);
      // An integer power may stand on any convertible base, such as (1 + y)^(−2), while a
      // fractional one is read only on the radicand node itself.
      if (kind_of(k) == NodeKind::Integer) {
        const BigInt& v = std::get<node::Integer>(k).value;
        if (!v.fits_i64()) return std::nullopt;
        auto b = convert(p.base, n, radicand, field, x, theta, pool);
        if (!b) return std::nullopt;
        return field.pow(*b, v.inner.get_si());
      }
      if (kind_of(k) != NodeKind::Rational || p.base != radicand) return std::nullopt;
      const mpq_class& q = std::get<node::Rational>(k).value.inner;
      if (!q.get_num().fits_slong_p() || !q.get_den().fits_slong_p()) return std::nullopt;
      const int64_t num = q.get_num().get_si(), den = q.get_den().get_si();
      // The denominator must divide n. With n = 6, a^(2/3) becomes y^4 and a^(7/3) becomes y^14,
      // which reduces to a²·y²; a^(1/4) is refused.
      if (den <= 0 || n % uint64_t(den) != 0) return std::nullopt;
      int64_t power = 0;
      if (__builtin_mul_overflow(num, int64_t(n / uint64_t(den)), &power)) return std::nullopt;
      return field.pow(RadicalField::generator(), power);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(node);
      if (f.args.size() != 1 || f.args[0] != radicand) return std::nullopt;
      const std::string_view name = f.name;
      // With n = 6, cbrt(a) is y² and sqrt(a) is y³. Since a^(1/3) also lands on y², a caller has
      // to turn down an integrand that mixes both cube root forms beforehand.
      if (name == "cbrt" && n % 3 == 0) return field.pow(RadicalField::generator(), int64_t(n / 3));
      if (name == "sqrt" && n % 2 == 0) return field.pow(RadicalField::generator(), int64_t(n / 2));
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<RadicalElem> radical_element_from_expr(ExprId e, uint64_t n, ExprId radicand, const RadicalField& field,
                                                     ExprId x, ExprId theta, const ExprPool& pool) {
  // convert recurses once per level of the expression, so the depth is bounded before it starts.
  if (!check_depth(pool, e)) return std::nullopt;
  return convert(e, n, radicand, field, x, theta, pool);
}

}  // namespace quorvane
