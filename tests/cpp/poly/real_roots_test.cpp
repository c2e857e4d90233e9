/*
 * Checks isolation and refinement of real roots of integer polynomials. Expected intervals are
 * written out for known cases; for random and extreme ones a Sturm sequence, built here from the
 * rational polynomial routines, counts the roots independently. An interval with equal ends states
 * an exact root, and any other encloses one root strictly between its ends. The final test covers
 * conversion from expressions, refinement to a ball and the small numeric helpers.
 */
#include <gtest/gtest.h>

#include <random>

#include "poly/qpoly.hpp"
#include "poly/real_roots.hpp"

using namespace quorvane;

namespace {

using IntegerVec = std::vector<mpz_class>;

FmpzPoly fp(const IntegerVec& c) { return FmpzPoly::from_coefficients(c); }

// Sturm sequence of p over Q: V(a) - V(b) counts distinct roots in (a, b].
struct Sturm {
  std::vector<QPoly> seq;
  // Starts from p and p' and appends the negated remainder of the last two entries until it is
  // zero. For x^2 - 2 this gives x^2 - 2, 2x, 2. A constant has an empty derivative, which stays
  // in the list and is skipped when signs are counted.
  explicit Sturm(const IntegerVec& c) {
    QPoly p;
    for (const auto& v : c) p.emplace_back(v);
    seq.push_back(qpoly_trimmed(p));
    seq.push_back(qpoly_derivative(seq[0]));
    while (!seq.back().empty()) {
      // The minus sign is essential: without it the entries are still remainders, but their sign
      // changes no longer count roots.
      QPoly r = qpoly_scale(qpoly_rem(seq[seq.size() - 2], seq.back()), -1);
      if (r.empty()) break;
      seq.push_back(r);
    }
  }
  // Horner's rule from the leading coefficient down, in exact rationals, so the sign is never a
  // rounding result.
  static int sign_at(const QPoly& p, const mpq_class& x) {
    mpq_class acc = 0;
    for (size_t i = p.size(); i-- > 0;) acc = acc * x + p[i];
    return sgn(acc);
  }
  // Far out the leading term decides, and its sign flips at minus infinity when the degree is odd.
  // The list must not be empty.
  static int sign_at_inf(const QPoly& p, bool neg) {
    int s = sgn(p.back());
    return (neg && (p.size() - 1) % 2 == 1) ? -s : s;
  }
  // Counts sign changes along the sequence, passing over zeros: +, 0, - is one change.
  template <class F>
  int variations(F sign) const {
    int v = 0, last = 0;
    for (const auto& p : seq) {
      if (p.empty()) continue;
      int s = sign(p);
      if (s == 0) continue;
      if (last != 0 && s != last) ++v;
      last = s;
    }
    return v;
  }
  int at(const mpq_class& x) const { return variations([&](const QPoly& p) { return sign_at(p, x); }); }
  // For x^2 - 2 the signs are +, -, + at minus infinity and +, +, + at plus infinity, so the count
  // is 2 - 0 = 2.
  int total() const {
    return variations([](const QPoly& p) { return sign_at_inf(p, true); }) -
           variations([](const QPoly& p) { return sign_at_inf(p, false); });
  }
};

UniPoly up(const IntegerVec& c) { return UniPoly(FmpzPoly::from_coefficients(c), ExprId{}); }

IntegerVec product(std::vector<IntegerVec> fs) {
  FmpzPoly acc = FmpzPoly::from_coefficients({1});
  for (auto& f : fs) acc = FmpzPoly::mul(acc, FmpzPoly::from_coefficients(f));
  return acc.coefficients();
}

// A failed isolation is recorded and an empty list returned, so the caller can continue without
// reading a missing value.
std::vector<RootInterval> roots(const IntegerVec& c) {
  auto r = isolate_real_roots(up(c));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : std::vector<RootInterval>{};
}

// Every interval names exactly one root, the list is sorted and complete.
void expect_sound(const IntegerVec& c) {
  Sturm st(c);
  auto rs = roots(c);
  EXPECT_EQ(int(rs.size()), st.total());
  for (size_t k = 0; k < rs.size(); ++k) {
    const auto& iv = rs[k];
    ASSERT_LE(iv.lo, iv.hi);
    if (k > 0) {
      // Neighbouring intervals may share an end but must not overlap.
      EXPECT_LE(rs[k - 1].hi, iv.lo);
    }
    if (iv.lo == iv.hi) {
      EXPECT_EQ(eval_denominator_cleared(fp(c), iv.lo), 0);
    } else {
      // Sturm counts over (lo, hi], while the interval is open, so a root sitting on hi is taken
      // off. For 3x^3 - x and the interval from -1 to 0 the count is 2, and removing the root 0
      // leaves the 1 expected.
      const int on_hi = eval_denominator_cleared(fp(c), iv.hi) == 0 ? 1 : 0;
      EXPECT_EQ(st.at(iv.lo) - st.at(iv.hi) - on_hi, 1);
    }
  }
}

RootInterval I(mpq_class lo, mpq_class hi) { return {lo, hi}; }

TEST(RealRoots, ClassicCases) {
  using V = std::vector<RootInterval>;
  EXPECT_EQ(roots({-4, 0, 1}), (V{I(-2, -2), I(2, 2)}));
  EXPECT_EQ(roots({-2, 0, 1}), (V{I(-2, -1), I(1, 2)}));
  EXPECT_EQ(roots({1, -5, 6}), (V{I(mpq_class(1, 3), mpq_class(1, 3)), I(mpq_class(1, 2), mpq_class(1, 2))}));
  EXPECT_EQ(roots(product({{-1, 1}, {-3, 2}})), (V{I(1, 1), I(mpq_class(3, 2), mpq_class(3, 2))}));
  // The factor x - 1 appears twice, yet its root is listed once.
  EXPECT_EQ(roots(product({{-1, 1}, {-1, 1}, {2, 1}})), (V{I(-2, -2), I(1, 1)}));
  EXPECT_EQ(roots({0, -1, 0, 1}), (V{I(-1, -1), I(0, 0), I(1, 1)}));
  // Intervals meet at the exact root 0 without owning it; the other two roots are ±1/√3.
  EXPECT_EQ(roots({0, -1, 0, 3}), (V{I(-1, 0), I(0, 0), I(0, 1)}));
  EXPECT_EQ(roots({1, -3, 0, 0, 0, 1}), (V{I(-2, -1), I(0, 1), I(1, 2)}));
  EXPECT_EQ(roots({7}), V{});
  EXPECT_EQ(roots({4, 0, -1}), roots({-4, 0, 1}));
  // Every number is a root of the zero polynomial, so it is an error and not an empty list, which
  // is the answer for a nonzero constant.
  auto z = isolate_real_roots(up({}));
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().code(), "E-ROOT-002");
  mpz_class two127 = mpz_class(1) << 127, two130 = mpz_class(1) << 130;
  // The tiny root 2^-127 is still given exactly, while 2^-130 is answered with the enclosing
  // interval from 0 to 1.
  EXPECT_EQ(roots({-1, two127}), (V{I(mpq_class(1, two127), mpq_class(1, two127))}));
  EXPECT_EQ(roots({-1, two130}), (V{I(0, 1)}));
}

TEST(RealRoots, FarRootsAreNotLost) {
  using V = std::vector<RootInterval>;
  const mpz_class million = 1000000;
  EXPECT_EQ(roots({-million, 1}), (V{I(million, million)}));
  EXPECT_EQ(roots({million, 1}), (V{I(-million, -million)}));
  const mpz_class huge = mpz_class(1) << 200;
  EXPECT_EQ(roots({-huge - 1, 1}), (V{I(huge + 1, huge + 1)}));
  // Two far roots closer together than one unit, and an irrational far pair.
  expect_sound(product({{-2000000001, 2000}, {-2000000003, 2000}}));
  // The roots are ±2^45 and ±√3, which puts a far pair and a near pair into one polynomial.
  expect_sound(product({{-(mpz_class(1) << 90), 0, 1}, {-3, 0, 1}}));
  expect_sound(product({{-million, 1}, {-million - 1, 1}, {-million - 2, 1}, {5, 0, 1}}));
}

TEST(RealRoots, ExhaustedWorkLimitIsAnErrorNotAShortList) {
  // The roots 0.1, 0.101 and 0.102 need many subdivisions to separate. The default limit finds all
  // three; a limit of 3 must give an error and not the roots found so far.
  IntegerVec close = product({{-100, 1000}, {-101, 1000}, {-102, 1000}});
  ASSERT_EQ(isolate_positive_roots(fp(close))->size(), 3u);
  auto r = isolate_positive_roots(fp(close), 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-ROOT-003");
}

TEST(RealRoots, RandomPolynomialsAgreeWithSturm) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> coef(-20, 20), deg(1, 9);
  for (int trial = 0; trial < 150; ++trial) {
    IntegerVec c(size_t(deg(rng)) + 1);
    for (auto& v : c) v = coef(rng);
    // Keeps the drawn degree and rules out the zero polynomial, which isolation refuses.
    if (c.back() == 0) c.back() = 1;
    if (trial % 5 == 0) c = product({c, c});  // repeated roots
    expect_sound(c);
  }
}

TEST(RealRoots, ConversionAndRefinement) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  // Rational coefficients are accepted here: x^2/2 - 2 has the same roots as x^2 - 4.
  auto r = real_roots(p.add({p.mul({p.rational_i32(1, 2), p.pow(x, p.integer_i64(2))}), p.integer_i64(-2)}), x, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<RootInterval>{I(-2, -2), I(2, 2)}));
  auto bad = real_roots(p.mul({x, y}), x, p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-ROOT-001");
  EXPECT_EQ(bad.error().message(), "not a polynomial: unexpected free symbol 'y' in polynomial expression");

  UniPoly sq2 = up({-2, 0, 1});
  ArbBall b = refine_root(sq2, I(1, 2), 53);
  EXPECT_EQ(mpfr_get_d(b.mid.get(), MPFR_RNDN), 1.414213562373095);
  EXPECT_EQ(mpfr_get_d(b.rad.get(), MPFR_RNDN), 2.220446049250313e-16);
  b = refine_root(sq2, I(1, 2), 100);
  EXPECT_EQ(mpfr_get_d(b.mid.get(), MPFR_RNDN), 1.414213562373095);
  EXPECT_EQ(mpfr_get_d(b.rad.get(), MPFR_RNDN), 1.2537167179050244e-16);
  EXPECT_EQ(b.prec, 100u);
  // A point interval needs no refinement, but 1/3 has no exact binary value, so the radius covers
  // the rounding error. A requested precision of 0 is raised to 53.
  b = refine_root(sq2, I(mpq_class(1, 3), mpq_class(1, 3)), 0);
  EXPECT_EQ(mpfr_get_d(b.mid.get(), MPFR_RNDN), 0.3333333333333333);
  EXPECT_EQ(mpfr_get_d(b.rad.get(), MPFR_RNDN), 1.8503717077085944e-17);
  EXPECT_EQ(b.prec, 53u);
  // The interval is open: the root 0 at its end is not the one inside (1/√3).
  b = refine_root(up({0, -1, 0, 3}), I(0, 1), 53);
  EXPECT_NEAR(mpfr_get_d(b.mid.get(), MPFR_RNDN), 0.5773502691896258, 1e-15);
  EXPECT_LT(mpfr_get_d(b.rad.get(), MPFR_RNDN), 1e-15);

  // With coefficients from the constant upwards, this is 27 - 9 + 1 = 19.
  EXPECT_EQ(eval_denominator_cleared(fp({1, -3, 0, 1}), 3), 19);
  EXPECT_EQ(eval_denominator_cleared(fp({1, -3, 0, 1}), mpq_class(1, 2)), 1 * 8 - 3 * 4 + 1);  // 2^3 · P(1/2)
  // Repeated factors go and the result is made primitive; a squarefree input keeps its content.
  EXPECT_EQ(squarefree_part(fp({-2, -2, 2, 2})).coefficients(), (IntegerVec{-1, 0, 1}));
  // No factor is repeated, so the content 2 stays; only the sign is turned to make the leading
  // coefficient positive.
  EXPECT_EQ(squarefree_part(fp({2, 0, -4})).coefficients(), (IntegerVec{-2, 0, 4}));
  // The double nearest to 1/10 lies above it, so the next one below is expected: the conversion
  // drops the excess bits and does not round to nearest.
  EXPECT_EQ(I(mpq_class(1, 10), 1).lo_f64(), 0.09999999999999999);
  EXPECT_EQ(I(mpq_class(-1, 3), 1).lo_f64(), -0.3333333333333333);
  EXPECT_TRUE(std::isinf(I(mpq_class(mpz_class(1) << 1024), 0).lo_f64()));
  EXPECT_EQ(I(0, mpq_class(-3, 4)).hi_exact(), std::make_pair(std::string("-3"), std::string("4")));
  EXPECT_EQ(I(0, 5).hi_exact(), std::make_pair(std::string("5"), std::string("1")));
}

}  // namespace
