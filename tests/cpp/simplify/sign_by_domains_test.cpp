// The strict sign an expression has by its symbols' declared domains alone.
#include <optional>

#include "fixture.hpp"
#include "simplify/realness.hpp"

using namespace quorvane;

namespace {

class SignByDomains : public qtest::ExprFixture {
 protected:
  ExprId nonneg = S("n", Domain::NonNegative);
  ExprId nonzero = S("z0", Domain::NonZero);
};

TEST_F(SignByDomains, DecidedSigns) {
  const std::optional<int> undecided;
  struct Row {
    ExprId e;
    std::optional<int> want;
  };
  const Row rows[] = {
      {add({pos, I(1)}), 1},                                   // p + 1
      {add({pos, I(-1)}), undecided},                          // p − 1: either sign
      {mul({I(-3), pos, pw(pos, I(-2))}), -1},                 // −3p·p⁻²
      {add({pw(a, I(2)), pos}), 1},                            // a² + p: a² may vanish, p may not
      {pw(a, I(2)), undecided},                                // a² may be 0
      {add({pw(a, I(2)), nonneg}), undecided},                 // both may vanish together
      {pw(nonzero, I(2)), 1},                                  // z0² for z0 ≠ 0
      {add({pw(cx, I(2)), pos}), undecided},                   // c² + p: c² = −p for c = i·√p
      {add({pw(f("sin", cx), I(2)), I(1)}), undecided},        // sin² c + 1 is 0 at c = i·asinh 1
      {add({pw(f("log", a), I(2)), I(1)}), undecided},         // log² a + 1 is 1 − π² at a = −1
      {add({pw(f("log", pos), I(2)), I(1)}), 1},               // log p is real
      {pw(nonzero, I(3)), undecided},                          // z0³ keeps z0's unknown sign
      {pw(a, I(-2)), 1},                                       // a⁻² is defined only off 0
      {f("sqrt", add({pos, I(2)})), 1},                        // √(p + 2)
      {f("sqrt", a), undecided},                               // √a: a may be negative
      {mul({I(-1), f("exp", a)}), -1},                         // −exp(a), a real
      {f("exp", cx), undecided},                               // exp of a complex symbol
      {f("abs", add({a, I(1)})), undecided},                   // |a + 1| may vanish
      {add({mul({I(-1), pos}), mul({I(-2), f("abs", a)})}), -1},  // −p − 2|a|
      {f("log", add({I(1), pos})), 1},                         // log(1 + p) > 0
      {f("log", add({I(2), pw(a, I(2))})), 1},                 // log(2 + a²) > 0
      {f("log", pos), undecided},                              // log p: p may be below 1
      {f("log", R(1, 2)), -1},                                 // log(1/2)
      {f("log", add({R(1, 2), pw(a, I(2))})), undecided},      // log(1/2 + a²): either sign
      {f("log", add({I(-1), pos})), undecided},                // log(p − 1) may not be real
      {f("sin", pos), undecided},
      {mul({I(0), pos}), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(sign_by_domains(p, r.e), r.want) << text(r.e);
}

}  // namespace
