/*
 * Does arithmetic on quotients of multivariate polynomials, with make as the step that cancels
 * common factors and fixes the sign. Operations that may create common factors form plain products
 * and hand them to make. Sums and products over denominator one, negation and the powering loop
 * build their results directly, which relies on operands that are already normalised. Products in
 * the operations are size-checked before they are formed, and refusals come back as error kinds in
 * std::expected.
 */
#include "poly/rational_function.hpp"

#include <algorithm>
#include <cstdint>

#include "poly/size_checks.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

const ConversionErrorKind kZeroDenominator{ConversionErrorKind::ZeroDenominator, {}};

bool is_nonzero_constant(const MultiPoly& p) {
  if (p.length() != 1) return false;
  const auto d = p.degrees();
  return std::all_of(d.begin(), d.end(), [](uint64_t e) { return e == 0; });
}

}  // namespace

std::expected<RationalFunction, ConversionErrorKind> RationalFunction::make(MultiPoly n, MultiPoly d) {
  if (d.is_zero()) return std::unexpected(kZeroDenominator);
  const mpz_class cn = n.integer_content(), cd = d.integer_content();
  mpz_class g0 = cd;
  // When cn is 0, g0 stays at cd, so the denominator still loses its whole content: 0 / (6x) goes
  // on as 0 / x.
  if (cn != 0) mpz_gcd(g0.get_mpz_t(), cn.get_mpz_t(), cd.get_mpz_t());
  if (g0 > 1) {
    // For (4x + 6) / 10 the contents are 2 and 10, so g0 is 2 and the pair becomes (2x + 3) / 5.
    n = n.divexact(g0);
    d = d.divexact(g0);
  }
  // A nonzero constant shares with the other side only integer content, divided out above.
  bool reduced = is_nonzero_constant(n) || is_nonzero_constant(d);
  // If divide_by_gcd gives no result, reduced stays false and the FLINT gcd below is tried
  // instead.
  if (auto q = reduced ? std::nullopt : MultiPoly::divide_by_gcd(n, d)) {
    n = std::move(q->first);
    d = std::move(q->second);
    reduced = true;
  }
  if (!reduced) {
    auto in = n.to_fmpz_poly(), id = d.to_fmpz_poly();
    if (in && id && in->degree() <= int64_t(kMaxFlintDegree) && id->degree() <= int64_t(kMaxFlintDegree)) {
      FmpzPoly G = FmpzPoly::gcd(*in, *id);
      // A gcd of degree 0 is an integer, and the shared integer content is already gone, so only a
      // positive degree leaves something to divide out.
      if (G.degree() > 0) {
        n = MultiPoly::from_fmpz_poly(FmpzPoly::div(*in, G), n.vars);
        d = MultiPoly::from_fmpz_poly(FmpzPoly::div(*id, G), d.vars);
      }
    }
  }
  // Negating both sides keeps the value, so x / (-2) becomes -x / 2. It comes after the divisions
  // so that the sign is tested on the final denominator.
  if (d.leading_sign() < 0) {
    n = MultiPoly::neg(std::move(n));
    d = MultiPoly::neg(std::move(d));
  }
  return RationalFunction{std::move(n), std::move(d)};
}

std::expected<RationalFunction, ConversionErrorKind> RationalFunction::from_symbolic(const ExprPool& pool,
                                                                                     ExprId numer, ExprId denom,
                                                                                     std::vector<ExprId> vars) {
  // vars is passed to both reads and not moved, so numerator and denominator share one variable
  // list.
  auto n = MultiPoly::from_symbolic(pool, numer, vars);
  if (!n) return std::unexpected(n.error());
  auto d = MultiPoly::from_symbolic(pool, denom, vars);
  if (!d) return std::unexpected(d.error());
  return make(std::move(*n), std::move(*d));
}

RationalFunction RationalFunction::from_constant(const std::vector<ExprId>& vars, int64_t c) {
  return RationalFunction{MultiPoly::from_constant(vars, c), MultiPoly::from_constant(vars, 1)};
}

namespace {

const ConversionErrorKind kTooLarge{ConversionErrorKind::ResultTooLarge, {}};

}  // namespace

// Sums and products of polynomials (denominator one) are already in lowest
// terms: no GCD is asked for them.
std::expected<RationalFunction, ConversionErrorKind> RationalFunction::add(RationalFunction a, RationalFunction b) {
  if (a.denom.is_one() && b.denom.is_one())
    return RationalFunction{MultiPoly::add(std::move(a.numer), std::move(b.numer)), std::move(a.denom)};
  if (!rational_function_operation_fits(a, b)) return std::unexpected(kTooLarge);
  // Both denominators are needed again for the product below, so they are moved only there. For
  // 1/x + 1/x^2 this gives (x^2 + x) / x^3, which make reduces to (x + 1) / x^2.
  MultiPoly n = MultiPoly::add(MultiPoly::mul(a.numer, b.denom), MultiPoly::mul(b.numer, a.denom));
  return make(std::move(n), MultiPoly::mul(std::move(a.denom), std::move(b.denom)));
}

std::expected<RationalFunction, ConversionErrorKind> RationalFunction::sub(RationalFunction a, RationalFunction b) {
  return add(std::move(a), neg(std::move(b)));
}

std::expected<RationalFunction, ConversionErrorKind> RationalFunction::mul(RationalFunction a, RationalFunction b) {
  if (a.denom.is_one() && b.denom.is_one()) {
    if (!multipoly_product_fits(a.numer, b.numer)) return std::unexpected(kTooLarge);
    return RationalFunction{MultiPoly::mul(std::move(a.numer), std::move(b.numer)), std::move(a.denom)};
  }
  if (!rational_function_operation_fits(a, b)) return std::unexpected(kTooLarge);
  // Factors are not cancelled across the operands first: (x / y) * (y / x) forms xy / (xy), and
  // make reduces it to 1.
  MultiPoly n = MultiPoly::mul(std::move(a.numer), std::move(b.numer));
  return make(std::move(n), MultiPoly::mul(std::move(a.denom), std::move(b.denom)));
}

std::expected<RationalFunction, ConversionErrorKind> RationalFunction::div(RationalFunction a, RationalFunction b) {
  // Tested before the size check, so dividing by zero reports ZeroDenominator whatever the operand
  // sizes.
  if (b.numer.is_zero()) return std::unexpected(kZeroDenominator);
  if (!rational_function_operation_fits(a, b)) return std::unexpected(kTooLarge);
  MultiPoly n = MultiPoly::mul(std::move(a.numer), std::move(b.denom));
  // b.numer may have a negative leading coefficient; make moves the sign up, so 1 / (-x) becomes
  // -1 / x.
  return make(std::move(n), MultiPoly::mul(std::move(a.denom), std::move(b.numer)));
}

RationalFunction RationalFunction::neg(RationalFunction a) {
  // The denominator is untouched, so its leading sign stays positive and no call to make is
  // needed.
  a.numer = MultiPoly::neg(std::move(a.numer));
  return a;
}

namespace {

// Powers whose exponents would pass 2^32 - 1, or whose coefficients would
// outgrow the size bound, are refused before any multiplication.
// Why p^e cannot be formed, if it cannot: an exponent past 32 bits, or a
// result past the size caps.
std::optional<ConversionErrorKind> power_refusal(const MultiPoly& p, uint64_t e) {
  uint64_t top_exp = 0;
  for (uint64_t d : p.degrees()) top_exp = std::max(top_exp, d);
  // The division by e tests top_exp * e > 2^32 - 1 without overflow, and e is at least 1 because
  // pow returns early for n = 0. For x^3 the largest e that passes is 1431655765, giving exponent
  // 4294967295.
  if (e > UINT32_MAX || (top_exp > 0 && top_exp > UINT32_MAX / e))
    return ConversionErrorKind{ConversionErrorKind::ExponentTooLarge, {}};
  if (!power_size_ok(p.coefficient_bits(), p.length(), e, p.dense_power_terms(e)))
    return ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}};
  return std::nullopt;
}

}  // namespace

// Square-and-multiply reaches the same normal form as |n| successive products.
std::expected<RationalFunction, ConversionErrorKind> RationalFunction::pow(RationalFunction b, int64_t n) {
  // Copied now because the inversion below moves b's parts away before vars is last used.
  const std::vector<ExprId> vars = b.numer.vars;
  // Comes before the zero test, so a zero base to the power 0 gives 1.
  if (n == 0) return from_constant(vars, 1);
  {
    // Negating as unsigned is defined even for INT64_MIN, whose magnitude 2^63 does not fit in
    // int64_t.
    const uint64_t e = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    if (auto why = power_refusal(b.numer, e)) return std::unexpected(*why);
    if (auto why = power_refusal(b.denom, e)) return std::unexpected(*why);
  }
  if (n < 0) {
    if (b.numer.is_zero()) return std::unexpected(kZeroDenominator);
    // The old numerator may have a negative leading sign, so the inverse goes through make: -x / 2
    // inverts to 2 / (-x) and becomes -2 / x.
    auto inv = make(std::move(b.denom), std::move(b.numer));
    if (!inv) return inv;
    b = std::move(*inv);
  }
  // Every value here is already in lowest terms, and powers of a coprime
  // numerator and denominator stay coprime: no GCD is asked for.
  if (n == 1 || n == -1) return b;
  uint64_t e = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  RationalFunction acc = from_constant(vars, 1);
  // Replaces p by p * q, or returns false with p unchanged when the product is too large. Since p
  // is moved from, q must be a different object.
  const auto times = [](MultiPoly& p, const MultiPoly& q) {
    if (!multipoly_product_fits(p, q)) return false;
    p = MultiPoly::mul(std::move(p), q);
    return true;
  };
  for (;;) {
    if (e & 1u)
      if (!times(acc.numer, b.numer) || !times(acc.denom, b.denom)) return std::unexpected(kTooLarge);
    e >>= 1;
    // Leaving before the squaring keeps an unused square from failing the call on size: n = 3
    // needs b and b^2, but not b^4.
    if (e == 0) break;
    // Copies are needed because times moves from its first argument while it reads the second.
    const MultiPoly bn = b.numer, bd = b.denom;
    if (!times(b.numer, bn) || !times(b.denom, bd)) return std::unexpected(kTooLarge);
  }
  return acc;
}

std::string RationalFunction::fmt() const {
  // A denominator of one is not printed, and the numerator then has no brackets.
  if (denom.is_one()) return numer.fmt();
  std::string s(1, '(');
  s += numer.fmt();
  s += ") / (";
  s += denom.fmt();
  s += ')';
  return s;
}

}  // namespace quorvane
