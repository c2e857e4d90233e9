/*
 * Computes t(k+1)/t(k) as a reduced quotient of polynomials by recursion over the expression.
 * hypergeometric_term_ratio dispatches on the node kind: products multiply the quotients of their
 * factors, and integer powers raise the quotient of their base. A constant raised to an exponent
 * in k goes through geometric_term_ratio, which needs the slope of the exponent and the exact
 * value of the base, and Γ factors go through gamma_shift_ratio. The first refusal is passed up
 * unchanged as the error. Size limits are tested before the multiplication or power they guard.
 */
#include "sum/term_ratio.hpp"

#include <algorithm>
#include <limits>

#include "budget/budget.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// Larger gamma slopes and powers would build polynomials or constants of
// millions of terms or bits (and Gosper's algorithm refuses quotients of
// larger degree anyway); they are refused before any work.
constexpr int64_t kMaxGammaSlope = int64_t(1) << 10;
constexpr uint64_t kMaxQuotientDegree = uint64_t(1) << 10;
constexpr uint64_t kMaxConstantBits = uint64_t(1) << 22;

std::unexpected<SumErrorKind> refuse(std::string message) { return std::unexpected(not_hypergeometric(std::move(message))); }

QPoly integer_coefficients(const UniPoly& p) {
  QPoly r;
  for (const mpz_class& c : p.coefficients()) r.emplace_back(c);
  return qpoly_trimmed(std::move(r));
}

// Keeping exponents to 32 bits means they can be negated in int64_t without overflow, even the
// smallest one.
bool fits_i32(const mpz_class& v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// q^e for a nonnegative e, refused when the result would outgrow the cap.
std::expected<mpq_class, SumErrorKind> constant_power(const mpq_class& q, uint64_t e) {
  const uint64_t bits = std::max<uint64_t>(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
  // A number of b bits is at least 2^(b−1), so its e-th power needs at least e·(b−1) bits.
  // Dividing the cap by e avoids overflow in that product. For 4, b = 3, and exponents above 2^21
  // are refused.
  if (e > 1 && bits > 1 && (bits - 1) > kMaxConstantBits / e) return refuse("exponent too large");
  // Values of 1 and −1 pass both size tests, since their powers do not grow.
  if (e > 1 && bits == 1 && mpz_cmpabs_ui(q.get_num_mpz_t(), 1) != 0 && e > kMaxConstantBits) return refuse("exponent too large");
  mpz_class n, d;
  // Matters where unsigned long is narrower than 64 bits: the casts below would otherwise cut the
  // exponent short.
  if (e > std::numeric_limits<unsigned long>::max()) return refuse("exponent too large");
  mpz_pow_ui(n.get_mpz_t(), q.get_num_mpz_t(), (unsigned long)e);
  mpz_pow_ui(d.get_mpz_t(), q.get_den_mpz_t(), (unsigned long)e);
  mpq_class r(n, d);
  r.canonicalize();
  return r;
}

std::expected<QFrac, SumErrorKind> power_of_quotient(const QFrac& q, uint64_t e) {
  // A quotient of 1 is returned before the limits apply, so a factor free of k may carry a large
  // power.
  if (e == 0 || q == QFrac::one()) return QFrac::one();
  const uint64_t deg = uint64_t(std::max<int64_t>({qpoly_degree(q.num), qpoly_degree(q.den), 1}));
  // The degree of the result is deg·e, held to 1024; for degree 3 the largest e is 341. Counting a
  // constant as degree 1 limits its exponent too, and makes the narrowing to 32 bits below
  // lossless.
  if (e > kMaxQuotientDegree / deg || !qfrac_power_fits(q, e)) return refuse("exponent too large");
  return qfrac_pow(q, uint32_t(e));
}

std::expected<QFrac, SumErrorKind> ratio_of_power(const ExprPool& pool, const node::Pow& p, ExprId k) {
  // The geometric case must come first, because the exponent in 2^k is not an integer literal and
  // would be refused below.
  if (is_free_of(p.base, k, pool) && !is_free_of(p.exp, k, pool)) return geometric_term_ratio(pool, p.base, p.exp, k);
  const auto* ei = std::get_if<node::Integer>(&pool.node(p.exp));
  if (!ei) return refuse("non-integer exponent");
  const mpz_class& e = ei->value.inner;
  if (!fits_i32(e)) return refuse("exponent too large");
  if (e == 0) return QFrac::one();
  auto q = hypergeometric_term_ratio(pool, p.base, k);
  if (!q) return q;
  const int64_t v = e.get_si();
  if (v > 0) return power_of_quotient(*q, uint64_t(v));
  // A negative power inverts the quotient first, so that the power is taken with a positive
  // exponent: k^(−2) turns (k+1)/k into k/(k+1) and squares it.
  auto inv = qfrac_inv(*q);
  if (!inv) return refuse("zero base raised to a negative power");
  return power_of_quotient(*inv, uint64_t(-v));
}

std::expected<QFrac, SumErrorKind> ratio_of_gamma(const ExprPool& pool, const node::Func& f, ExprId k) {
  if (f.name != "gamma" || f.args.size() != 1) return refuse("unsupported hypergeometric factor `" + f.name + "`");
  // The offset may be any rational (Γ(k + 1/2)); the slope must be an integer
  // for the quotient to be a rational function of k.
  auto u = univariate_terms_q(f.args[0], k, pool);
  if (!u) return refuse("gamma argument must be polynomial in k: " + u.error().message());
  // The terms are ordered by exponent, so the last one gives the degree.
  if (!u->empty() && u->rbegin()->first >= 2) return refuse("gamma argument must be linear in k");
  const mpq_class b = u->contains(0) ? u->at(0) : mpq_class(0);
  const mpq_class a = u->contains(1) ? u->at(1) : mpq_class(0);
  // Γ(2k + 1/2) passes with a = 2 and b = 1/2, while Γ(k/2) is refused: its shift moves the
  // argument by a half, which leaves no finite product of linear factors.
  if (a.get_den() != 1 || !a.get_num().fits_slong_p()) return refuse("gamma slope");
  return gamma_shift_ratio(a.get_num().get_si(), b);
}

}  // namespace

std::optional<QFrac> rational_function_of(const ExprPool& pool, ExprId e, ExprId k) {
  auto nd = expr_to_qpoly_pair(e, k, pool);
  // An identically zero denominator yields none, so qfrac_reduce is not given one.
  if (!nd || qpoly_trimmed(nd->second).empty()) return std::nullopt;
  return qfrac_reduce(std::move(nd->first), std::move(nd->second));
}

std::expected<QFrac, SumErrorKind> hypergeometric_term_ratio(const ExprPool& pool, ExprId t, ExprId k) {
  budget_poll();
  // Coefficients run from the constant term upwards, so this is (1 + k)/(0 + k).
  if (t == k) return qfrac_reduce({mpq_class(1), mpq_class(1)}, {mpq_class(0), mpq_class(1)});
  const ExprData& n = pool.node(t);
  // The index itself was handled above, so a symbol reaching this point does not change with k and
  // has quotient 1.
  if (std::holds_alternative<node::Symbol>(n) || std::holds_alternative<node::Integer>(n) ||
      std::holds_alternative<node::Rational>(n) || std::holds_alternative<node::Float>(n))
    return QFrac::one();
  if (std::holds_alternative<node::Add>(n)) {
    auto p = UniPoly::from_symbolic(t, k, pool);
    if (!p) {
      // A sum of rational functions of k (k + 1/2, 1/k − 1/(k+1)) is one rational
      // function f, and its quotient is f(k+1)/f(k).
      if (auto f = rational_function_of(pool, t, k)) {
        // Zero has no inverse, and the result of qfrac_inv is dereferenced unchecked below, so a
        // zero sum must leave here. Its quotient is taken as 1, as for the zero polynomial further
        // down.
        if (f->is_zero()) return QFrac::one();
        return qfrac_mul(qfrac_shift(*f, 1), *qfrac_inv(*f));
      }
      return refuse("expected polynomial in k: " + p.error().message());
    }
    QPoly q = integer_coefficients(*p);
    if (q.empty()) return QFrac::one();
    // Replaces k by k + 1 in the numerator: k² + 1 gives (k² + 2k + 2)/(k² + 1).
    return qfrac_reduce(qpoly_compose_affine(q, 1, 1), q);
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // A run of equal factors is a power, with the power's caps: a product of
    // nested squarings (a few dozen shared nodes) is read once per level.
    QFrac r = QFrac::one();
    const auto& factors = m->children;
    for (size_t i = 0; i < factors.size();) {
      // Only neighbouring equal factors form a run. Equal factors standing apart are read
      // separately and give the same product, just with more work.
      size_t j = i + 1;
      while (j < factors.size() && factors[j] == factors[i]) ++j;
      auto q = hypergeometric_term_ratio(pool, factors[i], k);
      if (q && j - i > 1) q = power_of_quotient(*q, j - i);
      if (!q) return q;
      i = j;
      r = qfrac_mul(r, *q);
    }
    return r;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) return ratio_of_power(pool, *p, k);
  if (const auto* f = std::get_if<node::Func>(&n)) return ratio_of_gamma(pool, *f, k);
  return refuse("unsupported expression shape");
}

std::expected<QFrac, SumErrorKind> gamma_shift_ratio(int64_t a, const mpq_class& b) {
  if (a == 0) return QFrac::one();
  if (a < 0) return refuse("gamma linear argument with negative slope not supported");
  if (a > kMaxGammaSlope) return refuse("gamma slope");
  // Applying Γ(x+1) = x·Γ(x) a times gives ∏ (a·k + b + j) for j from 0 to a − 1. For a = 2 and b
  // = 1, Γ(2k+3)/Γ(2k+1) = (2k+1)(2k+2).
  QPoly p{mpq_class(1)};
  for (int64_t j = 0; j < a; ++j) {
    budget_poll();
    p = qpoly_mul(p, QPoly{b + j, mpq_class(a)});
  }
  return QFrac::polynomial(std::move(p));
}

std::expected<QFrac, SumErrorKind> geometric_term_ratio(const ExprPool& pool, ExprId b, ExprId e, ExprId k) {
  auto q = rational_constant_value(pool, b);
  if (!q) return std::unexpected(q.error());
  // A zero base has no quotient, and a negative slope takes a reciprocal below.
  if (*q == 0) return refuse("geometric term with zero base");
  auto mu = geometric_exponent_slope(pool, e, k);
  if (!mu) return std::unexpected(mu.error());
  if (*mu == 0) return QFrac::one();
  // Takes the absolute value without negating the smallest int64_t, which would overflow. For −3
  // this is 2 + 1 = 3.
  const uint64_t m = *mu < 0 ? uint64_t(-(*mu + 1)) + 1 : uint64_t(*mu);
  auto v = constant_power(*q, m);
  if (!v) return std::unexpected(v.error());
  // Only the slope matters, since the constant part of the exponent cancels: 2^(3 − 2k) has slope
  // −2 and quotient 1/4.
  return QFrac::constant(*mu < 0 ? mpq_class(1 / *v) : *v);
}

std::expected<int64_t, SumErrorKind> geometric_exponent_slope(const ExprPool& pool, ExprId e, ExprId k) {
  budget_poll();
  if (e == k) return 1;
  const ExprData& n = pool.node(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    // Summed as a big integer, so partial totals may exceed 64 bits; only the final slope has to
    // fit.
    mpz_class total = 0;
    for (ExprId c : a->children) {
      auto s = geometric_exponent_slope(pool, c, k);
      if (!s) return s;
      total += *s;
    }
    if (!total.fits_slong_p()) return refuse("geometric exponent slope must be an integer");
    return int64_t(total.get_si());
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    mpq_class c = 1;
    std::optional<int64_t> slope;
    for (ExprId f : m->children) {
      // Factors free of k are multiplied together and must be rational numbers, so n·k with a
      // symbol n is refused.
      if (is_free_of(f, k, pool)) {
        auto v = rational_constant_value(pool, f);
        if (!v) return std::unexpected(v.error());
        c *= *v;
        continue;
      }
      // A second factor containing k would make the exponent nonlinear, as in k·k.
      if (slope) return refuse("geometric exponent must be affine in k");
      auto s = geometric_exponent_slope(pool, f, k);
      if (!s) return s;
      slope = *s;
    }
    if (!slope) return 0;
    // Integrality is tested on the finished product, so fractions may cancel: (1/2)·(2k + 4) has
    // slope 1.
    const mpq_class s = c * *slope;
    if (s.get_den() != 1 || !s.get_num().fits_slong_p()) return refuse("geometric exponent slope must be an integer");
    return int64_t(s.get_num().get_si());
  }
  // A symbol such as n in k + n contributes slope 0, as it stays the same when k is shifted.
  if (is_free_of(e, k, pool)) return 0;
  return refuse("geometric exponent must be affine in k");
}

// Folds integers, rationals, products and integer powers exactly. Other shapes are refused,
// including a sum of numbers that has not been simplified.
std::expected<mpq_class, SumErrorKind> rational_constant_value(const ExprPool& pool, ExprId c) {
  budget_poll();
  const ExprData& n = pool.node(c);
  if (const auto* i = std::get_if<node::Integer>(&n)) return mpq_class(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value.inner;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    mpq_class v = 1;
    for (ExprId f : m->children) {
      auto x = rational_constant_value(pool, f);
      if (!x) return x;
      v *= *x;
    }
    return v;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    auto u = rational_constant_value(pool, p->base);
    if (!u) return u;
    const auto* ei = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!ei) return refuse("geometric base must be a rational constant");
    if (!fits_i32(ei->value.inner)) return refuse("constant exponent too large");
    const int64_t v = ei->value.inner.get_si();
    // Must precede the reciprocal at the end of this branch, which would divide by zero. A valid
    // case is (2/3)^(−2): the power gives 4/9, returned as 9/4.
    if (v < 0 && *u == 0) return refuse("zero geometric base");
    auto w = constant_power(*u, uint64_t(v < 0 ? -v : v));
    if (!w) return w;
    return v < 0 ? mpq_class(1 / *w) : *w;
  }
  return refuse("geometric base must be a rational constant");
}

}  // namespace quorvane
