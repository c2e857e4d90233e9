/*
 * Implements exact arithmetic on sparse integer polynomials and on fractions of them. Fractions
 * are built on the polynomial operations: their sums and products take gcds, divide by them
 * exactly and then fix the sign of the denominator. Gcds, divisions and factorisations of
 * non-constant polynomials pass through MultiPoly and back, while constants are handled directly
 * with GMP. Polynomial products share one flag per thread, which records exponent overflow until
 * take_param_exponent_overflow reads and clears it.
 */
#include "ideal/param_coeff.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "ideal/term_maps.hpp"
#include "poly/multipoly.hpp"

namespace quorvane::ideal {

namespace {

// Sticky: mul only ever sets it, so one check after many products still sees an overflow in an
// early one.
thread_local bool t_exponent_overflow = false;

std::vector<ExprId> slot_ids(size_t n) {
  std::vector<ExprId> ids(n);
  for (size_t i = 0; i < n; ++i) ids[i] = expr_id(uint32_t(i));
  return ids;
}

// Trailing zero exponents are stripped, so (2, 0, 0) becomes (2); from_multipoly pads them back.
// Both operands of an operation get the same ids 0 to n - 1, so their slots line up.
MultiPoly to_multipoly(const ParamPoly& p) {
  MultiPoly m{slot_ids(p.n), {}};
  for (const auto& [e, c] : p.terms) {
    ExpVec v = e;
    while (!v.empty() && v.back() == 0) v.pop_back();
    m.mutable_terms().emplace(std::move(v), c);
  }
  return m;
}

ParamPoly from_multipoly(const MultiPoly& m, size_t n) {
  ParamPoly p{{}, n};
  for (const auto& [v, c] : m.terms()) {
    if (c == 0) continue;
    Exponents e = v;
    // Keys must have n slots again, or equal monomials would sit in the map as different keys.
    e.resize(n, 0);
    p.terms.emplace(std::move(e), c);
  }
  return p;
}

bool all_divisible(const ParamPoly& a, const mpz_class& c) {
  return std::all_of(a.terms.begin(), a.terms.end(),
                     [&](const auto& t) { return mpz_divisible_p(t.second.get_mpz_t(), c.get_mpz_t()) != 0; });
}

}  // namespace

bool take_param_exponent_overflow() { return std::exchange(t_exponent_overflow, false); }

ParamPoly ParamPoly::constant(const mpz_class& z, size_t n) {
  ParamPoly p{{}, n};
  if (z != 0) p.terms.emplace(Exponents(n, 0), z);
  return p;
}

bool ParamPoly::is_single_constant() const {
  return terms.size() == 1 &&
         std::all_of(terms.begin()->first.begin(), terms.begin()->first.end(), [](uint32_t x) { return x == 0; });
}

bool ParamPoly::is_constant_one() const { return is_single_constant() && terms.begin()->second == 1; }

// Agrees with operator==, so an ordered set of polynomials merges exactly the equal ones. When one
// term list is a prefix of the other, the shorter ranks lower.
std::strong_ordering ParamPoly::operator<=>(const ParamPoly& o) const {
  auto a = terms.begin(), b = o.terms.begin();
  for (; a != terms.end() && b != o.terms.end(); ++a, ++b) {
    if (auto c = a->first <=> b->first; c != 0) return c;
    if (int c = cmp(a->second, b->second); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a != terms.end()) return std::strong_ordering::greater;
  if (b != o.terms.end()) return std::strong_ordering::less;
  return n <=> o.n;
}

mpz_class ParamPoly::content() const {
  // gcd(0, c) is |c|, so starting at 0 is neutral; the zero polynomial has content 0.
  mpz_class g = 0;
  for (const auto& [e, c] : terms) {
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) break;
  }
  return g;
}

ParamPoly ParamPoly::primitive_part() const {
  if (is_zero()) return *this;
  mpz_class c = content();
  // Giving the content the leading sign makes the result's leading coefficient positive: -6a + 4
  // is divided by -2 and becomes 3a - 2.
  if (leading_coefficient() < 0) c = -c;
  ParamPoly out = *this;
  for (auto& [e, v] : out.terms) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), c.get_mpz_t());
  return out;
}

ParamPoly ParamPoly::negated() const {
  ParamPoly out = *this;
  for (auto& [e, v] : out.terms) v = -v;
  return out;
}

ParamPoly ParamPoly::add(const ParamPoly& a, const ParamPoly& b) {
  ParamPoly out = a;
  add_term_map(out.terms, b.terms);
  return out;
}

ParamPoly ParamPoly::mul(const ParamPoly& a, const ParamPoly& b) {
  if (a.is_zero() || b.is_zero()) return ParamPoly{{}, a.n};
  auto scaled = [](const ParamPoly& p, const mpz_class& c) {
    ParamPoly out = p;
    for (auto& [e, v] : out.terms) v *= c;
    return out;
  };
  if (a.is_single_constant()) return scaled(b, a.terms.begin()->second);
  if (b.is_single_constant()) return scaled(a, b.terms.begin()->second);
  ParamPoly out{{}, a.n};
  for (const auto& [ea, ca] : a.terms)
    for (const auto& [eb, cb] : b.terms) {
      Exponents e(std::min(ea.size(), eb.size()));
      for (size_t k = 0; k < e.size(); ++k) {
        const uint64_t sum = uint64_t(ea[k]) + eb[k];
        // The clamped exponent may merge distinct monomials, so the product is then wrong; the
        // flag is the only sign of it, as mul still returns a value.
        if (sum > std::numeric_limits<uint32_t>::max()) t_exponent_overflow = true;
        e[k] = uint32_t(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
      }
      out.terms[std::move(e)] += ca * cb;
    }
  // Cancelled terms, such as ab in (a + b)(a - b), must go because is_zero only tests for an empty
  // map.
  std::erase_if(out.terms, [](const auto& t) { return t.second == 0; });
  return out;
}

ParamPoly ParamPoly::gcd(const ParamPoly& a, const ParamPoly& b) {
  if (a.is_zero()) return b.primitive_part();
  if (b.is_zero()) return a.primitive_part();
  if (a.is_single_constant() && b.is_single_constant()) {
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), a.terms.begin()->second.get_mpz_t(), b.terms.begin()->second.get_mpz_t());
    return constant(g, a.n);
  }
  if (a.n == 0) {
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), a.content().get_mpz_t(), b.content().get_mpz_t());
    return constant(g, a.n);
  }
  auto g = MultiPoly::gcd(to_multipoly(a), to_multipoly(b));
  // 1 divides everything, so callers stay correct and merely cancel nothing.
  if (!g) return constant(1, a.n);
  ParamPoly out = from_multipoly(*g, a.n);
  if (out.is_zero()) return constant(1, a.n);
  if (out.leading_coefficient() < 0) out = out.negated();
  return out;
}

std::optional<ParamPoly> ParamPoly::exact_div(const ParamPoly& a, const ParamPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return ParamPoly{{}, a.n};
  if (b.is_single_constant()) {
    const mpz_class& c = b.terms.begin()->second;
    if (c == 1) return a;
    // mpz_divexact is only defined for exact quotients, so each coefficient is tested before any
    // is divided.
    if (!all_divisible(a, c)) return std::nullopt;
    ParamPoly out = a;
    for (auto& [e, v] : out.terms) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), c.get_mpz_t());
    return out;
  }
  if (a.n == 0) return std::nullopt;
  auto q = MultiPoly::exact_div(to_multipoly(a), to_multipoly(b));
  if (!q) return std::nullopt;
  return from_multipoly(*q, a.n);
}

// Factors come without multiplicity, and constants are left out since they cannot vanish: 6a^2b
// yields a and b. If factoring fails, the primitive part stands in, as it has the same zeros.
std::vector<ParamPoly> ParamPoly::irreducible_factors() const {
  if (is_zero() || is_single_constant() || n == 0) return {};
  auto f = to_multipoly(*this).factor_z();
  if (!f) return {primitive_part()};
  std::vector<ParamPoly> out;
  for (const auto& [base, e] : f->factors) {
    ParamPoly p = from_multipoly(base, n);
    if (p.is_single_constant() || p.is_zero()) continue;
    out.push_back(p.primitive_part());
  }
  if (out.empty()) out.push_back(primitive_part());
  return out;
}

mpq_class sparse_poly_eval(const ParamPoly& p, const std::vector<mpq_class>& values) {
  mpq_class sum = 0;
  for (const auto& [e, c] : p.terms) {
    mpq_class term(c);
    for (size_t i = 0; i < e.size() && term != 0; ++i) {
      if (e[i] == 0) continue;
      const mpq_class v = i < values.size() ? values[i] : mpq_class(0);
      mpq_class power;
      // Numerator and denominator are raised separately: powers of coprime integers stay coprime,
      // so (-2/3)^2 = 4/9 needs no canonicalisation.
      mpz_pow_ui(power.get_num_mpz_t(), v.get_num_mpz_t(), e[i]);
      mpz_pow_ui(power.get_den_mpz_t(), v.get_den_mpz_t(), e[i]);
      term *= power;
    }
    sum += term;
  }
  return sum;
}

ParamCoeff ParamCoeff::from_rational(const mpq_class& c, size_t n) {
  if (c == 0) return zero(n);
  return {ParamPoly::constant(c.get_num(), n), ParamPoly::constant(c.get_den(), n)};
}

ParamCoeff ParamCoeff::from_poly(const ParamPoly& p) {
  if (p.is_zero()) return zero(p.n);
  return {p, ParamPoly::constant(1, p.n)};
}

// Negating both parts keeps the value. A denominator of -1 becomes 1, which the is_constant_one
// shortcuts rely on.
ParamCoeff ParamCoeff::normalize_sign(ParamPoly num, ParamPoly den) {
  if (!den.is_zero() && den.leading_coefficient() < 0) return {num.negated(), den.negated()};
  return {std::move(num), std::move(den)};
}

ParamCoeff ParamCoeff::reduce(const ParamPoly& num, const ParamPoly& den) {
  if (num.is_zero()) return zero(den.n);
  const ParamPoly g = ParamPoly::gcd(num, den);
  if (g.is_constant_one()) return normalize_sign(num, den);
  auto a = ParamPoly::exact_div(num, g);
  auto b = ParamPoly::exact_div(den, g);
  // A failed division returns the fraction unreduced but equal in value.
  if (!a || !b) return normalize_sign(num, den);
  return normalize_sign(std::move(*a), std::move(*b));
}

std::pair<ParamPoly, ParamPoly> cancel_common_factor(const ParamPoly& x, const ParamPoly& y) {
  if (x.is_constant_one() || y.is_constant_one()) return {x, y};
  const ParamPoly g = ParamPoly::gcd(x, y);
  if (g.is_constant_one()) return {x, y};
  auto a = ParamPoly::exact_div(x, g);
  auto b = ParamPoly::exact_div(y, g);
  if (!a || !b) return {x, y};
  return {std::move(*a), std::move(*b)};
}

// Works over the least common denominator to keep products small. For 1/6 + 1/10, g = 2, ap = 3
// and bp = 5 give s = 5 + 3 = 8 over l = 6 * 5 = 30; g2 = gcd(8, 2) = 2 then leaves 4/15.
ParamCoeff ParamCoeff::add(const ParamCoeff& a, const ParamCoeff& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (a.den.is_constant_one() && b.den.is_constant_one()) return from_poly(ParamPoly::add(a.num, b.num));
  if (a.den == b.den) return reduce(ParamPoly::add(a.num, b.num), a.den);
  const ParamPoly g = ParamPoly::gcd(a.den, b.den);
  // With coprime denominators and reduced operands, the sum over the product of the denominators
  // is already reduced.
  if (g.is_constant_one()) {
    ParamPoly s = ParamPoly::add(ParamPoly::mul(a.num, b.den), ParamPoly::mul(b.num, a.den));
    if (s.is_zero()) return zero(a.num.n);
    return normalize_sign(std::move(s), ParamPoly::mul(a.den, b.den));
  }
  auto ap = ParamPoly::exact_div(a.den, g);
  auto bp = ParamPoly::exact_div(b.den, g);
  if (!ap || !bp)
    return reduce(ParamPoly::add(ParamPoly::mul(a.num, b.den), ParamPoly::mul(b.num, a.den)),
                  ParamPoly::mul(a.den, b.den));
  ParamPoly s = ParamPoly::add(ParamPoly::mul(a.num, *bp), ParamPoly::mul(b.num, *ap));
  if (s.is_zero()) return zero(a.num.n);
  ParamPoly l = ParamPoly::mul(a.den, *bp);
  // For reduced operands, a factor shared by s and l must divide g, so the gcd is taken with g
  // instead of the larger l.
  const ParamPoly g2 = ParamPoly::gcd(s, g);
  if (g2.is_constant_one()) return normalize_sign(std::move(s), std::move(l));
  auto s2 = ParamPoly::exact_div(s, g2);
  auto l2 = ParamPoly::exact_div(l, g2);
  if (s2 && l2) return reduce(*s2, *l2);
  return normalize_sign(std::move(s), std::move(l));
}

void ParamCoeff::add_in_place(ParamCoeff& acc, const ParamCoeff& b) {
  if (acc.den.is_constant_one() && b.den.is_constant_one()) add_term_map(acc.num.terms, b.num.terms);
  else acc = add(acc, b);
}

// Cancels crosswise before multiplying, which keeps the factors small and leaves reduced operands
// with a reduced product. For 4/3 * 9/2, the pairs (4, 2) and (9, 3) become (2, 1) and (3, 1),
// giving 6.
ParamCoeff ParamCoeff::mul(const ParamCoeff& a, const ParamCoeff& b) {
  if (a.is_zero() || b.is_zero()) return zero(a.num.n);
  if (a.den.is_constant_one() && b.den.is_constant_one()) return from_poly(ParamPoly::mul(a.num, b.num));
  auto [an, bd] = cancel_common_factor(a.num, b.den);
  auto [bn, ad] = cancel_common_factor(b.num, a.den);
  return normalize_sign(ParamPoly::mul(an, bn), ParamPoly::mul(ad, bd));
}

std::optional<ParamCoeff> ParamCoeff::div(const ParamCoeff& a, const ParamCoeff& b) {
  if (b.is_zero()) return std::nullopt;
  // The inverse takes its denominator from b's numerator, which may be negative: -2/3 inverts to
  // 3/-2 and is turned into -3/2.
  return mul(a, normalize_sign(b.den, b.num));
}

std::optional<mpq_class> param_coeff_eval(const ParamCoeff& c, const std::vector<mpq_class>& values) {
  const mpq_class d = sparse_poly_eval(c.den, values);
  if (d == 0) return std::nullopt;
  return mpq_class(sparse_poly_eval(c.num, values) / d);
}

}  // namespace quorvane::ideal
