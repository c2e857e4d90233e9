// The one radical of an expression in x, whether y^n − P is one field over
// every constant field, and the root an answer writes.
#include <gtest/gtest.h>

#include "integrate/risch/radical/root.hpp"

using namespace quorvane;

namespace {

struct Radicals : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId I(int64_t k) { return p.integer_i64(k); }
  ExprId Q(int32_t a, int32_t b) { return p.rational_i32(a, b); }
  ExprId add(std::vector<ExprId> v) { return p.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return p.mul(std::move(v)); }
  ExprId fn(const char* name, ExprId a) { return p.func(name, {a}); }
  ExprId x1() { return add({x, I(1)}); }
};

TEST_F(Radicals, OneDistinctRadical) {
  struct Case {
    ExprId e;
    uint64_t n;  // 0: none
    QPoly radicand;
  };
  const QPoly X{0, 1};
  const Case cases[] = {
      {add({fn("sqrt", x), p.pow(x, Q(3, 2))}), 2, X},
      {mul({fn("cbrt", x), p.pow(x, Q(2, 3))}), 3, X},
      {mul({fn("sqrt", I(2)), p.pow(x, Q(1, 3))}), 3, X},  // a constant radicand is not recorded
      {p.pow(x1(), Q(-5, 3)), 3, {1, 1}},
      {add({fn("sqrt", x), fn("cbrt", x)}), 0, {}},  // two indices
      {mul({fn("sqrt", x), fn("sqrt", x1())}), 0, {}},  // two radicands
      {fn("sqrt", mul({x, p.pow(x1(), I(-1))})), 0, {}},  // not a polynomial radicand
      {fn("sin", fn("sqrt", x)), 0, {}},  // call arguments are not entered
      {fn("exp", fn("sqrt", x)), 0, {}},
      {add({x, I(1)}), 0, {}},
  };
  for (const Case& c : cases) {
    const auto r = collect_radicals(c.e, x, p);
    ASSERT_EQ(r.has_value(), c.n != 0) << diagnostic_text(p.node(c.e));
    if (!r) continue;
    EXPECT_EQ(r->n, c.n);
    EXPECT_EQ(r->p, c.radicand);
  }
}

TEST_F(Radicals, IrreducibleOverEveryConstantField) {
  struct Case {
    uint64_t n;
    QPoly P;
    bool irreducible;
  };
  const Case cases[] = {
      {2, {1, 1}, true},
      {2, {0, 0, 2}, false},        // 2x² = (√2·x)²
      {2, {1, 2, 1}, false},        // (x + 1)²
      {2, {0, 0, 1, 1}, true},      // x²(x + 1)
      {3, {0, 0, 1, 1}, true},
      {4, {0, 0, 1}, false},        // y⁴ − x² = (y² − x)(y² + x)
      {4, {0, 0, -4}, false},       // −4x² is a square over Q(i)
      {6, {0, 0, 0, 1}, false},     // x³: a cube, and y⁶ − x³ splits
      {6, {0, 0, 0, 0, 1, 1}, true},  // x⁴(x + 1): gcd(6, 4, 1) = 1
  };
  for (const Case& c : cases) EXPECT_EQ(radical_absolutely_irreducible(c.n, c.P), c.irreducible) << c.n;
}

TEST_F(Radicals, RootKeepsTheIntegrandsSpelling) {
  // cbrt(x) is the real cube root: its powers are written as powers of the call.
  std::vector<RadicalPair> cube;
  collect_radical_pairs(mul({fn("cbrt", x), fn("exp", x)}), x, p, cube);
  const auto real = radical_root(cube, p);
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->power(2, p), p.pow(fn("cbrt", x), I(2)));
  // x^(2/3) writes y^i as x^(i/3).
  std::vector<RadicalPair> principal;
  collect_radical_pairs(p.pow(x, Q(2, 3)), x, p, principal);
  EXPECT_EQ(radical_root(principal, p)->power(1, p), p.pow(x, Q(1, 3)));
  // Both spellings at once are two different roots where x < 0.
  std::vector<RadicalPair> mixed;
  collect_radical_pairs(add({fn("cbrt", x), p.pow(x, Q(2, 3))}), x, p, mixed);
  EXPECT_FALSE(radical_root(mixed, p).has_value());
}

}  // namespace
