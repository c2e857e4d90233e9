/*
 * Finds what c(n, k)·F(n + s, k) becomes on the line k = slope·n + offset: zero, a term in n, or a
 * refusal with its reason. endpoint_value strips the factors k - a from numerator and denominator
 * with root_multiplicity, keeps their net order in one counter, and lets each gamma pole change
 * it; the final count separates zero, finite and unbounded values. push_endpoint_term then scales
 * a result and adds it to a list. The exact power and factorial helpers also serve the evaluation
 * of boundary terms.
 */
#include "holonomic/endpoint.hpp"

#include "budget/budget.hpp"

namespace quorvane::holonomic {

namespace {

constexpr int64_t kMaxEndpointGammaExponent = 64;
constexpr int64_t kMaxPoleIndex = 4096;

EndpointValue refused(std::string text) { return {EndpointValue::Kind::Refused, {}, std::move(text)}; }

RatUniFrac rat(int64_t v) { return RatUniFrac::from_rational(mpq_class(mpz_class(std::to_string(v)))); }

mpq_class q64(int64_t v) { return mpq_class(mpz_class(std::to_string(v))); }

}  // namespace

mpz_class small_factorial(int64_t p) {
  mpz_class r;
  mpz_fac_ui(r.get_mpz_t(), static_cast<unsigned long>(p));
  return r;
}

std::optional<mpq_class> rational_pow(const mpq_class& q, int64_t t) {
  if (t == 0) return mpq_class(1);
  if (t > 4096 || t < -4096) return std::nullopt;
  if (q == 0) {
    if (t > 0) return mpq_class(0);
    return std::nullopt;
  }
  // Raising numerator and denominator apart keeps the fraction reduced, as powers of coprime
  // integers stay coprime: (-2/3)^-2 inverts to -3/2 and gives 9/4.
  const mpq_class b = t < 0 ? mpq_class(1 / q) : q;
  const unsigned long m = static_cast<unsigned long>(t < 0 ? -t : t);
  mpq_class r;
  mpz_pow_ui(r.get_num_mpz_t(), b.get_num_mpz_t(), m);
  mpz_pow_ui(r.get_den_mpz_t(), b.get_den_mpz_t(), m);
  return r;
}

// Divides by k - a until the remainder, which is p(a), is nonzero. For k² - 1 and a = 1 the first
// quotient is k + 1 with remainder 0 and the next remainder is 2, so the result is (1, k + 1). The
// zero polynomial returns multiplicity 0.
std::pair<int64_t, QnPoly> root_multiplicity(const QnPoly& p0, const RatUniFrac& a) {
  QnPoly p = p0;
  p.trim();
  int64_t m = 0;
  while (!p.is_zero()) {
    budget_poll();
    const int32_t d = p.degree();
    if (d == 0) return {m, p};
    // Synthetic division by k - a.
    QnPoly q;
    q.c.assign(size_t(d), RatUniFrac::zero());
    q.c[size_t(d - 1)] = p.c[size_t(d)];
    for (int32_t j = d - 1; j >= 1; --j)
      q.c[size_t(j - 1)] = RatUniFrac::add(p.c[size_t(j)], RatUniFrac::mul(a, q.c[size_t(j)]));
    const RatUniFrac r = RatUniFrac::add(p.c[0], RatUniFrac::mul(a, q.c[0]));
    if (!r.is_zero()) return {m, p};
    q.trim();
    p = std::move(q);
    ++m;
  }
  return {m, p};
}

EndpointValue endpoint_value(const QnkFrac& c, const HyperTerm& f, int64_t s, int64_t slope, int64_t offset) {
  const QnkFrac shifted = QnkFrac::reduce(QnPoly::shift_n(f.rational.num, s), QnPoly::shift_n(f.rational.den, s));
  const QnkFrac p = QnkFrac::mul(c, shifted);
  if (p.is_zero()) return {};
  const RatUniFrac a =
      RatUniFrac::add(RatUniFrac::mul(rat(slope), RatUniFrac::from_numerator(ratunipoly_x())), rat(offset));
  auto [m1, num1] = root_multiplicity(p.num, a);
  auto [m2, den1] = root_multiplicity(p.den, a);
  int64_t ord = m1 - m2;
  const RatUniFrac u = QnPoly::eval_at(num1, a), d = QnPoly::eval_at(den1, a);
  if (d.is_zero()) return refused("the rational part's denominator vanishes identically at the endpoint");
  auto v0 = RatUniFrac::div(u, d);
  if (!v0) return refused("the rational part is not invertible at the endpoint");
  RatUniFrac v = std::move(*v0);
  auto zf = rational_pow(f.z, slope), zg = rational_pow(f.z, offset), ws = rational_pow(f.w, s);
  if (!zf || !zg || !ws) return refused("an exponential factor has an unmanageable exponent");
  EndpointTerm term;
  // On the line, z^k is (z^slope)^n · z^offset, and w^(n + s) is w^n · w^s: z = 2, w = 3, slope 2,
  // offset 1 and s = 1 give base 12 and constant 6.
  term.base = f.w * *zf;
  v = RatUniFrac::mul(v, RatUniFrac::from_rational(*zg * *ws));
  for (const auto& g : f.gammas) {
    if (g.e > kMaxEndpointGammaExponent || g.e < -kMaxEndpointGammaExponent)
      return refused("a gamma factor has an unmanageable exponent");
    int64_t bf = 0, x = 0, bg = 0, as = 0, u2 = 0;
    if (__builtin_mul_overflow(g.b, slope, &bf) || __builtin_add_overflow(g.a, bf, &x) ||
        __builtin_mul_overflow(g.b, offset, &bg) || __builtin_mul_overflow(g.a, s, &as) ||
        __builtin_add_overflow(bg, as, &u2))
      return refused("a gamma argument overflowed");
    const mpq_class cp = g.c + q64(u2);
    if (x == 0 && cp.get_den() == 1 && cp <= 0) {
      // With b = 0 the pole is there for every k, so it has no order in k - a to weigh against the
      // rational part.
      if (g.b == 0) return refused("the summand has a gamma factor at a pole independent of k");
      const mpz_class pz = -cp.get_num();
      if (pz > kMaxPoleIndex) return refused("a gamma pole index is too large");
      const int64_t pole = pz.get_si();
      // Near k = a, Γ(b·(k - a) - p) behaves like (-1)^p / (p!·b·(k - a)). The power of k - a goes
      // into ord and rho^e into the coefficient; p = 3 and b = -1 give rho = 1/6.
      mpq_class rho(small_factorial(pole) * mpz_class(std::to_string(g.b)));
      rho = 1 / rho;
      if (pole % 2 != 0) rho = -rho;
      auto re = rational_pow(rho, g.e);
      if (!re) return refused("a gamma residue has an unmanageable exponent");
      ord -= g.e;
      v = RatUniFrac::mul(v, RatUniFrac::from_rational(*re));
      continue;
    }
    term.gammas.push_back({x, cp, g.e});
  }
  if (ord < 0)
    return refused("the value is unbounded there (pole of order " + std::to_string(-ord) +
                   "), so the telescoped sum has no finite boundary value");
  // Decided only after the last gamma, since a pole may still cancel a zero of the rational part:
  // a zero of order 1 and one gamma pole with e = 1 give a finite value.
  if (ord > 0 || v.is_zero()) return {};
  term.coefficient = std::move(v);
  return {EndpointValue::Kind::Term, std::move(term), {}};
}

std::optional<std::string> push_endpoint_term(std::vector<EndpointTerm>& terms, const EndpointValue& v,
                                              const RatUniFrac& m) {
  if (v.kind == EndpointValue::Kind::Zero) return std::nullopt;
  if (v.kind == EndpointValue::Kind::Refused) return v.refusal;
  EndpointTerm t = v.term;
  t.coefficient = RatUniFrac::mul(t.coefficient, m);
  if (!t.coefficient.is_zero()) terms.push_back(std::move(t));
  return std::nullopt;
}

}  // namespace quorvane::holonomic
