/*
 * Turns expressions into polynomials with rational coefficients over an ordered variable list, and
 * turns such polynomials, or single coefficients of them, back into expressions. The forward path
 * first checks that the expression can be walked, then refuses on size bounds estimated from its
 * structure, and only then expands it recursively from the leaves up. During expansion the term
 * counts of each product are charged before it is formed, so the estimate and the real work are
 * limited separately. Refusals travel as values: a solve error for input that is no polynomial, a
 * budget failure for one too large.
 */
#include "ideal/convert.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/internal_error.hpp"
#include "errors/algebra_codes.hpp"
#include "poly/depth_guard.hpp"
#include "poly/fmpz_mpoly.hpp"
#include "poly/size_estimate.hpp"
#include "poly/size_limits.hpp"

namespace quorvane::ideal {

namespace {

// Largest product (in term pairs) a conversion multiplies out.
constexpr size_t kMaxProductPairs = size_t(1) << 24;

using Result = std::expected<GbPoly, ConversionFailure>;

std::string too_large(const std::string& exponent) {
  return "exponent " + exponent + " is too large (exponents are limited to 2^32 - 1)";
}

Result fail(std::string text) { return std::unexpected(ConversionFailure{SolveError::not_polynomial(std::move(text))}); }

// Converts each shared node once (a product of sixty nested squarings is 61
// nodes), a run of equal factors as one power, and charges every product's
// term pairs against the step cap: the work is that of the same polynomial
// written as a power.
class Converter {
 public:
  Converter(const ExprPool& pool, const std::vector<ExprId>& vars) : pool_(pool), vars_(vars) {}

  Result of(ExprId e) {
    // Returned by value because converting a child may insert into the map, and a flat hash map
    // moves its entries when it grows. Failures are not stored, since the first one ends the whole
    // conversion.
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    auto r = convert(e);
    if (r) memo_.emplace(e, *r);
    return r;
  }

 private:
  Result product(const GbPoly& a, const GbPoly& b) {
    // The charge comes before the multiplication, so a refused product is never built.
    if (auto t = charge(a.terms.size(), b.terms.size()); !t) return std::unexpected(t.error());
    auto m = GbPoly::mul(a, b);
    if (!m) return std::unexpected(ConversionFailure{m.error()});
    return std::move(*m);
  }

  // Square-and-multiply with the same caps and charges as `product`; the
  // products themselves are FLINT's on the integer multiple of the base
  // (b = B/L, b^k = B^k/L^k): coefficient-wise rationals took seconds for
  // (x + 1)^4096.
  Result power(const GbPoly& b, unsigned long k) {
    const size_t n = vars_.size();
    if (k == 0) return GbPoly::constant(1, n);
    mpz_class den = 1;
    TermMap scaled;
    // The least common denominator makes every scaled coefficient an integer. For x/2 + 1/3 it is
    // 6 and the scaled base is 3x + 2; squaring gives 9x^2 + 12x + 4, to be divided by 6^2 = 36.
    for (const auto& [e, c] : b.terms) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
    for (const auto& [e, c] : b.terms) scaled.emplace(e, mpz_class(c * den));
    // With an empty variable list the context still gets one variable; resizing the exponents to n
    // below drops that slot again.
    const auto ctx = flint_context(std::max<size_t>(n, 1));
    std::unique_ptr<FmpzMpoly> base = to_fmpz_mpoly(scaled, ctx), result;
    // For k = 5 the result takes b, the base is squared to b^2 and then b^4, and the last round
    // multiplies them to b^5.
    for (unsigned long left = k; left > 0; left /= 2) {
      if (left % 2 == 1) {
        if (!result) {
          result = std::make_unique<FmpzMpoly>(ctx);
          fmpz_mpoly_set(result->get(), base->get(), ctx->get());
        } else if (auto t = charge(result->length(), base->length()); !t) {
          return std::unexpected(t.error());
        } else {
          fmpz_mpoly_mul(result->get(), result->get(), base->get(), ctx->get());
        }
      }
      // No squaring follows the last bit: its product would go unused, yet would be charged and
      // could exceed a cap.
      if (left > 1) {
        if (auto t = charge(base->length(), base->length()); !t) return std::unexpected(t.error());
        fmpz_mpoly_mul(base->get(), base->get(), base->get(), ctx->get());
      }
    }
    // The refusal GbPoly::mul gives a total degree past 2^32 - 1.
    for (uint64_t d : result->degrees())
      if (d > std::numeric_limits<uint32_t>::max()) return std::unexpected(ConversionFailure{exponent_overflow()});
    mpz_class scale;
    mpz_pow_ui(scale.get_mpz_t(), den.get_mpz_t(), k);
    GbPoly out = GbPoly::zero(n);
    for (auto& [e, c] : from_fmpz_mpoly(*result)) {
      // Single exponents that fit 32 bits can still sum past them: x^(2^31)·y^(2^31) has total
      // degree 2^32. The sum is therefore taken in 64 bits.
      uint64_t total = 0;
      for (uint32_t d : e) total += d;
      if (total > std::numeric_limits<uint32_t>::max()) return std::unexpected(ConversionFailure{exponent_overflow()});
      Exponents slots = e;
      slots.resize(n, 0);
      out.terms.emplace(std::move(slots), mpq_class(c, scale));
    }
    // The common scale leaves fractions unreduced, such as 12/36 for 1/3, and GMP's rational
    // arithmetic and comparison expect canonical form.
    for (auto& [e, c] : out.terms) c.canonicalize();
    return out;
  }

  // The caps and charges of one product of `a` by `b` terms.
  std::expected<void, ConversionFailure> charge(uint64_t a, uint64_t b) {
    const uint64_t pairs = a * b;
    // The limit itself is allowed: 4096 by 4096 terms is exactly 2^24 pairs and passes. This cap
    // is per product, while work_ adds up over the whole conversion.
    if (pairs > kMaxProductPairs) return std::unexpected(ConversionFailure{cap_exhausted(kMaxProductPairs, pairs)});
    work_ += pairs;
    if (work_ > work_cap_) return std::unexpected(ConversionFailure{cap_exhausted(work_cap_, work_)});
    if (auto t = poll(); !t) return std::unexpected(ConversionFailure{t.error()});
    return {};
  }

  Result convert(ExprId e) {
    const size_t n = vars_.size();
    // This must precede the switch, or a listed symbol or function node would be refused there
    // instead of becoming its slot's variable.
    for (size_t i = 0; i < n; ++i)
      if (vars_[i] == e) return GbPoly::variable(n, i);
    const ExprData& node = pool_.node(e);
    switch (kind_of(node)) {
      case NodeKind::Symbol: return fail("free symbol '" + std::get<node::Symbol>(node).name + "' not in variable list");
      case NodeKind::Integer: return GbPoly::constant(mpq_class(std::get<node::Integer>(node).value.inner), n);
      case NodeKind::Rational: return GbPoly::constant(std::get<node::Rational>(node).value.inner, n);
      case NodeKind::Float: {
        const double d = mpfr_get_d(std::get<node::Float>(node).value.inner.get(), MPFR_RNDN);
        if (!std::isfinite(d)) return GbPoly::zero(n);
        mpq_class q;
        // The conversion from double is exact, so a float becomes the binary fraction it holds:
        // 0.5 gives 1/2, but 0.1 gives a fraction with a power of two below it, not 1/10. Digits
        // beyond double precision were already rounded away.
        mpq_set_d(q.get_mpq_t(), d);
        return GbPoly::constant(q, n);
      }
      case NodeKind::Add: {
        GbPoly acc = GbPoly::zero(n);
        for (ExprId c : std::get<node::Add>(node).children) {
          auto t = of(c);
          if (!t) return t;
          acc = GbPoly::add(acc, *t);
        }
        return acc;
      }
      case NodeKind::Mul: {
        GbPoly acc = GbPoly::constant(1, n);
        const auto& children = std::get<node::Mul>(node).children;
        // Only neighbouring equal children form a run. For x, x, x, y the first pass has j - i = 3
        // and multiplies by x^3, the second by y; x, y, x takes three separate products.
        for (size_t i = 0; i < children.size();) {
          size_t j = i + 1;
          while (j < children.size() && children[j] == children[i]) ++j;
          auto t = of(children[i]);
          if (!t) return t;
          if (j - i > 1) t = power(*t, j - i);
          i = j;
          if (!t) return t;
          auto m = product(acc, *t);
          if (!m) return m;
          acc = std::move(*m);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(node);
        const ExprData& en = pool_.node(p.exp);
        if (kind_of(en) != NodeKind::Integer) return fail("symbolic or non-integer exponent");
        const mpz_class& k = std::get<node::Integer>(en).value.inner;
        if (k < 0) {
          // A rational constant to a negative power is a rational: x/2 is a polynomial over Q.
          const NodeKind base_kind = pool_.kind(p.base);
          if (base_kind != NodeKind::Integer && base_kind != NodeKind::Rational)
            return fail("negative exponent " + k.get_str() + " in polynomial");
          mpq_class b = base_kind == NodeKind::Integer ? mpq_class(std::get<node::Integer>(pool_.node(p.base)).value.inner)
                                                       : std::get<node::Rational>(pool_.node(p.base)).value.inner;
          // Zero has no inverse, and the magnitude of the exponent is held to 4096, so the get_ui
          // calls below lose nothing.
          if (b == 0 || !mpz_class(-k).fits_ulong_p() || mpz_class(-k) > 4096)
            return fail("negative exponent " + k.get_str() + " in polynomial");
          mpq_class power;
          // Numerator and denominator trade places: (2/3)^-2 becomes 3^2/2^2 = 9/4. Canonicalizing
          // also moves the sign up, as (-2)^-3 first gives 1/-8.
          mpz_pow_ui(power.get_num_mpz_t(), b.get_den_mpz_t(), mpz_class(-k).get_ui());
          mpz_pow_ui(power.get_den_mpz_t(), b.get_num_mpz_t(), mpz_class(-k).get_ui());
          power.canonicalize();
          return GbPoly::constant(power, n);
        }
        if (k > std::numeric_limits<uint32_t>::max()) return fail(too_large(k.get_str()));
        // The base is converted even when k is 0, so a base that is no polynomial is refused
        // although the power would be 1. The range check above makes k.get_ui() exact.
        auto base = of(p.base);
        if (!base) return base;
        return power(*base, k.get_ui());
      }
      case NodeKind::Func: return fail("function '" + std::get<node::Func>(node).name + "' is not a polynomial");
      default: return fail("unsupported expression node");
    }
  }

  // Pool and variable list are held by reference and must outlive the converter. Memo entries are
  // valid only for this pair, as a polynomial's slots follow the order of the list.
  const ExprPool& pool_;
  const std::vector<ExprId>& vars_;
  absl::flat_hash_map<ExprId, GbPoly> memo_;
  uint64_t work_ = 0;
  const uint64_t work_cap_ = budget_step_cap();
};

// The refusals of the conversion, read from the shared structure before any
// product is formed: a degree past 32 bits, a coefficient or all of them past
// the numbers caps (3 squared sixty times is 2^61 bits, 3^(2^32 - 1) one
// number of 6.8·10^9 bits), or a product past the pair cap.
std::optional<ConversionFailure> size_refusal(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars) {
  const ExpansionBound b = expansion_bound(pool, expr, vars, false);
  // Converting a double outside the range of uint64_t is undefined behaviour, so estimates from
  // 2^64 up are reported as the largest value.
  const auto saturated = [](double v) { return v >= 0x1p64 ? UINT64_MAX : uint64_t(v); };
  if (auto why = bound_refusal(b)) {
    if (why->variant == ConversionErrorKind::ExponentTooLarge) {
      const double top = *std::max_element(b.degrees.begin(), b.degrees.end());
      return SolveError::not_polynomial(too_large(fmt::format("{:.0f}", top)));
    }
    return cap_exhausted(uint64_t(kMaxPowerTotalBits), saturated(b.terms * b.bits));
  }
  if (b.largest_product > double(kMaxProductPairs)) return cap_exhausted(kMaxProductPairs, saturated(b.largest_product));
  return std::nullopt;
}

}  // namespace

std::string SolveError::to_string() const {
  return coded().message;
}

// The numbers 0, 1 and 2 are positions in kSolveErrors and must stay in step with that table. A
// count mismatch leaves the switch and takes the last return.
errors::CodedError SolveError::coded() const {
  switch (kind) {
    case Kind::NotPolynomial: return errors::coded(errors::kSolveErrors, 0, {detail});
    case Kind::UnsupportedDegree: return errors::coded(errors::kSolveErrors, 1, {std::to_string(degree)});
    case Kind::EquationCountMismatch: break;
  }
  return errors::coded(errors::kSolveErrors, 2);
}

std::expected<GbPoly, ConversionFailure> expr_to_gbpoly(const ExprPool& pool, ExprId expr,
                                                        const std::vector<ExprId>& vars) {
  // This comes first because the converter recurses as deep as the expression is nested.
  require_walkable(pool, expr);
  if (auto why = size_refusal(pool, expr, vars)) return std::unexpected(std::move(*why));
  return Converter(pool, vars).of(expr);
}

ExprId rational_to_expr(const mpq_class& q, ExprPool& pool) {
  // Expects q in lowest terms: 4/2 left unreduced has denominator 2 and would miss the integer
  // branch.
  if (q.get_den() == 1) return pool.integer(BigInt(q.get_num()));
  return pool.from_rational(q);
}

std::optional<ExprId> gbpoly_to_expr(const GbPoly& p, const std::vector<ExprId>& vars, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    if (c == 0) continue;
    std::vector<ExprId> factors;
    for (size_t i = 0; i < e.size(); ++i) {
      // Unused slots are skipped before the variable lookup, so an exponent vector longer than
      // vars is accepted while its extra slots are zero.
      if (e[i] == 0) continue;
      if (i >= vars.size()) return std::nullopt;
      if (e[i] == 1) {
        factors.push_back(vars[i]);
      } else {
        const ExprId k = pool.integer(BigInt(mpz_class(e[i])));
        factors.push_back(pool.intern(node::Pow{vars[i], k}));
      }
    }
    // A coefficient of 1 is left out beside other factors, so x^2 is not written 1·x^2. The
    // constant term 1 has no factors and goes on to be emitted as a number.
    if (!factors.empty() && c == 1) {
      terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
      continue;
    }
    const ExprId coefficient = rational_to_expr(c, pool);
    if (factors.empty()) {
      terms.push_back(coefficient);
      continue;
    }
    factors.insert(factors.begin(), coefficient);
    terms.push_back(pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Keeps the terms whose exponent in slot k is d and drops that slot. For 3x^2·y + x^2 + 5y with x
// in slot k, d = 2 gives 3y + 1, d = 0 gives 5y, and d = 1 matches nothing and gives 0.
ExprId coefficient_of_power(const GbPoly& p, size_t k, uint32_t d, const std::vector<ExprId>& vars,
                            const std::vector<std::optional<ExprId>>& assignment, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    // A slot past the end of the exponent vector counts as exponent 0.
    if ((k < e.size() ? e[k] : 0) != d) continue;
    std::vector<ExprId> factors;
    if (c != 1) factors.push_back(rational_to_expr(c, pool));
    for (size_t i = 0; i < e.size(); ++i) {
      if (i == k || e[i] == 0) continue;
      ExprId value;
      if (i < assignment.size() && assignment[i]) value = *assignment[i];
      else if (i < vars.size()) value = vars[i];
      else throw InternalError("coefficient_of_power: a slot without variable or value");
      if (e[i] == 1) {
        factors.push_back(value);
      } else {
        const ExprId w = pool.integer(BigInt(mpz_class(e[i])));
        factors.push_back(pool.intern(node::Pow{value, w}));
      }
    }
    // No factors means the term was exactly x_k^d with coefficient 1, which contributes 1 to the
    // sum.
    if (factors.empty()) terms.push_back(pool.integer_i32(1));
    else terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::vector<ExprId> coefficients_in(const GbPoly& p, size_t k, uint32_t lo, uint32_t hi,
                                    const std::vector<ExprId>& vars,
                                    const std::vector<std::optional<ExprId>>& assignment, ExprPool& pool) {
  std::vector<ExprId> out;
  // The counter has 64 bits because a 32-bit one would wrap to 0 after hi = 2^32 - 1 and never end
  // the loop. Entry j of the result belongs to the power lo + j, with zeros kept for absent
  // powers; each entry rescans all terms of p.
  for (uint64_t d = lo; d <= hi; ++d) out.push_back(coefficient_of_power(p, k, uint32_t(d), vars, assignment, pool));
  return out;
}

}  // namespace quorvane::ideal
