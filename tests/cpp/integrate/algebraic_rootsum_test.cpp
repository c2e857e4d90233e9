// The RootSum expansion, its post-pass and clean-up rewrites, and the two
// square-root services of the substitution strategies. Expansions are
// compared with the sum over roots numerically at 100 digits (derivatives by
// central differences), at points of both signs.
#include "kernel/display.hpp"
#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>
#include <complex>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/sqrt_normal_form.hpp"
#include "integrate/algebraic/parametrize/sqrt_rewrite.hpp"
#include "integrate/rootsum/expand.hpp"
#include "integrate/rootsum/angle.hpp"
#include "integrate/rootsum/complex.hpp"
#include "integrate/rootsum/cleanup.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "numeric_value.hpp"
#include "poly/qpoly_convert.hpp"

using namespace quorvane;
using testing_numeric::C;
using testing_numeric::R;

namespace {

struct rootsum : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId t = pool.symbol("t", Domain::Complex);

  ExprId I(int v) { return pool.integer_i32(v); }
  ExprId Q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId poly(const QPoly& p, ExprId v) { return qpoly_to_expr(p, v, pool); }
  ExprId sqrt(ExprId e) { return pool.func("sqrt", {e}); }
  ExprId log(ExprId e) { return pool.func("log", {e}); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId minus(ExprId a, ExprId b) { return pool.add({a, pool.mul({I(-1), b})}); }
  ExprId sum_over_roots(const QPoly& p, ExprId body) { return pool.intern(node::RootSum{poly(p, t), t, body}); }

  std::optional<C> at(ExprId e, const C& v) {
    std::map<ExprId, C> env{{x, v}};
    return testing_numeric::value(pool, e, env);
  }
  std::optional<R> real_value(ExprId e) {
    auto v = at(e, C(0));
    if (!v) return std::nullopt;
    return v->real();
  }
  // F'(v) by a central difference in 100-digit arithmetic.
  std::optional<C> slope(ExprId F, const R& v) {
    const R h("1e-30");
    auto hi = at(F, C(v + h)), lo = at(F, C(v - h));
    if (!hi || !lo) return std::nullopt;
    return (*hi - *lo) / C(2 * h);
  }
  // G and F have equal derivatives at points of both signs, to 30 digits.
  void expect_same_derivative(ExprId G, ExprId F, const char* what) {
    for (const char* text : {"0.37", "-1.73", "2.61", "-4.2", "5.3", "-0.55"}) {
      auto g = slope(G, R(text)), f = slope(F, R(text));
      ASSERT_TRUE(g && f) << what << " at " << text;
      EXPECT_LT(double(abs(*g - *f) / (1 + abs(*f))), 1e-30) << what << " at " << text;
    }
  }
};

// ∫ num/den over [lo, hi] by Simpson's rule (den has no real zero there).
double simpson(const QPoly& num, const QPoly& den, double lo, double hi) {
  auto f = [&](double v) {
    auto horner = [v](const QPoly& p) {
      double s = 0;
      for (size_t i = p.size(); i-- > 0;) s = s * v + p[i].get_d();
      return s;
    };
    return horner(num) / horner(den);
  };
  const int n = 20000;
  const double h = (hi - lo) / n;
  double s = f(lo) + f(hi);
  for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * f(lo + i * h);
  return s * h / 3;
}

// ---------------------------------------------------------------- root terms

struct TermShape {
  int degree;  // of the pair's polynomial: 1 for a root, 2 for a pair
  int disc_sign;
};

std::vector<TermShape> shapes(const std::vector<RootTerm>& terms) {
  std::vector<TermShape> out;
  for (const RootTerm& t : terms) {
    if (std::holds_alternative<RootValue>(t)) out.push_back({1, 0});
    else out.push_back({2, std::get<QuadraticPair>(t).disc_sign});
  }
  return out;
}

// Every root of p, from its root terms, at 100 digits.
std::vector<C> roots_of_terms(const std::vector<RootTerm>& terms, const ExprPool& pool) {
  std::vector<C> roots;
  std::map<ExprId, C> env;
  for (const RootTerm& t : terms) {
    if (const auto* r = std::get_if<RootValue>(&t)) {
      roots.push_back(*testing_numeric::value(pool, r->value, env));
      continue;
    }
    const auto& q = std::get<QuadraticPair>(t);
    const C p = *testing_numeric::value(pool, q.p, env), c = *testing_numeric::value(pool, q.q, env);
    const C d = *testing_numeric::value(pool, q.disc, env);
    EXPECT_LT(double(abs(d - (p * p - C(4) * c))), 1e-60) << "disc is p² − 4q";
    const R dr = d.real();
    EXPECT_EQ(dr > 0 ? 1 : dr < 0 ? -1 : 0, q.disc_sign) << "the exact sign of the discriminant";
    const C w = sqrt(d);
    roots.push_back((-p + w) / C(2));
    roots.push_back((-p - w) / C(2));
  }
  return roots;
}

TEST_F(rootsum, RootTermsWriteOutEveryRoot) {
  struct Case {
    QPoly p;
    std::vector<TermShape> shape;
  };
  const std::vector<Case> cases = {
      {{3, 2}, {{1, 0}}},                                         // 2x + 3
      {{1, 2, 3}, {{2, -1}}},                                     // 3x² + 2x + 1
      {{-2, 0, 1}, {{2, 1}}},                                     // x² − 2
      {{6, -5, 1}, {{2, 1}}},                                     // x² − 5x + 6, never split here
      {{1, -2, 1}, {{2, 0}}},                                     // (x − 1)²
      {{0, -1, 0, 1}, {{2, 1}, {1, 0}}},                          // x³ − x: root 0 without a search
      {{0, -1, 0, 0, 0, 1}, {{2, -1}, {1, 0}, {1, 0}, {1, 0}}},   // x⁵ − x
      {{1, 0, 0, 0, 1}, {{2, -1}, {2, -1}}},                      // x⁴ + 1
      {{6, 0, -5, 0, 1}, {{2, 1}, {2, 1}}},                       // x⁴ − 5x² + 6
      {{6, 0, 5, 0, 1}, {{2, -1}, {2, -1}}},                      // x⁴ + 5x² + 6
      {{-1, 0, -1, 0, 1}, {{2, 1}, {2, -1}}},                     // x⁴ − x² − 1: one real, one complex pair
      {{1, 0, -10, 0, 1}, {{2, 1}, {2, 1}}},                      // x⁴ − 10x² + 1, irreducible
      {{9, 0, -6, 0, 1}, {{2, 1}, {2, 1}}},                       // (x² − 3)²: D = 0
      {{1, -2, 2, -2, 1}, {{2, -1}, {1, 0}, {1, 0}}},             // (x − 1)²(x² + 1)
      {{-3, 3, 3, 6}, {{2, -1}, {1, 0}}},                         // 3·(2x − 1)(x² + x + 1): the root 1/2
      // Quartics split over a real quadratic field by a rational root of the
      // resolvent cubic: the 10th and 5th cyclotomic polynomials over Q(√5),
      // and (x² + x + 1)² − 2x², one real pair and one complex over Q(√2).
      {{1, -1, 1, -1, 1}, {{2, -1}, {2, -1}}},
      {{1, 1, 1, 1, 1}, {{2, -1}, {2, -1}}},
      {{1, 2, 1, 2, 1}, {{2, 1}, {2, -1}}},
      // Even polynomials from their halves in x²: x⁸ + 1 over Q(√2) with
      // nested roots, x⁸ + x⁴ + 1, and (x² − 1)(x⁴ + 2), deflated to x⁴ + 2
      // before any of this.
      {{1, 0, 0, 0, 0, 0, 0, 0, 1}, {{2, -1}, {2, -1}, {2, -1}, {2, -1}}},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {{2, -1}, {2, -1}, {2, -1}, {2, -1}}},
      {{-2, 0, 2, 0, -1, 0, 1}, {{2, -1}, {2, -1}, {1, 0}, {1, 0}}},
      // Binomials xⁿ = s: the real roots ±|s|^(1/n) and conjugate pairs at
      // the angles 2kπ/n (s > 0) or (2k + 1)π/n (s < 0), in real radicals.
      {{-2, 0, 0, 1}, {{1, 0}, {2, -1}}},                                       // x³ − 2
      {{5, 0, 0, 2}, {{2, -1}, {1, 0}}},                                        // 2x³ + 5
      {{-2, 0, 0, 0, 0, 1}, {{1, 0}, {2, -1}, {2, -1}}},                        // x⁵ − 2
      {{2, 0, 0, 0, 0, 0, 1}, {{2, -1}, {2, -1}, {2, -1}}},                     // x⁶ + 2
      {{-7, 0, 0, 0, 0, 0, 0, 0, 1}, {{1, 0}, {2, -1}, {2, -1}, {2, -1}, {1, 0}}},  // x⁸ − 7
      {{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {{2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}}},  // x¹⁰ + 3
      {{-5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {{1, 0}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {2, -1}, {1, 0}}},  // x¹² − 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
    auto terms = explicit_root_terms(c.p, pool);
    ASSERT_TRUE(terms);
    EXPECT_TRUE(can_expand_rootsum(c.p));
    const auto got = shapes(*terms);
    ASSERT_EQ(got.size(), c.shape.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].degree, c.shape[i].degree) << i;
      EXPECT_EQ(got[i].disc_sign, c.shape[i].disc_sign) << i;
    }
    // The roots written out are the polynomial's roots.
    const auto roots = roots_of_terms(*terms, pool);
    ASSERT_EQ(int64_t(roots.size()), qpoly_degree(c.p));
    for (const C& r : roots) {
      C v = testing_numeric::from_q(c.p.back());
      for (size_t k = c.p.size() - 1; k-- > 0;) v = v * r + testing_numeric::from_q(c.p[k]);
      EXPECT_LT(double(abs(v)), 1e-40);
    }
  }
}

TEST_F(rootsum, RootTermsOfExactData) {
  // x³ − x: [pair {0, −1, 4}, root 0]; x⁵ − x finds 0, then +1 before −1.
  auto cubic = explicit_root_terms({0, -1, 0, 1}, pool);
  ASSERT_TRUE(cubic && cubic->size() == 2);
  const auto& pair = std::get<QuadraticPair>((*cubic)[0]);
  EXPECT_EQ(pair.p, I(0));
  EXPECT_EQ(pair.q, I(-1));
  EXPECT_EQ(pair.disc, I(4));
  EXPECT_EQ(std::get<RootValue>((*cubic)[1]).value, I(0));
  auto quintic = explicit_root_terms({0, -1, 0, 0, 0, 1}, pool);
  ASSERT_TRUE(quintic && quintic->size() == 4);
  EXPECT_EQ(std::get<RootValue>((*quintic)[1]).value, I(-1));
  EXPECT_EQ(std::get<RootValue>((*quintic)[2]).value, I(1));
  EXPECT_EQ(std::get<RootValue>((*quintic)[3]).value, I(0));
  auto quad = explicit_root_terms({1, 2, 3}, pool);
  ASSERT_TRUE(quad);
  const auto& q = std::get<QuadraticPair>((*quad)[0]);
  EXPECT_EQ(q.p, Q(2, 3));
  EXPECT_EQ(q.q, Q(1, 3));
  EXPECT_EQ(q.disc, Q(-8, 9));
  EXPECT_TRUE(explicit_root_terms({}, pool) && explicit_root_terms({}, pool)->empty());
  EXPECT_TRUE(explicit_root_terms({5}, pool) && explicit_root_terms({5}, pool)->empty());
}

TEST_F(rootsum, PolynomialsWhoseRootsCannotBeWrittenDown) {
  QPoly degree65(66, mpq_class(0));
  degree65[0] = 1;
  degree65[65] = 1;
  const std::vector<QPoly> cases = {
      {1, 1, 0, 1},          // x³ + x + 1
      {1, 1, 0, 0, 1},       // x⁴ + x + 1
      {-4099, 1, -4099, 1},  // (x − 4099)(x² + 1): the root is past the divisor cap
      {-2, 0, 0, 0, 0, 0, 0, 1},  // x⁷ − 2: cos(2π/7) is no expression in square roots
      {2, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // x⁹ + x⁴ + 2
      {6, 0, 0, 0, -5, 0, 0, 0, 1},  // (x⁴ − 2)(x⁴ − 3): real u = ±√2, ±√3 would need fourth roots
      degree65,              // past the degree cap, refused before any search
  };
  for (const auto& p : cases) {
    EXPECT_FALSE(explicit_root_terms(p, pool)) << p.size();
    EXPECT_FALSE(can_expand_rootsum(p)) << p.size();
  }
  // An untrimmed list is not expandable as it stands; can_expand_rootsum trims.
  EXPECT_FALSE(explicit_root_terms({-2, 0, 1, 0}, pool));
  EXPECT_TRUE(can_expand_rootsum({-2, 0, 1, 0}));
}

TEST_F(rootsum, SquareRootsOfRationalsAndNegation) {
  struct Case {
    mpq_class q;
    ExprId want;
  };
  const std::vector<Case> cases = {
      {mpq_class(9, 4), Q(3, 2)},
      {mpq_class(0), I(0)},
      {mpq_class(1, 2), pool.mul({Q(1, 2), sqrt(I(2))})},
      {mpq_class(12, 5), pool.mul({Q(2, 5), sqrt(I(15))})},
      {mpq_class(8), pool.mul({I(2), sqrt(I(2))})},
      {mpq_class(-3), sqrt(I(-3))},
  };
  for (const auto& c : cases) EXPECT_EQ(rational_sqrt(c.q, pool), c.want) << c.q.get_str();
  EXPECT_EQ(sqrt_expr(I(4), pool), I(2));
  EXPECT_EQ(sqrt_expr(x, pool), sqrt(x));
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(negate_structural(pool.mul({I(3), x, y}), pool), pool.mul({I(-3), x, y}));
  EXPECT_EQ(negate_structural(pool.mul({x, y}), pool), pool.mul({I(-1), x, y}));
  EXPECT_EQ(negate_structural(pool.add({x, pool.mul({I(2), y})}), pool),
            pool.add({pool.mul({I(-1), x}), pool.mul({I(-2), y})}));
  EXPECT_EQ(negate_structural(Q(1, 2), pool), Q(-1, 2));
}

// ------------------------------------------------------------------ post-pass

TEST_F(rootsum, PostPassEqualsTheSumOverRoots) {
  const ExprId x_t = minus(x, t);
  struct Case {
    QPoly p;
    ExprId body;
  };
  const std::vector<Case> cases = {
      {{-2, 0, 1}, log(x_t)},                                      // two real roots ±√2
      {{1, 0, 1}, pool.mul({t, log(x_t)})},                        // ±i
      {{0, 1, 1}, pool.mul({t, log(x_t)})},                        // t² + t: roots 0 and −1
      {{1, -2, 1}, pool.mul({t, log(x_t)})},                       // the double root 1
      {{1, 0, 0, 0, 256}, pool.mul({t, log(x_t)})},                // even quartic, D < 0
      {{6, 0, -5, 0, 1}, pool.mul({t, log(x_t)})},                 // even quartic, D > 0
      {{-1, 0, -1, 0, 1}, pool.mul({t, log(x_t)})},                // real and complex pair
      {{2, 2, 1}, pool.mul({t, pw(x_t, I(-3))})},                  // negative power at complex roots
      {{5, 2, 1}, pool.mul({pw(t, I(2)), pw(x_t, I(20))})},        // a large power stays small
      {{1, 0, 1}, log(pool.add({pw(x, I(2)), pool.mul({t, x}), I(1)}))},  // a quadratic inside the log
      {{0, -1, 0, 1}, pool.mul({t, log(x_t)})},                    // rational roots and a pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
    const ExprId rs = sum_over_roots(c.p, c.body);
    const ExprId F = pool.add({pool.mul({I(3), x}), rs});
    auto G = expand_rootsums_in_result(F, pool);
    ASSERT_TRUE(G);
    EXPECT_FALSE(contains_rootsum(*G, pool));
    expect_same_derivative(*G, F, "expansion");
  }
}

TEST_F(rootsum, DiscriminantSignsAreExactNotRounded) {
  // t² − 2t + (1 − 10⁻¹⁵): two real roots 1 ± 10^(−7.5), a discriminant far
  // below any rounding threshold; and its mirror with a complex pair. Taking
  // either for a double root changes the derivative in the 15th digit.
  const mpq_class eps(1, mpz_class("1000000000000000"));
  const ExprId x_t = minus(x, t);
  for (int sign : {1, -1}) {
    const QPoly p{mpq_class(1 - sign * eps), -2, 1};
    auto terms = explicit_root_terms(p, pool);
    ASSERT_TRUE(terms);
    EXPECT_EQ(std::get<QuadraticPair>((*terms)[0]).disc_sign, sign);
    const ExprId F = sum_over_roots(p, pool.mul({t, log(x_t)}));
    auto G = expand_rootsums_in_result(F, pool);
    ASSERT_TRUE(G);
    expect_same_derivative(*G, F, sign > 0 ? "two close real roots" : "a close complex pair");
  }
}

TEST_F(rootsum, ConjugatePairsGiveArctangentsThatDoNotJump) {
  // Σ t·log(x − t) over t = ±i has derivative −2/(1 + x²): F(2) − F(−1) must
  // be −2·(atan 2 + π/4) across x = 0, where atan(1/x) would jump by π.
  const ExprId F = sum_over_roots({1, 0, 1}, pool.mul({t, log(minus(x, t))}));
  auto G = expand_rootsums_in_result(F, pool);
  ASSERT_TRUE(G);
  auto hi = at(*G, C(2)), lo = at(*G, C(-1));
  ASSERT_TRUE(hi && lo);
  const R want = -2 * (atan(R(2)) + boost::math::constants::pi<R>() / 4);
  EXPECT_LT(double(abs(hi->real() - lo->real() - want)), 1e-40);
  // The same with a shifted pair (t² + 2t + 5: roots −1 ± 2i) over [−3, 4].
  const ExprId F2 = sum_over_roots({5, 2, 1}, pool.mul({t, log(minus(x, t))}));
  auto G2 = expand_rootsums_in_result(F2, pool);
  ASSERT_TRUE(G2);
  // d/dx Σ t·log(x − t) = Σ t/(x − t) = (−2x − 10)/(x² + 2x + 5) = −(2x+2)/(…) − 8/(…),
  // whose antiderivative is −log(x² + 2x + 5) − 4·atan((x + 1)/2).
  auto F_exact = [](const R& v) -> R {
    return -boost::multiprecision::log(R(v * v + 2 * v + 5)) - 4 * atan(R((v + 1) / 2));
  };
  auto h2 = at(*G2, C(4)), l2 = at(*G2, C(-3));
  ASSERT_TRUE(h2 && l2);
  EXPECT_LT(double(abs(h2->real() - l2->real() - (F_exact(4) - F_exact(-3)))), 1e-40);
  // t⁴ + t² + 2: complex pairs with nested roots, re = ±√(2√2 − 1)/2, where
  // the constant imaginary part is proved nonzero by a ball, not by surds.
  // Σ t·log(x − t) has derivative x·P′/P − 4 = (−2x² − 8)/(x⁴ + x² + 2).
  auto G3 = expand_rootsums_in_result(sum_over_roots({2, 0, 1, 0, 1}, pool.mul({t, log(minus(x, t))})), pool);
  ASSERT_TRUE(G3);
  auto h3 = at(*G3, C(2)), l3 = at(*G3, C(-1));
  ASSERT_TRUE(h3 && l3);
  EXPECT_LT(std::abs(double(h3->real() - l3->real()) - simpson({-8, 0, -2}, {2, 0, 1, 0, 1}, -1, 2)), 1e-9);
  // t·log(x² − √3 + √2·t·x) at t = ±i: a = x² − √3 changes sign at ±3^(1/4)
  // and b = √2·x has two roots of its own in the coefficients. An answer, if
  // any, must hold across those points.
  const ExprId s2 = sqrt(I(2)), s3 = sqrt(I(3));
  const ExprId g = pool.add({pw(x, I(2)), pool.mul({I(-1), s3}), pool.mul({s2, t, x})});
  if (auto G4 = expand_rootsums_in_result(sum_over_roots({1, 0, 1}, pool.mul({t, log(g)})), pool)) {
    // Σ over t = ±i of t·(2x + √2·t)/g(x, t), in double complex arithmetic.
    auto f = [](double v) {
      double sum = 0;
      for (double sign : {1.0, -1.0}) {
        const std::complex<double> tt(0, sign);
        sum += (tt * (2 * v + std::sqrt(2.0) * tt) / (v * v - std::sqrt(3.0) + std::sqrt(2.0) * tt * v)).real();
      }
      return sum;
    };
    double integral = 0;
    const int n = 20000;
    for (int i = 0; i <= n; ++i) integral += (i == 0 || i == n ? 1 : i % 2 ? 4 : 2) * f(-1 + 3.0 * i / n);
    integral *= 3.0 / n / 3;
    auto h4 = at(*G4, C(2)), l4 = at(*G4, C(-1));
    ASSERT_TRUE(h4 && l4);
    EXPECT_LT(std::abs(double(h4->real() - l4->real()) - integral), 1e-9);
  }
}

TEST_F(rootsum, ContinuousAngleOfPolynomials) {
  // Its derivative is that of atan(b/a) wherever a ≠ 0, and it stays bounded
  // across the zeros of a (here x = ±1, ±√2·…), where atan(b/a) jumps.
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId s2 = sqrt(I(2)), s8 = sqrt(I(8));
  struct Case {
    ExprId a, b;
  };
  const std::vector<Case> cases = {
      {poly({-1, 0, 1}, x), pool.mul({s2, x})},                              // x² − 1, √2·x
      {poly({-2, 0, 1}, x), pool.add({pool.mul({s8, x}), pw(x, I(3))})},     // √2 and √8 = 2√2 together
      {poly({0, -3, 0, 1}, x), poly({-2, 0, 1}, x)},                          // over Q
      {pool.mul({Q(1, 2), pw(pool.add({x, I(-1)}), I(2))}), pool.mul({pw(I(3), Q(1, 2)), x})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
    auto angle = continuous_angle(c.a, c.b, pool);
    ASSERT_TRUE(angle);
    const ExprId naive = pool.func("atan", {pool.mul({c.b, pw(c.a, I(-1))})});
    for (const char* v : {"0.37", "-1.73", "2.61", "-4.2"}) {
      auto g = slope(*angle, R(v)), f = slope(naive, R(v));
      ASSERT_TRUE(g && f);
      EXPECT_LT(double(abs(*g - *f)), 1e-30) << v;
    }
    for (const char* v : {"-1", "1", "0", "1.41421356237309504880168872420969807856967187537694"}) {
      auto left = at(*angle, C(R(v) - R("1e-20"))), right = at(*angle, C(R(v) + R("1e-20")));
      ASSERT_TRUE(left && right);
      EXPECT_LT(double(abs(*left - *right)), 1e-15) << v;
    }
  }
  const ExprId two_symbols = pool.add({x, y});
  EXPECT_FALSE(continuous_angle(two_symbols, x, pool));
  EXPECT_FALSE(continuous_angle(x, pool.mul({sqrt(I(3)), s2, x}), pool));  // two independent roots
  EXPECT_FALSE(continuous_angle(I(0), x, pool));
  EXPECT_FALSE(continuous_angle(x, log(x), pool));
  EXPECT_FALSE(continuous_angle(pw(x, I(-1)), x, pool));
  EXPECT_FALSE(continuous_angle(pw(x, I(65)), x, pool));
}

TEST_F(rootsum, PostPassRefusals) {
  const ExprId x_t = minus(x, t);
  const ExprId inner = sum_over_roots({1, 0, 1}, log(x_t));
  struct Case {
    ExprId e;
    const char* why;
  };
  const std::vector<Case> cases = {
      {sum_over_roots({1, 1, 0, 1}, log(x_t)), "a cubic without a rational root"},
      {sum_over_roots({1, 0, 1}, pool.func("exp", {t})), "exp at a complex root"},
      {sum_over_roots({1, 0, 1}, sqrt(x_t)), "a square root at a complex root"},
      {sum_over_roots({1, 0, 1}, pw(x_t, Q(1, 2))), "a fractional power at a complex root"},
      {sum_over_roots({1, 0, 1}, pw(x_t, I(65))), "a power past the cap at a complex root"},
      {sum_over_roots({1, 0, 1}, pool.mul({inner, t})), "a RootSum in the body"},
      {pool.intern(node::RootSum{pool.func("sin", {t}), t, t}), "no polynomial"},
  };
  for (const auto& c : cases) EXPECT_FALSE(expand_rootsums_in_result(pool.add({x, c.e}), pool)) << c.why;
  // Real roots take any body.
  auto real = expand_rootsums_in_result(sum_over_roots({-2, 0, 1}, pool.func("exp", {t})), pool);
  ASSERT_TRUE(real);
  EXPECT_FALSE(contains_rootsum(*real, pool));
  // Without a RootSum the input comes back as it is, not simplified; one under
  // a Piecewise is not reached.
  const ExprId plain = pool.add({x, x});
  EXPECT_EQ(expand_rootsums_in_result(plain, pool), plain);
  const ExprId hidden = pool.piecewise({{pool.lt(x, I(0)), inner}}, I(0));
  EXPECT_EQ(expand_rootsums_in_result(hidden, pool), hidden);
}

TEST_F(rootsum, SharedSubexpressionsAreWalkedOnce) {
  // A chain whose k-th level uses the one below twice: 2⁴⁰ paths, 80 nodes.
  ExprId e = pool.add({x, sum_over_roots({-2, 0, 1}, log(minus(x, t)))});
  ExprId s = x;
  for (int k = 0; k < 40; ++k) {
    e = pool.add({pw(e, I(2)), pw(e, I(3))});
    s = pool.add({pw(s, I(2)), pw(s, I(3))});
  }
  EXPECT_TRUE(contains_rootsum(e, pool));
  auto expanded = expand_rootsums_in_result(e, pool);
  ASSERT_TRUE(expanded);
  EXPECT_FALSE(contains_rootsum(*expanded, pool));
  const QPoly P{1, 0, 1};
  const ExprId S = pool.symbol("S", Domain::Real);
  const ExprId X = pool.add({t, I(1)});
  EXPECT_TRUE(rewrite_sqrt_single(s, x, P, S, X, pool));
  EXPECT_TRUE(rewrite_sqrt_split(s, x, P, S, S, X, pool));
  EXPECT_NE(rewrite_sqrt_powers(s, pool), ExprId{});
  EXPECT_NE(collect_radical_multiples(s, pool), ExprId{});
  ExprId u = minus(x, t);
  for (int k = 0; k < 40; ++k) u = pool.add({pw(u, I(2)), pw(u, I(3))});
  EXPECT_TRUE(complex_parts(u, t, I(1), I(2), pool));
}

TEST_F(rootsum, ACancelEndsTheServicesAsABudgetStop) {
  // Not a refusal: a cancelled expansion or rewriting must not read as "not
  // expandable", which would make the calling strategy decline.
  struct CancelScope {
    CancelScope() { request_cancel(); }
    ~CancelScope() { clear_cancel(); }
  };
  const ExprId F = sum_over_roots({1, 0, 1}, pool.mul({t, log(minus(x, t))}));
  const ExprId rx = sqrt(x);
  CancelScope cancel;
  EXPECT_THROW(expand_rootsums_in_result(F, pool), BudgetExhausted);
  EXPECT_THROW(rewrite_sqrt_single(pool.mul({x, rx}), x, {0, 1}, t, t, pool), BudgetExhausted);
  EXPECT_THROW(collect_radical_multiples(pool.add({x, rx}), pool), BudgetExhausted);
  EXPECT_THROW(sqrt_normal_form(pool.mul({x, rx}), x, x, pool), BudgetExhausted);
}

// ------------------------------------------------------------------ clean-up

TEST_F(rootsum, CleanUpRewrites) {
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId r = sqrt(x);
  struct Case {
    ExprId in, want;
  };
  const std::vector<Case> powers = {
      {pw(r, I(2)), pw(x, I(1))},
      {pw(r, I(3)), pool.mul({pw(x, I(1)), r})},
      {pw(r, I(-2)), pw(x, I(-1))},
      {pw(r, I(-3)), pool.mul({pw(x, I(-2)), r})},
      {pw(r, I(1)), pw(r, I(1))},
      {pw(r, I(-1)), pw(r, I(-1))},
      {pw(x, Q(1, 2)), pw(x, Q(1, 2))},
      {pw(pool.func("sqrt", {x, y}), I(2)), pw(pool.func("sqrt", {x, y}), I(2))},
      {pw(r, y), pw(r, y)},
      {sqrt(pw(sqrt(y), I(4))), sqrt(pw(y, I(2)))},  // inside first
  };
  for (const auto& c : powers) EXPECT_EQ(rewrite_sqrt_powers(c.in, pool), c.want) << (&c - powers.data());
  const ExprId lx = log(x);
  const std::vector<Case> multiples = {
      {pool.add({pool.mul({I(2), lx}), pool.mul({I(3), lx})}), pool.mul({I(5), lx})},
      {pool.add({lx, pool.mul({I(-1), lx})}), I(0)},
      {pool.add({pool.mul({I(2), x, y}), pool.mul({I(3), y, x})}), pool.mul({I(5), x, y})},
      {pool.add({I(3), Q(1, 2)}), Q(7, 2)},
      {pw(x, pool.add({y, y})), pw(x, pool.add({y, y}))},  // exponents are left alone
      {log(pool.add({pool.mul({Q(1, 2), y}), pool.mul({Q(1, 2), y}), x})), log(pool.add({y, x}))},
      // Constants in square roots are reduced: √8 = 2√2, (1 + √2)(1 − √2) = −1,
      // 1/(1 + √2) = √2 − 1, √(3 + 2√2) = 1 + √2, and s·s⁻¹·x = x for a nested s.
      {pool.add({pool.mul({sqrt(I(2)), x}), pool.mul({sqrt(I(8)), x})}), pool.mul({pool.mul({I(3), sqrt(I(2))}), x})},
      {pool.mul({pool.add({I(1), sqrt(I(2))}), pool.add({I(1), pool.mul({I(-1), sqrt(I(2))})})}), I(-1)},
      {pw(pool.add({I(1), sqrt(I(2))}), I(-1)), pool.add({I(-1), sqrt(I(2))})},
      {sqrt(pool.add({I(3), pool.mul({I(2), sqrt(I(2))})})), pool.add({I(1), sqrt(I(2))})},
      {pool.mul({sqrt(pool.add({I(1), sqrt(I(2))})), pw(sqrt(pool.add({I(1), sqrt(I(2))})), I(-1)), x}), x},
  };
  for (const auto& c : multiples) {
    const ExprId got = collect_radical_multiples(c.in, pool);
    EXPECT_EQ(got, c.want) << (&c - multiples.data()) << ": " << plain_text(pool, got);
  }
}

// ------------------------------------------------------- square-root rewriting

TEST_F(rootsum, SquareRootRewritingUnderASubstitution) {
  const QPoly P{1, 0, 1};  // x² + 1
  const ExprId Pe = poly(P, x);
  const ExprId S = pool.symbol("S", Domain::Real), S1 = pool.symbol("S1", Domain::Real);
  const ExprId S2 = pool.symbol("S2", Domain::Real);
  const ExprId X = pool.add({t, I(1)});
  const ExprId a = pool.symbol("a", Domain::Real);
  struct Case {
    ExprId in;
    std::optional<ExprId> single, split;
  };
  const std::vector<Case> cases = {
      {pool.mul({x, sqrt(Pe)}), pool.mul({X, pw(S, I(1))}), pool.mul({X, pw(S1, I(1)), pw(S2, I(1))})},
      {pw(Pe, Q(3, 2)), pw(S, I(3)), pool.mul({pw(S1, I(3)), pw(S2, I(3))})},
      {pw(Pe, Q(-1, 2)), pw(S, I(-1)), pool.mul({pw(S1, I(-1)), pw(S2, I(-1))})},
      {pw(sqrt(Pe), I(3)), pw(pw(S, I(1)), I(3)), pool.mul({pw(S1, I(3)), pw(S2, I(3))})},
      {I(3), I(3), I(3)},
      {a, a, a},
      // P in another written form: factored with a rational pulled out.
      {sqrt(pool.mul({Q(1, 2), pool.add({pool.mul({I(2), pw(x, I(2))}), I(2)})})), pw(S, I(1)),
       pool.mul({pw(S1, I(1)), pw(S2, I(1))})},
      {pool.func("cbrt", {x}), std::nullopt, std::nullopt},
      {pool.func("exp", {x}), std::nullopt, std::nullopt},
      {pw(pool.add({x, I(1)}), Q(1, 2)), std::nullopt, std::nullopt},   // another radicand
      {pw(Pe, Q(1, 3)), std::nullopt, std::nullopt},                    // another index
      {sqrt(pool.mul({Q(1, 2), Pe})), std::nullopt, std::nullopt},     // P/2 is not P
      {pool.func("sqrt", {Pe, x}), std::nullopt, std::nullopt},
      {pw(x, a), std::nullopt, std::nullopt},
      {pool.add({x, pool.func("exp", {x})}), std::nullopt, std::nullopt},  // the second term fails
      // A sum over roots is rewritten only when it is free of x: x cannot be
      // carried into it.
      {pool.intern(node::RootSum{poly({1, 1}, t), t, t}), pool.intern(node::RootSum{poly({1, 1}, t), t, t}),
       pool.intern(node::RootSum{poly({1, 1}, t), t, t})},
      {pool.intern(node::RootSum{poly({1, 1}, t), t, x}), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
    EXPECT_EQ(rewrite_sqrt_single(c.in, x, P, S, X, pool), c.single);
    EXPECT_EQ(rewrite_sqrt_split(c.in, x, P, S1, S2, X, pool), c.split);
  }
  // Powers of a split root are merged exactly, past 64 bits too; an integer
  // exponent past 64 bits fails.
  const ExprId huge = pool.integer(BigInt(mpz_class("100000000000000000000")));
  EXPECT_FALSE(rewrite_sqrt_single(pw(x, huge), x, P, S, X, pool));
  const ExprId two33 = pool.integer(BigInt(mpz_class("8589934592")));
  const ExprId two63 = pool.integer(BigInt(mpz_class("9223372036854775808")));
  EXPECT_EQ(rewrite_sqrt_split(pw(pw(sqrt(Pe), two33), I(1 << 30)), x, P, S1, S2, X, pool),
            pool.mul({pw(S1, two63), pw(S2, two63)}));
  EXPECT_EQ(rewrite_sqrt_split(pw(pool.mul({pw(Pe, Q(3, 2)), x}), I(0)), x, P, S1, S2, X, pool),
            pool.mul({pw(S1, I(0)), pw(S2, I(0)), pw(X, I(0))}));
  // The match compares rational functions.
  EXPECT_TRUE(matches_rational_function(pool.mul({pool.add({x, I(1)}), pool.add({x, I(-1)})}), x, {-1, 0, 1}, {1}, pool));
  EXPECT_FALSE(matches_rational_function(I(1), x, {1}, {1}, pool));
  EXPECT_TRUE(matches_rational_function(pool.mul({x, pw(pool.add({x, I(1)}), I(-1))}), x, {0, 1}, {1, 1}, pool));
}

// ---------------------------------------------------------- square-root field

TEST_F(rootsum, SquareRootNormalForm) {
  const ExprId xm = pool.add({pw(x, I(2)), I(-1)});  // x² − 1
  const ExprId S = sqrt(poly({-1, 0, 1}, x));
  // Every written form of √(x² − 1) becomes the one node S; P^(3/2) does not.
  const QPoly P{-1, 0, 1};
  for (ExprId form : {sqrt(xm), pw(xm, Q(1, 2)), sqrt(pool.mul({pool.add({x, I(-1)}), pool.add({x, I(1)})}))})
    EXPECT_EQ(unify_sqrt_radicand(form, P, x, S, pool), S);
  EXPECT_EQ(unify_sqrt_radicand(pw(xm, Q(3, 2)), P, x, S, pool), pw(xm, Q(3, 2)));
  // Unchanged: no root of the radicand, a constant radicand, a non-polynomial one.
  const ExprId plain = pool.add({x, log(x)});
  EXPECT_EQ(sqrt_normal_form(plain, xm, x, pool), plain);
  EXPECT_EQ(sqrt_normal_form(sqrt(I(5)), I(5), x, pool), sqrt(I(5)));
  const ExprId frac = pw(pool.add({x, I(1)}), I(-1));
  EXPECT_EQ(sqrt_normal_form(sqrt(frac), frac, x, pool), sqrt(frac));
  // P = x: 1/(1 + √x) = (−1 + √x)/(x − 1); √x·√x = x.
  const ExprId rx = sqrt(x);
  auto u = to_sqrt_field_element(pw(pool.add({I(1), rx}), I(-1)), rx, {0, 1}, x, pool);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->a, (QPoly{-1}));
  EXPECT_EQ(u->b, (QPoly{1}));
  EXPECT_EQ(u->d, (QPoly{-1, 1}));
  EXPECT_EQ(sqrt_normal_form(pool.mul({rx, rx}), x, x, pool), pool.mul({x, pw(I(1), I(-1))}));
  // A symbolic constant is rebuilt around the converted root.
  const ExprId c = pool.symbol("c", Domain::Real);
  EXPECT_EQ(sqrt_normal_form(pool.mul({c, rx}), x, x, pool),
            pool.mul({c, pool.add({pool.mul({I(0), pw(I(1), I(-1))}), pool.mul({I(1), pw(I(1), I(-1)), rx})})}));
  // Limits: exponent 40 and 33 are refused, degree past 64 is refused.
  EXPECT_FALSE(to_sqrt_field_element(pw(pool.add({I(1), rx}), I(40)), rx, {0, 1}, x, pool));
  EXPECT_FALSE(to_sqrt_field_element(pw(pool.add({I(1), pool.mul({x, rx})}), I(33)), rx, {0, 1}, x, pool));
  EXPECT_FALSE(to_sqrt_field_element(pw(pool.add({pw(x, I(30)), rx}), I(3)), rx, {0, 1}, x, pool));
  EXPECT_TRUE(to_sqrt_field_element(pw(pool.add({pw(x, I(10)), rx}), I(3)), rx, {0, 1}, x, pool));
  // The normal form is the same function: a nested candidate at points of both signs of x² − 1.
  const ExprId F = pool.add({pool.mul({x, pw(pool.add({x, sqrt(xm)}), I(-2))}),
                             pool.mul({pw(xm, Q(1, 2)), pw(pool.add({I(1), sqrt(xm)}), I(-1))})});
  const ExprId G = sqrt_normal_form(F, xm, x, pool);
  EXPECT_NE(G, F);
  for (const char* v : {"1.5", "-2.25", "3.7", "-1.1"}) {
    auto f = at(F, C(R(v))), g = at(G, C(R(v)));
    ASSERT_TRUE(f && g);
    EXPECT_LT(double(abs(*f - *g)), 1e-60) << v;
  }
}

// ------------------------------------------------ rational integration inside

TEST_F(rootsum, ParametrisedIntegrationKeepsOnlyExpandableSums) {
  struct Case {
    QPoly num, den;
    bool expandable;
  };
  const std::vector<Case> cases = {
      {{1}, {1, 0, 0, 0, 1}, true},                         // 1/(x⁴ + 1): residues of 256t⁴ + 1
      {{1, 0, 1}, {1, 0, 0, 0, 1}, true},                   // (x² + 1)/(x⁴ + 1): a complex quadratic pair
      {{-1, 0, 1}, {1, 0, 0, 0, 1}, true},                  // (x² − 1)/(x⁴ + 1): quadratic residues
      {{6, 0, -3, 0, 1}, {4, 0, 5, 0, -5, 0, 1}, true},     // (x⁴−3x²+6)/(x⁶−5x⁴+5x²+4)
      {{1}, {2, 0, 0, 0, 0, 0, 1}, true},                   // 1/(x⁶ + 2): a binomial's roots in real radicals
      {{1}, {1, 1, 0, 1}, false},                           // 1/(x³ + x + 1): cubic residues
      {{1, 0, 0, 0, 0, 0, 2}, {1, 1, 1, 0, 0, 0, 1}, false},  // a sextic of residues
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
    const ExprId f = pool.mul({poly(c.num, x), pw(poly(c.den, x), I(-1))});
    auto all = integrate_rational_function(f, x, pool, RootSums::Allowed);
    ASSERT_TRUE(all && *all);
    ASSERT_TRUE(contains_rootsum(**all, pool));
    auto kept = integrate_rational_function(f, x, pool, RootSums::Expandable);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->has_value(), c.expandable);
    if (!*kept) continue;
    auto G = expand_rootsums_in_result(**kept, pool);
    ASSERT_TRUE(G);
    EXPECT_FALSE(contains_rootsum(*G, pool));
    expect_same_derivative(*G, **all, "expanded antiderivative");
    // Across the real zeros of the arctangents' denominators too: an
    // arctangent of a quotient would jump by π there.
    for (auto [lo, hi] : {std::pair{-1.0, 2.0}, std::pair{-3.0, 4.0}, std::pair{-0.5, 0.5}}) {
      auto F_hi = at(*G, C(hi)), F_lo = at(*G, C(lo));
      ASSERT_TRUE(F_hi && F_lo);
      EXPECT_LT(std::abs(double((*F_hi - *F_lo).real()) - simpson(c.num, c.den, lo, hi)), 1e-9) << lo << ", " << hi;
    }
  }
}

TEST_F(rootsum, DriverReadsTheNestingMode) {
  // Inside a parametrisation the driver answers ∫ dx/(x⁴ + 1) with a sum it
  // can write out, and leaves ∫ dx/(x³ − 2) without one.
  const ExprId quartic = pw(poly({1, 0, 0, 0, 1}, x), I(-1));
  const ExprId cubic = pw(poly({-2, 0, 0, 1}, x), I(-1));
  for (auto mode : {IntegrationContext::Nesting::Parametrised, IntegrationContext::Nesting::Substituted}) {
    IntegrationContext ctx = outermost_context(pool);
    ContextSetting setting(ctx.nesting_mode, mode);
    const IntegrationResult q = ctx.integrate(quartic, x);
    if (mode == IntegrationContext::Nesting::Parametrised) {
      ASSERT_TRUE(std::holds_alternative<DerivedExpr>(q));
      auto G = expand_rootsums_in_result(std::get<DerivedExpr>(q).value, pool);
      ASSERT_TRUE(G);
      EXPECT_FALSE(contains_rootsum(*G, pool));
    }
    const IntegrationResult c = ctx.integrate(cubic, x);
    if (const auto* d = std::get_if<DerivedExpr>(&c)) {
      EXPECT_FALSE(contains_rootsum(d->value, pool));
    }
  }
}

}  // namespace
