// The one decider of signs and zeros: constants that doubles misread, exact
// zeros written another way, and constants it must leave undecided.
#include <gmpxx.h>

#include <optional>

#include "fixture.hpp"
#include "kernel/pi.hpp"
#include "simplify/proven_zeros.hpp"
#include "simplify/sign_decision.hpp"

using namespace quorvane;

namespace {

class SignDecision : public qtest::ExprFixture {
 protected:
  ExprId pi = pi_symbol(p);
  ExprId Z(const char* digits) { return p.integer(BigInt(mpz_class(digits))); }
  ExprId Q(const char* num, const char* den) { return p.from_rational(mpq_class(mpz_class(num), mpz_class(den))); }
  ExprId minus(ExprId u, ExprId v) { return add({u, neg(v)}); }
};

TEST_F(SignDecision, ConstantsAreDecidedByBallsNeverByTheirDoubles) {
  const std::optional<int> undecided;
  const ExprId huge = pw(I(3), pw(I(2), I(60)));  // 3^(2^60): no float holds it
  struct Row {
    const char* what;
    ExprId e;
    std::optional<int> want;
  };
  const Row rows[] = {
      // √2 − r = −5.8·10⁻²⁷, its double about +10⁻¹⁶
      {"sqrt2 - r", minus(f("sqrt", I(2)), Q("141421356237309504880168873", "100000000000000000000000000")), -1},
      // 8.7·10⁻²¹ past π/2: tan is −1.15·10²⁰
      {"tan near pi/2", f("tan", Q("157079632679489661924", "100000000000000000000")), -1},
      // sin(10³⁰) = −0.0901; the double of 10³⁰ is another number
      {"sin 10^30", f("sin", Z("1000000000000000000000000000000")), -1},
      {"3^(2^60) sin 10^30", mul({huge, f("sin", Z("1000000000000000000000000000000"))}), -1},
      {"3^(2^60) - 3^(2^60 - 1)", minus(huge, pw(I(3), add({pw(I(2), I(60)), I(-1)}))), 1},
      // (1 + 10⁻²⁰)^(10²⁰) − 2 = e − 2 + O(10⁻²⁰); its double is −1
      {"(1 + 1e-20)^(1e20) - 2", add({pw(add({I(1), Q("1", "100000000000000000000")}), Z("100000000000000000000")), I(-2)}), 1},
      {"pi - 355/113", minus(pi, R(355, 113)), -1},
      // exact zeros written another way
      {"sin(1e23 + pi) + sin(1e23)", add({f("sin", add({Z("100000000000000000000000"), pi})), f("sin", Z("100000000000000000000000"))}), 0},
      {"cos(pi/5) - (1 + sqrt5)/4", minus(f("cos", mul({R(1, 5), pi})), mul({R(1, 4), add({I(1), f("sqrt", I(5))})})), 0},
      {"cos(sqrt2 + pi/2) + sin(sqrt2)", add({f("cos", add({f("sqrt", I(2)), mul({R(1, 2), pi})})), f("sin", f("sqrt", I(2)))}), 0},
      {"sqrt2 sqrt3 - sqrt6", minus(mul({f("sqrt", I(2)), f("sqrt", I(3))}), f("sqrt", I(6))), 0},
      // zero by Γ's reflection formula, which nothing here proves: no guess
      {"gamma(1/3) gamma(2/3) - 2 pi/sqrt3",
       minus(mul({f("gamma", R(1, 3)), f("gamma", R(2, 3))}), mul({I(2), pi, pw(I(3), R(-1, 2))})), undecided},
  };
  for (const Row& r : rows) EXPECT_EQ(decided_sign(r.e, p), r.want) << r.what;
}

TEST_F(SignDecision, RealnessIsDecidedAtEachBranchPoint) {
  const ExprId s30 = f("sin", Z("1000000000000000000000000000000"));
  EXPECT_EQ(constant_is_real(f("log", s30), p), false);              // sin 10³⁰ < 0
  EXPECT_EQ(constant_is_real(f("sqrt", add({I(2), s30})), p), true);
  EXPECT_EQ(constant_is_real(f("asin", add({I(1), mul({R(1, 100), s30})})), p), true);   // 1 − 0.0009
  EXPECT_EQ(constant_is_real(f("asin", add({I(1), mul({R(-1, 100), s30})})), p), false);  // 1 + 0.0009
  EXPECT_EQ(constant_is_real(f("log", a), p), std::nullopt);         // a parameter
}

TEST_F(SignDecision, ProvenZeroPartsAreWrittenAsZero) {
  const ExprId z = add({f("sin", add({Z("100000000000000000000000"), pi})), f("sin", Z("100000000000000000000000"))});
  // a constant node, and the constant terms of a sum taken together
  EXPECT_EQ(with_proven_zeros(mul({a, z}), p), mul({a, I(0)}));
  EXPECT_EQ(with_proven_zeros(add({pw(a, I(2)), z}), p), pw(a, I(2)));
  const ExprId kept = add({pw(a, I(2)), f("sqrt", I(2))});
  EXPECT_EQ(with_proven_zeros(kept, p), kept);
}

}  // namespace
