/*
 * Checks exact arithmetic over Q(n) and the steps built on it: rational functions in n,
 * polynomials and fractions in k with such coefficients, Gosper forms, endpoint poles, boundary
 * verdicts and characteristic roots. Results are mostly compared by equality of their parts, so
 * the expectations pin down the normal form, such as monic denominators, as well as the value.
 * Coefficient lists run from the constant term upward. Operations without an answer, such as
 * division by zero, give an empty result or a refusal, which is tested too.
 */
#include <gtest/gtest.h>

#include "holonomic/boundary.hpp"
#include "holonomic/char_roots.hpp"
#include "holonomic/endpoint.hpp"
#include "holonomic/gosper_form.hpp"
#include "holonomic/qfield.hpp"

using namespace quorvane;
using namespace quorvane::holonomic;

namespace {

// The two-argument mpq_class constructor does not reduce, so callers pass n and d in lowest terms
// with d positive.
mpq_class q(long n, long d = 1) { return mpq_class(n, d); }
// An element of Q(n) from numerator and denominator coefficients.
RatUniFrac f(QPoly num, QPoly den = {q(1)}) { return RatUniFrac::reduce(std::move(num), std::move(den)); }
// A polynomial in k from coefficients in Q(n).
QnPoly K(std::vector<RatUniFrac> c) {
  QnPoly p(std::move(c));
  p.trim();
  return p;
}
RatUniFrac c(long v) { return RatUniFrac::from_rational(q(v)); }
const RatUniFrac N = RatUniFrac::from_numerator({q(0), q(1)});

TEST(RatUniFrac, NormalFormAndArithmetic) {
  EXPECT_TRUE(RatUniFrac::from_rational(0).is_zero());
  // (2 + 2n) / (4 + 4n) is 1/2. The denominator is made monic, so the constant moves into the
  // numerator.
  const RatUniFrac a = f({q(2), q(2)}, {q(4), q(4)});
  EXPECT_EQ(a.num, QPoly{q(1, 2)});
  EXPECT_EQ(a.den, QPoly{q(1)});
  const RatUniFrac b = f({q(0), q(1)}, {q(0), q(0), q(2)});
  EXPECT_EQ(b.num, QPoly{q(1, 2)});
  EXPECT_EQ(b.den, (QPoly{q(0), q(1)}));
  // 1/(n(n+1)) + 1/((n+1)(n+2)) = 2/(n^2 + 2n): the second gcd removes n + 1.
  const RatUniFrac s = RatUniFrac::add(f({q(1)}, {q(0), q(1), q(1)}), f({q(1)}, {q(2), q(3), q(1)}));
  EXPECT_EQ(s.num, QPoly{q(2)});
  EXPECT_EQ(s.den, (QPoly{q(0), q(2), q(1)}));
  EXPECT_TRUE(RatUniFrac::sub(s, s).is_zero());
  // Dividing by zero and evaluating 1/(n - 1) at its pole n = 1 both come back empty.
  EXPECT_FALSE(RatUniFrac::div(s, RatUniFrac::zero()));
  EXPECT_FALSE(RatUniFrac::eval(f({q(1)}, {q(-1), q(1)}), q(1)));
  EXPECT_EQ(RatUniFrac::shift(N, 3), f({q(3), q(1)}));
  EXPECT_EQ(RatUniFrac::var_power(-2).den, (QPoly{q(0), q(0), q(1)}));
}

TEST(QnPoly, GcdLcmShift) {
  // (k + n)(k + 1) and (k + n) k have gcd k + n.
  const QnPoly kn = K({N, c(1)});
  const QnPoly a = QnPoly::mul(kn, K({c(1), c(1)})), b = QnPoly::mul(kn, QnPoly::x());
  EXPECT_EQ(QnPoly::gcd(a, b), kn);
  // Coprime inputs give exactly 1, not 5, since the gcd is monic.
  EXPECT_EQ(QnPoly::gcd(a, QnPoly::constant(c(5))), QnPoly::one());
  EXPECT_TRUE(QnPoly::gcd({}, {}).is_zero());
  // Factors in n alone are units.
  EXPECT_EQ(QnPoly::gcd(K({RatUniFrac::zero(), RatUniFrac::mul(c(2), N)}),
                        K({RatUniFrac::zero(), *RatUniFrac::div(c(3), N)})),
            QnPoly::x());
  // The lcm is not made monic, unlike the gcd: 2k and 3k give 6k.
  EXPECT_EQ(QnPoly::lcm(K({RatUniFrac::zero(), c(2)}), K({RatUniFrac::zero(), c(3)})), K({RatUniFrac::zero(), c(6)}));
  // Replaces k by k - 1, so k^2 becomes k^2 - 2k + 1; shift_n below moves n inside the
  // coefficients instead and takes n k to (n + 1) k.
  EXPECT_EQ(QnPoly::shift(QnPoly::monomial(2), -1), K({c(1), c(-2), c(1)}));
  EXPECT_EQ(QnPoly::shift_n(K({RatUniFrac::zero(), N}), 1), K({RatUniFrac::zero(), RatUniFrac::add(N, c(1))}));
  auto qr = QnPoly::divrem(QnPoly::x(), QnPoly::monomial(2));
  ASSERT_TRUE(qr);
  EXPECT_TRUE(qr->first.is_zero());
  // k + 2 does not divide (k + n)(k + 1), so the exact quotient is empty.
  EXPECT_FALSE(QnPoly::checked_exquo(a, K({c(2), c(1)})));
}

TEST(QnkFrac, Reduce) {
  // (k+1)(k+2) / (2k+2) = k/2 + 1.
  const QnkFrac r = QnkFrac::reduce(QnPoly::mul(K({c(1), c(1)}), K({c(2), c(1)})), K({c(2), c(2)}));
  EXPECT_EQ(r.num, K({c(1), RatUniFrac::from_rational(q(1, 2))}));
  EXPECT_EQ(r.den, QnPoly::one());
  // n k / (n k + n) = k / (k + 1).
  const QnkFrac s = QnkFrac::reduce(K({RatUniFrac::zero(), N}), K({N, N}));
  EXPECT_EQ(s.num, QnPoly::x());
  EXPECT_EQ(s.den, K({c(1), c(1)}));
  // An empty numerator over an empty denominator counts as zero. Among the powers of zero,
  // exponent -1 has no value and exponent 0 gives 1.
  EXPECT_TRUE(QnkFrac::reduce({}, {}).is_zero());
  EXPECT_FALSE(QnkFrac::pow(QnkFrac::zero(), -1));
  EXPECT_EQ(QnkFrac::pow(QnkFrac::zero(), 0)->num, QnPoly::one());
  // s is k / (k + 1), so the power -2 swaps the parts and squares them: (k + 1)^2 / k^2.
  auto p = QnkFrac::pow(s, -2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->num, K({c(1), c(2), c(1)}));
  EXPECT_EQ(p->den, QnPoly::monomial(2));
  EXPECT_FALSE(qnk_clear_denominators({QnkFrac::reduce(QnPoly::one(), QnPoly::x())}, QnPoly::one()));
}

TEST(Gosper, NormalFormOfTheBinomialRatio) {
  // (n - k)/(k + 1) against itself shifted: the shift set finds every common factor.
  const QnPoly a = K({RatUniFrac::neg(N), c(1)});  // k - n
  const QnPoly b = K({RatUniFrac::sub(c(3), N), c(1)});  // k - n + 3
  // A shift j is listed when the first polynomial at k and the second at k + j share a factor.
  // Here that needs j = -3, and negative shifts are left out; with the arguments swapped it is j =
  // 3.
  auto shifts = shift_set(a, b);
  ASSERT_TRUE(shifts);
  EXPECT_EQ(*shifts, std::vector<int64_t>{});
  auto back = shift_set(b, a);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<int64_t>{3});
  // The ratio (k - n + 3) / (k - n) equals c(k + 1) / c(k) for c = (k - n)(k - n + 1)(k - n + 2),
  // so a and b shrink to 1 and c has degree 3.
  const GosperForm g = gosper_form(b, a);
  EXPECT_TRUE(g.complete);
  EXPECT_EQ(g.a, QnPoly::one());
  EXPECT_EQ(g.b, QnPoly::one());
  EXPECT_EQ(g.c.degree(), 3);
}

TEST(Endpoint, RootMultiplicityAndPoles) {
  // k^2 (k + 1): dividing out the double root at 0 leaves k + 1.
  const QnPoly p = QnPoly::mul(QnPoly::mul(QnPoly::x(), QnPoly::x()), K({c(1), c(1)}));
  auto [m, rest] = root_multiplicity(p, RatUniFrac::zero());
  EXPECT_EQ(m, 2);
  EXPECT_EQ(rest, K({c(1), c(1)}));
  EXPECT_EQ(rational_pow(q(0), 0), q(1));
  EXPECT_FALSE(rational_pow(q(0), -1));
  // Finite, yet refused: the exponent 4097 is too large for this helper.
  EXPECT_FALSE(rational_pow(q(2), 4097));
  // 1/(k - n) at k = n is a pole of order 1.
  HyperTerm t{QnkFrac::reduce(QnPoly::one(), K({RatUniFrac::neg(N), c(1)})), {}, 1, 1};
  const EndpointValue v = endpoint_value(QnkFrac::one(), t, 0, 1, 0);
  EXPECT_EQ(v.kind, EndpointValue::Kind::Refused);
  EXPECT_NE(v.refusal.find("pole of order 1"), std::string::npos);
}

TEST(Boundary, CanonicalCancellation) {
  ExprPool pool;
  const ExprId n = pool.symbol("n", Domain::Real);
  // Gamma(n + 1) - n Gamma(n) cancels; an empty difference vanishes.
  std::vector<EndpointTerm> terms{{c(1), {{1, q(1), 1}}, 1}, {RatUniFrac::neg(N), {{1, q(0), 1}}, 1}};
  // Gamma(n + 1) equals n Gamma(n), so over a common Gamma(n) the coefficients are n and -n.
  EXPECT_EQ(decide_boundary(terms, n, pool).kind, BoundaryVerdict::Kind::Vanishes);
  EXPECT_EQ(decide_boundary({}, n, pool).kind, BoundaryVerdict::Kind::Vanishes);
  // n - 1 is zero at 1 and nonzero at 2.
  const BoundaryVerdict v = decide_boundary({{f({q(-1), q(1)}), {}, 1}}, n, pool);
  EXPECT_EQ(v.kind, BoundaryVerdict::Kind::Nonzero);
  EXPECT_EQ(v.witness, 2);
  // Gamma(n + 1/2) never samples at an integer: undecided, never folded.
  EXPECT_EQ(decide_boundary({{c(1), {{1, q(1, 2), 1}}, 1}}, n, pool).kind, BoundaryVerdict::Kind::Unknown);
}

TEST(CharRoots, ExactMultiplicities) {
  // (x - 1)^2 has to come back as one root of multiplicity 2, not as two close roots.
  auto r = char_roots({q(1), q(-2), q(1)});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].multiplicity, 2u);
  // The roots of x^2 - 34x + 1 are 17 ± 12√2. The larger is about 33.97 but irrational, so
  // closeness alone must not produce a rational root.
  EXPECT_FALSE(exact_rational_root_near({q(1), q(-34), q(1)}, 33.97));
  EXPECT_EQ(exact_rational_root_near({q(-4), q(1)}, 4.0), q(4));
  // The lists hold the n and constant coefficients of (n + 1) a(n+1) = (4n + 2) a(n). The ratio
  // (4n + 2) / (n + 1) behaves like 4 (1 - 1/(2n)), so a(n) grows like 4^n n^(-1/2).
  auto alpha = dominant_exponent({q(-4), q(1)}, {q(-2), q(1)}, q(4), 4.0);
  ASSERT_TRUE(alpha && alpha->second);
  EXPECT_EQ(*alpha->second, q(-1, 2));
  // An empty list becomes the single coefficient 0, so the result still has an entry.
  EXPECT_EQ(trim_rational_coeffs({}), RatCoeffs{q(0)});
  EXPECT_EQ(rational_coeffs_degree({q(3), q(0), q(5)}), 2u);
}

}  // namespace
