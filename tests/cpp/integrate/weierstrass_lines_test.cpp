// Weierstrass line builders.
#include <gtest/gtest.h>

#include "integrate/algebraic/curves/weierstrass_lines.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class Builders : public qtest::PoolFixture {
 protected:
  ExprId q(int32_t a, int32_t b) { return p.rational_i32(a, b); }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
};

TEST_F(Builders, WeierstrassLines) {
  ExprId sq = p.func("sqrt", {p.add({pw(x, 3), n(1)})});
  // With c the line stands for Y − a·X − c, and without it for the vertical X − a.
  auto line = [](int a, std::optional<mpq_class> c = std::nullopt) { return WeierstrassLine{mpq_class(a), c}; };
  CubicLineBuilder c1(p, 1, 0, x, sq);
  EXPECT_EQ(c1.call(line(2, mpq_class(3))), p.add({p.mul({n(1), sq}), p.mul({n(-2), x}), n(-3)}));
  CubicLineBuilder c2(p, 2, 3, x, sq);
  // X is 2x + 3/3 here, so X − 1 leaves 2x with the constant 0. In the same way the builder with 1
  // and 1 gives x + 1/3 below.
  EXPECT_EQ(c2.call(line(1)), p.add({p.mul({n(2), x}), n(0)}));
  CubicLineBuilder c3(p, 1, 1, x, sq);
  EXPECT_EQ(c3.call(line(0)), p.add({p.mul({n(1), x}), q(1, 3)}));
  EXPECT_EQ(c3.call(line(0, mpq_class(0))), p.add({p.mul({n(1), sq}), p.mul({n(0), x}), n(0)}));

  RootQuarticLineBuilder r(p, -1, 2, 6, x, sq);
  ExprId S = p.add({x, n(-1)});
  // The constant agrees with X = 2/S + 6/3, from which the line takes 1.
  EXPECT_EQ(r.call(line(1)), p.add({p.mul({n(2), pw(S, -1)}), n(1)}));
  EXPECT_EQ(r.call(line(0, mpq_class(1))),
            p.add({p.mul({n(2), sq, pw(S, -2)}), p.mul({n(0), pw(S, -1)}), n(-1)}));

  PointQuarticLineBuilder pq(p, {0, 1, mpq_class(1, 2), 3, 4, -8, 5}, x, sq);
  // The expected nodes build on each other: D is the distance from the point, T is the root minus
  // 1 + D/2, and U = T/D². For a = 2 the constant is 5/3 − 2 = −1/3.
  ExprId D = p.add({x, n(0)});
  ExprId T = p.add({sq, n(-1), p.mul({q(-1, 2), D})});
  ExprId U = p.mul({T, pw(D, -2)});
  EXPECT_EQ(pq.call(line(2)), p.add({p.mul({n(-8), U}), q(-1, 3)}));
  ExprId W = p.add({p.mul({n(2), p.add({pw(U, 2), n(-4)}), D}), n(-3), p.mul({n(1), U})});
  EXPECT_EQ(pq.call(line(0, mpq_class(1))), p.add({p.mul({n(-8), W}), p.mul({n(0), U}), n(-1)}));
  // Equal lines give the same node and add nothing.
  size_t before = p.len();
  EXPECT_EQ(pq.call(line(2)), pq.call(line(2)));
  EXPECT_EQ(p.len(), before);
}

}  // namespace
