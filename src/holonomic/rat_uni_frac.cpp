/*
 * Implements exact rational functions over the rationals on top of the dense QPoly routines. A
 * value is kept as coprime numerator and monic denominator. reduce() establishes that form from
 * arbitrary parts with a gcd, while from_parts() only rescales, so add() and mul() cancel common
 * factors beforehand and rely on their operands being coprime already. Divisions that should be
 * exact go through ratunipoly_checked_exquo(), and its callers fall back to an uncancelled but
 * equal value when it declines.
 */
#include "holonomic/rat_uni_frac.hpp"

#include "base/internal_error.hpp"

namespace quorvane::holonomic {

namespace {

// is_zero() only asks whether the numerator is empty, so a leftover zero coefficient would make
// zero look nonzero.
void trim(QPoly& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

QPoly exquo_or_keep(const QPoly& a, const QPoly& g) {
  auto q = ratunipoly_checked_exquo(a, g);
  return q ? std::move(*q) : a;
}

}  // namespace

QPoly ratunipoly_x() { return {mpq_class(0), mpq_class(1)}; }

// Zero has to be the empty vector rather than [0], in line with the emptiness tests used for zero.
QPoly ratunipoly_constant(const mpq_class& c) {
  if (c == 0) return {};
  return {c};
}

QPoly ratunipoly_gcd(const QPoly& a, const QPoly& b) { return qpoly_gcd(a, b); }

// Substitutes x + h into b first: a = x and b = x - 1 share nothing as they stand, but with h = 1
// the gcd is x.
QPoly ratunipoly_gcd_shifted(const QPoly& a, const QPoly& b, int64_t h) {
  return qpoly_gcd(a, ratunipoly_compose_affine(b, 1, mpq_class(mpz_class(std::to_string(h)))));
}

std::optional<QPoly> ratunipoly_checked_exquo(const QPoly& a, const QPoly& d) {
  if (qpoly_degree(d) < 0) return std::nullopt;
  auto [q, r] = qpoly_divrem(a, d);
  if (!r.empty()) return std::nullopt;
  return std::move(q);
}

std::pair<QPoly, QPoly> ratunipoly_cancel_common(const QPoly& a, const QPoly& b) {
  if (qpoly_degree(a) <= 0 || qpoly_degree(b) <= 0) return {a, b};
  QPoly g = qpoly_gcd(a, b);
  if (qpoly_degree(g) <= 0) return {a, b};
  auto qa = ratunipoly_checked_exquo(a, g);
  auto qb = ratunipoly_checked_exquo(b, g);
  // Both quotients are used or neither, since dividing one side alone would change the fraction.
  if (!qa || !qb) return {a, b};
  return {std::move(*qa), std::move(*qb)};
}

QPoly ratunipoly_compose_affine(const QPoly& p, const mpq_class& alpha, const mpq_class& beta) {
  QPoly t = qpoly_trimmed(p);
  if (t.empty()) return {};
  // Horner's scheme in (alpha*x + beta); the result equals the sum of scaled powers.
  const QPoly lin = qpoly_trimmed({beta, alpha});
  // For x^2 with alpha = 2 and beta = 1, acc goes through 1, 2x + 1 and 4x^2 + 4x + 1.
  QPoly acc;
  for (size_t i = t.size(); i-- > 0;) acc = qpoly_add(qpoly_mul(acc, lin), ratunipoly_constant(t[i]));
  return acc;
}

mpq_class ratunipoly_eval(const QPoly& p, const mpq_class& x) {
  mpq_class acc = 0;
  for (size_t i = p.size(); i-- > 0;) acc = acc * x + p[i];
  return acc;
}

mpq_class ratunipoly_coeff(const QPoly& p, int64_t i) {
  if (i < 0 || uint64_t(i) >= p.size()) return 0;
  return p[size_t(i)];
}

// Finds the lcm l of the denominators, then the gcd g of the integers left after multiplying by l,
// and scales by l/g. For 2/3 and 4/3, l = 3 gives 2 and 4, g = 2, and the factor 3/2 yields 1 and
// 2. A vector of zeros is left alone.
void normalize_poly_vector(std::vector<QPoly>& v) {
  mpz_class l = 1;
  for (const auto& p : v)
    for (const auto& c : p)
      if (c != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  mpz_class g = 0;
  for (const auto& p : v)
    for (const auto& c : p) {
      mpz_class z = mpz_class(l / c.get_den()) * c.get_num();
      mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), z.get_mpz_t());
    }
  if (g == 0) return;
  // Already in lowest terms: for a prime p dividing l, the coefficient with the highest power of p
  // in its denominator gives an integer not divisible by p, so p does not divide g.
  mpq_class f(l, g);
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    const int64_t d = qpoly_degree(*it);
    if (d >= 0) {
      if ((*it)[size_t(d)] < 0) f = -f;
      break;
    }
  }
  for (auto& p : v)
    for (auto& c : p) c *= f;
}

RatUniFrac RatUniFrac::from_rational(const mpq_class& c) { return {ratunipoly_constant(c), {mpq_class(1)}}; }

RatUniFrac RatUniFrac::from_numerator(QPoly p) { return {std::move(p), {mpq_class(1)}}; }

RatUniFrac RatUniFrac::from_poly(QPoly p) { return reduce(std::move(p), {mpq_class(1)}); }

RatUniFrac RatUniFrac::from_parts(QPoly num, QPoly den) {
  trim(num);
  if (num.empty()) return zero();
  trim(den);
  if (den.empty()) return {std::move(num), {}};
  // Both sides are scaled, so 1/(2x + 4) becomes (1/2)/(x + 2).
  if (den.back() != 1) {
    const mpq_class c = 1 / den.back();
    for (auto& x : num) x *= c;
    for (auto& x : den) x *= c;
  }
  return {std::move(num), std::move(den)};
}

RatUniFrac RatUniFrac::reduce(QPoly num, QPoly den) {
  trim(num);
  if (num.empty()) return zero();
  trim(den);
  if (den.empty()) return {std::move(num), {}};
  if (den.size() > 1 && num.size() > 1) {
    QPoly g = qpoly_gcd(num, den);
    if (g.size() > 1) {
      num = exquo_or_keep(num, g);
      den = exquo_or_keep(den, g);
    }
  }
  return from_parts(std::move(num), std::move(den));
}

// A monomial is monic and coprime to 1, so no reduction is needed. For a = -2 the denominator is
// [0, 0, 1].
RatUniFrac RatUniFrac::var_power(int64_t a) {
  if (a == 0) return one();
  QPoly mono(size_t(a > 0 ? a : -a) + 1);
  mono.back() = 1;
  if (a > 0) return from_numerator(std::move(mono));
  return {{mpq_class(1)}, std::move(mono)};
}

// Expects reduced operands. With coprime denominators the cross-multiplied sum is already reduced.
// Otherwise a factor shared by the new numerator and denominator must divide g, so the second gcd
// is taken against g and not the larger denominator. Example: 1/(x(x+1)) + 1/(x(x-1)) has g = x,
// numerator 2x and h = x, giving 2/(x^2 - 1).
RatUniFrac RatUniFrac::add(const RatUniFrac& a, const RatUniFrac& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (a.den.size() == 1 || b.den.size() == 1)
    return from_parts(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
  QPoly g = qpoly_gcd(a.den, b.den);
  if (g.size() <= 1)
    return from_parts(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
  auto ap = ratunipoly_checked_exquo(a.den, g), bp = ratunipoly_checked_exquo(b.den, g);
  if (!ap || !bp) return add_reduced(a, b);
  QPoly num = qpoly_add(qpoly_mul(a.num, *bp), qpoly_mul(b.num, *ap));
  if (num.empty()) return zero();
  QPoly den = qpoly_mul(a.den, *bp);
  QPoly h = qpoly_gcd(num, g);
  if (h.size() <= 1) return from_parts(std::move(num), std::move(den));
  auto nq = ratunipoly_checked_exquo(num, h), dq = ratunipoly_checked_exquo(den, h);
  if (!nq || !dq) return from_parts(std::move(num), std::move(den));
  return from_parts(std::move(*nq), std::move(*dq));
}

RatUniFrac RatUniFrac::add_reduced(const RatUniFrac& a, const RatUniFrac& b) {
  return reduce(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
}

RatUniFrac RatUniFrac::neg(const RatUniFrac& a) { return {qpoly_scale(a.num, -1), a.den}; }

RatUniFrac RatUniFrac::sub(const RatUniFrac& a, const RatUniFrac& b) { return add(a, neg(b)); }

RatUniFrac RatUniFrac::mul(const RatUniFrac& a, const RatUniFrac& b) {
  if (a.is_zero() || b.is_zero()) return zero();
  // Each operand is coprime in itself, so common factors can only sit across the two. Cancelling
  // them before multiplying keeps the products small and lets from_parts() finish without another
  // gcd.
  auto [a1, b2] = ratunipoly_cancel_common(a.num, b.den);
  auto [b1, a2] = ratunipoly_cancel_common(b.num, a.den);
  return from_parts(qpoly_mul(a1, b1), qpoly_mul(a2, b2));
}

RatUniFrac RatUniFrac::mul_reduced(const RatUniFrac& a, const RatUniFrac& b) {
  return reduce(qpoly_mul(a.num, b.num), qpoly_mul(a.den, b.den));
}

std::optional<RatUniFrac> RatUniFrac::div(const RatUniFrac& a, const RatUniFrac& b) {
  if (b.is_zero()) return std::nullopt;
  // Swapping coprime parts leaves them coprime; only the new denominator has to be made monic.
  return mul(a, from_parts(b.den, b.num));
}

std::optional<RatUniFrac> RatUniFrac::inv(const RatUniFrac& a) {
  if (a.is_zero()) return std::nullopt;
  return reduce(a.den, a.num);
}

RatUniFrac RatUniFrac::shift(const RatUniFrac& a, int64_t m) {
  if (m == 0 || a.is_zero()) return a;
  const mpq_class s(mpz_class(std::to_string(m)));
  return reduce(ratunipoly_compose_affine(a.num, 1, s), ratunipoly_compose_affine(a.den, 1, s));
}

std::optional<mpq_class> RatUniFrac::eval(const RatUniFrac& a, const mpq_class& x) {
  const mpq_class d = ratunipoly_eval(a.den, x);
  if (d == 0) return std::nullopt;
  return ratunipoly_eval(a.num, x) / d;
}

// For 1/x and 1/(x + 1) the common denominator is x(x + 1) and the entries become x + 1 and x.
// Zero entries stay as empty polynomials so that positions still match the input.
std::vector<QPoly> RatUniFrac::common_denominator(const std::vector<RatUniFrac>& e) {
  QPoly l{mpq_class(1)};
  for (const auto& x : e)
    if (!x.den.empty()) l = qpoly_lcm(l, x.den);
  std::vector<QPoly> out;
  out.reserve(e.size());
  for (const auto& x : e) {
    if (x.is_zero()) {
      out.emplace_back();
      continue;
    }
    out.push_back(qpoly_mul(x.num, qpoly_quo(l, x.den)));
  }
  normalize_poly_vector(out);
  return out;
}

}  // namespace quorvane::holonomic
