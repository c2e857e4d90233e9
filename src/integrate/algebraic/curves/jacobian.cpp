/*
 * Adds, negates and multiplies divisor classes on Y² = f with one set of templates, instantiated
 * through FpRing and QRing. A curve comes from fp_curve or q_curve, points on it from
 * mumford_point, and sums from cantor_add, on which both forms of mumford_mul rest. The arithmetic
 * does not check the curve again: it relies on f being monic, squarefree and of odd degree. Only
 * the multiplication over Q caps coefficient size; a single cantor_add there has no cap.
 */
#include "integrate/algebraic/curves/jacobian.hpp"

#include <string>
#include <tuple>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

namespace {

// The polynomial operations Cantor's algorithm uses, over F_p and over Q.
struct FpRing {
  // Held per object because even the zero polynomial needs its modulus; over Q no such state
  // exists, so the members of QRing are static.
  uint64_t p;
  using Poly = NmodPoly;
  Poly zero() const { return NmodPoly(p); }
  static bool is_zero(const Poly& a) { return modp_is_zero(a); }
  static int64_t degree(const Poly& a) { return modp_degree(a); }
  static Poly add(const Poly& a, const Poly& b) { return modp_add(a, b); }
  static Poly sub(const Poly& a, const Poly& b) { return modp_sub(a, b); }
  static Poly neg(const Poly& a) { return modp_neg(a); }
  static Poly mul(const Poly& a, const Poly& b) { return modp_mul(a, b); }
  static Poly monic(const Poly& a) { return modp_monic(a).first; }
  static std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) {
    auto r = modp_divrem(a, b);
    if (!r) fatal("Cantor's algorithm: division by zero");
    return std::move(*r);
  }
  static std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) {
    ModpXgcd x = modp_xgcd(a, b);
    return {std::move(x.g), std::move(x.s), std::move(x.t)};
  }
};

struct QRing {
  using Poly = QPoly;
  static Poly zero() { return {}; }
  static bool is_zero(const Poly& a) { return qpoly_degree(a) < 0; }
  static int64_t degree(const Poly& a) { return qpoly_degree(a); }
  static Poly add(const Poly& a, const Poly& b) { return qpoly_add(a, b); }
  static Poly sub(const Poly& a, const Poly& b) { return qpoly_sub(a, b); }
  static Poly neg(const Poly& a) { return qpoly_scale(a, -1); }
  static Poly mul(const Poly& a, const Poly& b) { return qpoly_mul(a, b); }
  static Poly monic(const Poly& a) { return qpoly_monic(a); }
  static std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) { return qpoly_divrem(a, b); }
  static std::tuple<Poly, Poly, Poly> xgcd(const Poly& a, const Poly& b) {
    QPolyXgcd x = qpoly_xgcd(a, b);
    return {std::move(x.g), std::move(x.s), std::move(x.t)};
  }
};

template <class R>
typename R::Poly rem(const R& r, const typename R::Poly& a, const typename R::Poly& b) {
  return r.divrem(a, b).second;
}

template <class R>
typename R::Poly quo(const R& r, const typename R::Poly& a, const typename R::Poly& b) {
  return r.divrem(a, b).first;
}

// v reduced modulo u, zero when u is a constant.
template <class R>
typename R::Poly reduced_v(const R& r, const typename R::Poly& v, const typename R::Poly& u) {
  // Modulo a constant every remainder is zero, and the explicit zero keeps the identity in its one
  // form, u = 1 and v = 0.
  return r.degree(u) >= 1 ? rem(r, v, u) : r.zero();
}

// Two extended gcds give d = s1·u1 + s2·u2 + c2·(v1 + v2), and these cofactors combine v1 and v2
// into the new v. When b is the negative of a, v1 + v2 vanishes, d equals u1 up to a constant, and
// u1·u2/d² collapses to 1, the identity.
template <class R>
MumfordDivisor<typename R::Poly> cantor(const R& r, const typename R::Poly& f, uint64_t g,
                                        const MumfordDivisor<typename R::Poly>& a,
                                        const MumfordDivisor<typename R::Poly>& b) {
  budget_poll();
  auto [d1, e1, e2] = r.xgcd(a.u, b.u);
  auto [d, c1, c2] = r.xgcd(d1, r.add(a.v, b.v));
  // Composition: u = u1·u2/d², v ≡ the common square root of f modulo u.
  auto u = r.monic(quo(r, r.mul(a.u, b.u), r.mul(d, d)));
  auto s1 = r.mul(c1, e1), s2 = r.mul(c1, e2);
  auto top = r.add(r.add(r.mul(r.mul(s1, a.u), b.v), r.mul(r.mul(s2, b.u), a.v)),
                   r.mul(c2, r.add(r.mul(a.v, b.v), f)));
  auto v = reduced_v(r, quo(r, top, d), u);
  // Reduction: each pass lowers deg u while it exceeds the genus.
  while (r.degree(u) > int64_t(g)) {
    budget_poll();
    // The division is exact because u divides f − v². With g = 2 and deg u = 4, deg v is at most
    // 3, so f − v² has degree at most 6 and the new u at most 2.
    u = r.monic(quo(r, r.sub(f, r.mul(v, v)), u));
    // The sign flips because the places cut out by the new u lie on the other side of the
    // principal divisor of Y − v. It needs the new u, so the two assignments cannot be swapped.
    v = reduced_v(r, r.neg(v), u);
  }
  return {std::move(u), std::move(v)};
}

// Negation sends Y to −Y, which leaves the X-coordinates and so u unchanged.
template <class R>
MumfordDivisor<typename R::Poly> negated(const R& r, const MumfordDivisor<typename R::Poly>& d) {
  return {d.u, reduced_v(r, r.neg(d.v), d.u)};
}

// The larger bit length of numerator and denominator; zero is stored as 0/1 and counts as 1 bit.
size_t rational_bits(const mpq_class& q) {
  return std::max(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

bool too_large(const QDivisor& d) {
  for (const QPoly* p : {&d.u, &d.v})
    for (const mpq_class& c : *p)
      if (rational_bits(c) > kMaxMumfordBits) return true;
  return false;
}

IntegrationError curve_refused(const std::string& why) {
  return IntegrationError::not_implemented("the hyperelliptic curve Y² = f with " + why);
}

}  // namespace

std::expected<FpCurve, IntegrationError> fp_curve(const NmodPoly& f) {
  const int64_t d = modp_degree(f);
  // Zero has to go first: a degree of −1 leaves remainder −1 in C++, not 0, and would pass the
  // parity test below.
  if (d < 0) return std::unexpected(curve_refused("f = 0"));
  if (d % 2 == 0) return std::unexpected(curve_refused("f of even degree"));
  if (modp_monic(f).second != 1) return std::unexpected(curve_refused("f not monic"));
  if (!modp_squarefree(f)) return std::unexpected(curve_refused("f not squarefree"));
  // Degree 5 gives genus (5 − 1)/2 = 2; the reduction loop in cantor stops at this bound.
  return FpCurve{f, uint64_t(d - 1) / 2};
}

std::expected<QCurve, IntegrationError> q_curve(const QPoly& f0) {
  QPoly f = qpoly_trimmed(f0);
  const int64_t d = qpoly_degree(f);
  if (d < 0) return std::unexpected(curve_refused("f = 0"));
  if (d % 2 == 0) return std::unexpected(curve_refused("f of even degree"));
  if (f.back() != 1) return std::unexpected(curve_refused("f not monic"));
  // In characteristic zero f has a repeated factor exactly when it shares one with its derivative.
  if (qpoly_degree(qpoly_gcd(f, qpoly_derivative(f))) > 0) return std::unexpected(curve_refused("f not squarefree"));
  return QCurve{std::move(f), uint64_t(d - 1) / 2};
}

FpDivisor fp_identity(const FpCurve& c) { return {modp_poly(c.f.p->mod.n, {1}), NmodPoly(c.f.p->mod.n)}; }
QDivisor q_identity() { return {poly_one(), {}}; }
// Looking at u is enough: deg v < deg u forces v = 0 once u is constant.
bool is_identity(const FpDivisor& d) { return modp_degree(d.u) == 0; }
bool is_identity(const QDivisor& d) { return qpoly_degree(d.u) == 0; }

std::expected<FpDivisor, IntegrationError> mumford_point(const FpCurve& c, uint64_t x0, uint64_t y0) {
  const uint64_t p = c.f.p->mod.n;
  x0 %= p;
  y0 %= p;
  // The square of a 64-bit residue can need 128 bits, so it is widened before the reduction modulo
  // p.
  if (uint64_t((unsigned __int128)y0 * y0 % p) != modp_eval(c.f, x0))
    return std::unexpected(IntegrationError::not_implemented("the class of a point off the curve"));
  // u = X − x0 with its constant term kept in [0, p): for p = 7 and x0 = 3 it is 4. The outer
  // remainder turns p into 0 when x0 = 0.
  return FpDivisor{modp_poly(p, {(p - x0) % p, 1}), modp_poly(p, {y0})};
}

std::expected<QDivisor, IntegrationError> mumford_point(const QCurve& c, const mpq_class& x0, const mpq_class& y0) {
  if (y0 * y0 != qpoly_eval(c.f, x0))
    return std::unexpected(IntegrationError::not_implemented("the class of a point off the curve"));
  // Trimming turns y0 = 0 into the zero polynomial with no coefficients, the same form of v that
  // q_identity uses.
  return QDivisor{{mpq_class(-x0), mpq_class(1)}, qpoly_trimmed({y0})};
}

FpDivisor cantor_add(const FpCurve& c, const FpDivisor& a, const FpDivisor& b) {
  return cantor(FpRing{c.f.p->mod.n}, c.f, c.g, a, b);
}
QDivisor cantor_add(const QCurve& c, const QDivisor& a, const QDivisor& b) { return cantor(QRing{}, c.f, c.g, a, b); }
FpDivisor mumford_neg(const FpCurve& c, const FpDivisor& d) { return negated(FpRing{c.f.p->mod.n}, d); }
QDivisor mumford_neg(const QCurve&, const QDivisor& d) { return negated(QRing{}, d); }

// Reads k from its lowest bit: k = 5 adds D, doubles twice and adds 4D. k = 0 returns the
// identity.
FpDivisor mumford_mul(const FpCurve& c, uint64_t k, const FpDivisor& d) {
  FpDivisor acc = fp_identity(c), base = d;
  while (k != 0) {
    if (k & 1) acc = cantor_add(c, acc, base);
    k >>= 1;
    // After the last bit a further doubling would go unused.
    if (k != 0) base = cantor_add(c, base, base);
  }
  return acc;
}

std::expected<QDivisor, IntegrationError> mumford_mul(const QCurve& c, const mpz_class& k, const QDivisor& d) {
  if (k < 0) fatal("mumford_mul: a negative multiplier");
  QDivisor acc = q_identity(), base = d;
  const size_t bits = mpz_sizeinbase(k.get_mpz_t(), 2);
  // mpz_sizeinbase reports one bit for zero, so k is tested as well; k = 0 then yields the
  // identity without the size check on base.
  for (size_t i = 0; i < bits && k != 0; ++i) {
    if (mpz_tstbit(k.get_mpz_t(), i)) acc = cantor_add(c, acc, base);
    if (i + 1 < bits) base = cantor_add(c, base, base);
    // base is checked along with acc because the top bit of k is set, so its last value always
    // enters the result.
    if (too_large(acc) || too_large(base))
      return std::unexpected(IntegrationError::not_implemented(
          "a divisor class whose coefficients pass " + std::to_string(kMaxMumfordBits) + " bits"));
  }
  return acc;
}

}  // namespace quorvane
