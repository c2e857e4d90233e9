// The exact builders of the residue route (closed forms, spectral factor,
// Routh–Hurwitz test, tail mapping) and the two numeric gates of ansatz
// integrators: the least-squares fit and the residual certification.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "definite/routes/closed_forms.hpp"
#include "definite/base/enclosure.hpp"
#include "definite/placement/jumps.hpp"
#include "definite/placement/numeric_scans.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "definite/routes/spectral.hpp"
#include "integrate/gate/least_squares.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

// Checks exact real-line integrals against known analytic values, and the gates that accept or
// refuse numerically fitted antiderivatives. Integrands enter as numerator and denominator
// polynomials, closed forms come back as pool expressions and are compared as doubles, and an
// empty or error result stands for a refusal. Enclosures, jumps and poles are checked for
// position, the poles symbolically because doubles cannot tell the bounds apart. The certification
// test reuses one request and one options object, so the order of its blocks and its resets
// matters.
class Definite : public qtest::PoolFixture {
 protected:
  // Coefficients run from the constant term up: {8, 0, 2} is 8 + 2x². Nothing is trimmed, so a
  // list should end in its non-zero leading coefficient.
  QPoly poly(std::initializer_list<int> cs) {
    QPoly out;
    for (int c : cs) out.emplace_back(c);
    return out;
  }
  // Dereferences without a check, so it suits only expressions that evaluate to a number.
  double value(ExprId e) { return *eval_with_pi(e, p); }
};

TEST_F(Definite, RouthHurwitz) {
  EXPECT_EQ(is_hurwitz(poly({2, 1})), HurwitzVerdict::Stable);
  EXPECT_EQ(is_hurwitz(poly({2, 3, 1})), HurwitzVerdict::Stable);
  // −x − 1 has the root −1: a common sign of the coefficients must not change the verdict.
  EXPECT_EQ(is_hurwitz(poly({-1, -1})), HurwitzVerdict::Stable);
  EXPECT_EQ(is_hurwitz(poly({-1, 1})), HurwitzVerdict::NotStable);
  // The roots ±i lie on the imaginary axis, which is not the open left half-plane.
  EXPECT_EQ(is_hurwitz(poly({1, 0, 1})), HurwitzVerdict::NotStable);
  // x³ + x² + x + 1 gives a vanishing entry 1·1 − 1·1 = 0 in the Routh array, which is reported
  // apart from NotStable.
  EXPECT_EQ(is_hurwitz(poly({1, 1, 1, 1})), HurwitzVerdict::Degenerate);
  EXPECT_EQ(is_hurwitz(QPoly{}), HurwitzVerdict::Degenerate);
}

TEST_F(Definite, SquareRootsOfRationals) {
  EXPECT_EQ(*sqrt_rational_expr(mpq_class(8, 9), p),
            p.mul({p.rational_i32(2, 3), p.pow(n(2), p.rational_i32(1, 2))}));
  EXPECT_EQ(*sqrt_rational_expr(mpq_class(4), p), n(2));
  // Zero is refused like a negative number, so an empty result does not imply a negative argument.
  EXPECT_FALSE(sqrt_rational_expr(mpq_class(0), p));
  EXPECT_FALSE(sqrt_rational_expr(mpq_class(-3), p));
}

TEST_F(Definite, ClosedFormsInRadicals) {
  const double pi = std::numbers::pi;
  // ∫dx/(ax² + c) is π/√(ac); here √(2·8) = 4, and the numerator gives 3π/4.
  EXPECT_NEAR(value(*quadratic_closed_form(poly({3}), poly({8, 0, 2}), p)), 3 * pi / 4, 1e-14);
  EXPECT_NEAR(value(*quadratic_closed_form(poly({1}), poly({2, 0, 1}), p)), pi / std::sqrt(2), 1e-14);
  EXPECT_NEAR(value(*quartic_closed_form(poly({1}), poly({1, 0, 0, 0, 1}), p)), pi / std::sqrt(2), 1e-14);
  EXPECT_NEAR(value(*quartic_closed_form(poly({0, 0, 1}), poly({1, 0, 0, 0, 1}), p)), pi / std::sqrt(2), 1e-14);
  // For x⁴ + px² + q the integral of 1/(…) is π/(√q·√(p + 2√q)). With p = 0 and q = 2 that is
  // π/(2^(1/2)·2^(3/4)) = π·2^(−5/4).
  EXPECT_NEAR(value(*quartic_closed_form(poly({1}), poly({2, 0, 0, 0, 1}), p)), pi * std::pow(2, -1.25), 1e-14);
  EXPECT_NEAR(value(*quartic_closed_form(poly({1, 0, 1}), poly({1, 0, 1, 0, 1}), p)), 2 * pi / std::sqrt(3), 1e-14);
}

TEST_F(Definite, SpectralFactorisation) {
  const double pi = std::numbers::pi;
  // The argument 3 is half the degree of the denominator, as 4 is for the octic below.
  EXPECT_NEAR(value(*spectral_closed_form(poly({1}), poly({1, 0, 0, 0, 0, 0, 1}), 3, p)), 2 * pi / 3, 1e-14);
  // (x² + 1)(x² + 4)(x² + 9) = x⁶ + 14x⁴ + 49x² + 36.
  EXPECT_NEAR(value(*spectral_closed_form(poly({1}), poly({36, 0, 49, 0, 14, 0, 1}), 3, p)), pi / 60, 1e-15);
  // x⁸ + 1 is irreducible over the rationals and has roots in both half-planes, so it is refused;
  // the error text must name the degree.
  auto octic = spectral_closed_form(poly({1}), poly({1, 0, 0, 0, 0, 0, 0, 0, 1}), 4, p);
  ASSERT_FALSE(octic);
  EXPECT_NE(octic.error().find("factor of degree 8 has roots in both half-planes"), std::string::npos);
  EXPECT_NE(octic.error().find("this one is degree 8)"), std::string::npos);
}

TEST_F(Definite, TailsAndEnclosures) {
  // Shifting by 2 multiplies by x²: 1 + x becomes x² + x³.
  EXPECT_EQ(shift_poly(poly({1, 1}), 2), poly({0, 0, 1, 1}));
  const QPoly one = poly({1});
  EXPECT_EQ(rational_function_expr(poly({1, 1}), one, x, p), p.add({n(1), x}));
  for (auto [num, den, expected] : {std::tuple{poly({1}), poly({1, 0, 1}), std::numbers::pi},
                                    std::tuple{poly({0, 0, 1}), poly({1, 0, 0, 0, 1}), std::numbers::pi / std::sqrt(2)},
                                    std::tuple{poly({1}), poly({1, 1, 1}), 2 * std::numbers::pi / std::sqrt(3)}}) {
    auto e = real_line_enclosure(num, den, x, p);
    ASSERT_TRUE(e);
    // The slack of 1e-12 covers rounding in the expected double. The width check below keeps a
    // uselessly wide interval from passing.
    EXPECT_LE(e->first, expected + 1e-12);
    EXPECT_GE(e->second, expected - 1e-12);
    EXPECT_LT(e->second - e->first, 1e-8);
  }
  // x/(x² + 1) decays like 1/x, so the integral diverges, although symmetric cut-offs would give
  // 0.
  EXPECT_FALSE(real_line_enclosure(poly({0, 1}), poly({1, 0, 1}), x, p));
}

TEST_F(Definite, JumpBesideADoubleRootOfARadicand) {
  // F = √(x⁴ − 2x² + 1)·(x − x³/3)/(1 − x²) is sign(1 − x²)·(x − x³/3): it
  // jumps from 2/3 to −2/3 at 1, where its doubles are rounding noise.
  const ExprId g = p.add({p.pow(x, n(4)), p.mul({n(-2), p.pow(x, n(2))}), n(1)});
  // The expanded radicand is (x² − 1)², so this root is |x² − 1| and touches zero at 1 without
  // changing sign.
  const ExprId root = f("sqrt", g);
  const ExprId big_f = p.mul({root, p.add({x, p.mul({p.rational_i32(-1, 3), p.pow(x, n(3))})}),
                              p.pow(p.add({n(1), p.mul({n(-1), p.pow(x, n(2))})}), n(-1))});
  const auto jump = find_jump(big_f, root, x, p, 0.0, 2.0);
  ASSERT_TRUE(jump);
  // Near 1 the radicand is about 4(x − 1)², which sinks into rounding noise once |x − 1| is near
  // 1e-8; the tolerance leaves room for that.
  EXPECT_NEAR(jump->at, 1.0, 1e-6);
}

TEST_F(Definite, TrigonometricPolesArePlacedAgainstTheBoundsExactly) {
  // tan x has its pole at π/2, and 157079632679489661923/10^20 lies 1.3·10^-21
  // below it, with the same double: the pole is outside [0, b], inside [0, b']
  // for b' 10^-20 above π/2, and on the bound π/2 itself.
  const ExprId pi = p.symbol("pi", Domain::Positive);
  const ExprId half_pi = p.mul({p.rational_i32(1, 2), pi});
  const ExprId big_f = f("tan", x);
  // Shared by the three rows, so the pole count can differ only through the exact upper bound.
  const double end = std::numbers::pi / 2;
  const ExprId below = p.from_rational(mpq_class("157079632679489661923/100000000000000000000"));
  const ExprId above = p.from_rational(mpq_class("157079632679489661924/100000000000000000000"));
  struct Row {
    ExprId upper;
    size_t poles;
  };
  for (const Row& row : {Row{below, 0}, Row{above, 1}, Row{half_pi, 1}}) {
    const auto poles = trig_pole_points(big_f, x, n(0), row.upper, 0.0, end, p);
    ASSERT_TRUE(poles) << plain_text(p, row.upper);
    ASSERT_EQ(poles->size(), row.poles) << plain_text(p, row.upper);
    // The pole must equal π/2 symbolically; a numeric comparison could not tell it from the
    // rational bounds.
    if (row.poles) EXPECT_EQ(simplify(p.add({(*poles)[0], p.mul({n(-1), half_pi})}), p).value, n(0));
  }
}

TEST_F(Definite, LeastSquaresGate) {
  // F = x²/3 + 2x fits f = 2x/3 + 2 on enough points; the 1/3 snaps exactly.
  const std::vector<ExprId> basis{p.pow(x, n(2)), x};
  const F64Evaluator f = [](double t) -> std::optional<double> { return 2 * t / 3 + 2; };
  const std::vector<double> pts{0.1, 0.7, 1.3, 2.2, 3.1};
  // The basis holds terms of F while f is the integrand: the derivative 2c₀x + c₁ has to match
  // 2x/3 + 2, so c₀ = 1/3 and c₁ = 2.
  auto c = least_squares_gate(basis, x, pts, f, FitOptions{}, p);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[0], 1.0 / 3);
  EXPECT_EQ((*c)[1], 2.0);
  EXPECT_FALSE(least_squares_gate(basis, x, {0.1, 0.7}, f, FitOptions{}, p));   // rows must exceed n
  EXPECT_FALSE(least_squares_gate({x, x}, x, pts, f, FitOptions{}, p));          // singular normal matrix
  FitOptions coarse;
  // 1/3 has an allowed denominator and lies about 6.7e-5 from 0.3334, inside snap_tol, yet the
  // fitted value must survive: closeness alone does not justify a snap.
  coarse.max_denominator = 10;
  coarse.snap_tol = 1e-3;
  auto kept = least_squares_gate({x}, x, pts, [](double) -> std::optional<double> { return 0.3334; }, coarse, p);
  ASSERT_TRUE(kept);
  EXPECT_NEAR((*kept)[0], 0.3334, 1e-12);
  FitOptions drop;
  // Both coefficients, 0.5 and 0.25, fall below this threshold; with no term left the result is
  // empty, not the expression 0.
  drop.drop_threshold = 1.0;
  auto maker = [](ExprPool& pool, double v) { return pool.from_rational(mpq_class(v)); };
  EXPECT_FALSE(assemble_fitted_combination(basis, {0.5, 0.25}, drop, maker, p));
  const ExprId assembled = *assemble_fitted_combination({x}, {2.0}, FitOptions{}, maker, p);
  EXPECT_EQ(plain_text(p, assembled), plain_text(p, simplify(p.mul({n(2), x}), p).value));
}

TEST_F(Definite, ResidualCertification) {
  const ExprId big_f = f("sin", x), good = f("cos", x), bad = p.add({f("cos", x), p.mul({p.rational_i32(1, 1000), x})});
  CertificationRequest request{{0.3, 0.9, 1.7, 2.4}, {{0.0, 1.0}}, {}};
  CertificationOptions opts;
  EXPECT_TRUE(std::holds_alternative<residual::SymbolicZero>(
      certify_residual_on_boxes(big_f, {good, {}}, x, request, opts, p)));
  // The request that was just proved symbolically is now refused, because it reaches level 2 and
  // level 3 is demanded.
  opts.required_level = 3;
  auto weak = certify_residual_on_boxes(big_f, {good, {}}, x, request, opts, p);
  ASSERT_TRUE(std::holds_alternative<residual::Refused>(weak));
  auto w = std::get<residual::WeakerThanRequired>(std::get<residual::Refused>(weak).reason);
  EXPECT_EQ(w.achieved, 2);
  EXPECT_EQ(w.required, 3);
  // Drops required_level, which would otherwise refuse the next request too.
  opts = {};
  opts.symbolic = false;
  opts.box_mode = 2;
  EXPECT_TRUE(std::holds_alternative<residual::BoxesCertified>(
      certify_residual_on_boxes(big_f, {good, {}}, x, request, opts, p)));
  // Box mode 2 is still set, so having no box is itself a failure, even with sample points
  // present.
  request.boxes.clear();
  auto none = certify_residual_on_boxes(big_f, {good, {}}, x, request, opts, p);
  EXPECT_EQ(std::get<residual::BoxFailure>(std::get<residual::Refused>(none).reason).message,
            "the caller supplied no in-domain box");
  // A residual of size x/1000 is below the tolerance only near 0: part of the
  // box is certified, but partial coverage is never a certificate.
  opts.tolerance = 1e-3;
  // This request carries no sample points, so the point minimum must not be the cause of the
  // refusal. The residual x/1000 stays within 1e-3 up to x = 1, a quarter of the box [0, 4].
  opts.min_points = 0;
  request = {{}, {{0.0, 4.0}}, {}};
  auto partial = certify_residual_on_boxes(big_f, {bad, {}}, x, request, opts, p);
  ASSERT_TRUE(std::holds_alternative<residual::Refused>(partial));
  EXPECT_NE(std::get<residual::BoxFailure>(std::get<residual::Refused>(partial).reason).message.find("only in part"),
            std::string::npos);
  opts = {};
  opts.symbolic = false;
  // With boxes and the symbolic proof switched off, the sample points decide, and two are fewer
  // than the default minimum of three.
  opts.box_mode = 0;
  request = {{0.5, 1.5}, {}, {}};
  auto few = certify_residual_on_boxes(big_f, {good, {}}, x, request, opts, p);
  auto t = std::get<residual::TooFewPoints>(std::get<residual::Refused>(few).reason);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.min_points, 3u);
  request = {{0.0, 0.5, 1.5}, {}, {}};
  // The derivative 1/x differs from 1 by 1 at 0.5 and by 1/3 at 1.5, but without bound at 0. The
  // infinite deviation must be reported, not skipped as an unusable point.
  auto pole = certify_residual_on_boxes(p.func("log", {x}), {n(1), {}}, x, request, opts, p);
  ASSERT_TRUE(std::holds_alternative<residual::Mismatch>(pole));
  EXPECT_TRUE(std::isinf(std::get<residual::Mismatch>(pole).deviation));
  EXPECT_NEAR(*eval_f64_with_registry(f("sin", x), x, p, 0.5), 0.479425538604203, 1e-15);
  // y has no value here, so the evaluator returns nothing.
  EXPECT_FALSE(eval_f64_with_registry(p.add({y, x}), x, p, 0.5));
}

}  // namespace
