// Inputs that must end in a coded refusal or an InternalError, never in a
// FLINT/GMP abort or a stack overflow, and FLINT calls from several threads.
#include <gtest/gtest.h>

#include <thread>

#include "base/depth_limit_reached.hpp"
#include "base/internal_error.hpp"
#include "poly/cancel.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/unipoly.hpp"

using namespace quorvane;

namespace {

TEST(PolySafety, DeepExpressionsAreRefusedBeforeRecursing) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId e = x;
  for (int k = 0; k < 5000; ++k) e = p.pow(e, p.integer_i64(1));
  EXPECT_THROW((void)UniPoly::from_symbolic(e, x, p), DepthLimitReached);
  EXPECT_THROW((void)expr_to_qpoly(e, x, p), DepthLimitReached);
  EXPECT_THROW((void)cancel(p, e, {x}), DepthLimitReached);
}

TEST(PolySafety, HugeSizesAreRefusedNotAllocated) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId big = p.integer(BigInt(mpz_class(1) << 31));
  EXPECT_FALSE(expr_to_qpoly(p.pow(x, big), x, p));
  EXPECT_FALSE(expr_to_qpoly_pair(p.pow(p.add({x, p.integer_i64(1)}), big), x, p));
  EXPECT_FALSE(expr_to_qpoly_pair(p.pow(p.integer_i64(3), big), x, p));
  // An exponent within 32 bits whose result is too large is a size refusal.
  EXPECT_EQ(UniPoly::from_symbolic(p.pow(p.integer_i64(3), big), x, p).error().variant,
            ConversionErrorKind::ResultTooLarge);
  // 3^(2^62) as a constant factor has no value rather than an unbounded integer.
  ExprId huge_pow = p.pow(p.integer_i64(3), p.integer(BigInt(mpz_class(1) << 62)));
  EXPECT_FALSE(expr_to_qpoly(p.mul({huge_pow, x}), x, p));
  EXPECT_EQ(cancel(p, huge_pow, {x}).error().variant, ConversionErrorKind::ExponentTooLarge);
  // x^(2^30) + 1 over x + 2: coprime, and too large for the dense fallback.
  ExprId sparse = p.add({p.pow(x, p.integer(BigInt(mpz_class(1) << 30))), p.integer_i64(1)});
  auto rf = RationalFunction::from_symbolic(p, sparse, p.add({x, p.integer_i64(2)}), {x});
  ASSERT_TRUE(rf);
  EXPECT_EQ(rf->numer.terms().size(), 2u);
  EXPECT_THROW(UniPoly::pow(UniPoly::from_coefficients({0, 1}, x), 1u << 30), InternalError);
  EXPECT_THROW(UniPoly::pow(UniPoly::from_coefficients({3, 2}, x), 1u << 20), InternalError);
  ExprId wide = p.pow(p.add({x, p.integer_i64(1)}), p.integer_i64(1 << 20));
  EXPECT_EQ(UniPoly::from_symbolic(wide, x, p).error().variant, ConversionErrorKind::ResultTooLarge);
  EXPECT_EQ(MultiPoly::from_symbolic(p, wide, {x}).error().variant, ConversionErrorKind::ResultTooLarge);
  EXPECT_EQ(UniPoly::from_symbolic(wide, x, p).error().code(), "E-POLY-011");
  // Past 32 bits it is the exponent itself that is refused.
  ExprId past = p.pow(x, p.integer(BigInt(mpz_class("4294967296"))));
  EXPECT_EQ(UniPoly::from_symbolic(past, x, p).error().variant, ConversionErrorKind::ExponentTooLarge);
  EXPECT_THROW(MultiPoly::exact_div(MultiPoly::from_constant({x}, 1), MultiPoly::from_constant({x}, 0)), InternalError);
}

TEST(PolySafety, ConcurrentFactorisations) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &good] {
      ExprPool p;
      ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
      for (int k = 0; k < 20; ++k) {
        auto u = UniPoly::from_coefficients({-(t + k + 1), 0, 0, 0, 0, 0, 1}, x);
        auto f = u.factor_z();
        ExprId e = p.mul({p.add({x, p.integer_i64(k)}), p.add({p.mul({x, y}), p.integer_i64(t + 1)})});
        auto m = MultiPoly::from_symbolic(p, e, {x, y});
        auto mf = m->factor_z();
        if (f && f->verify(u) && mf && mf->verify(*m)) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 80);
}

}  // namespace
