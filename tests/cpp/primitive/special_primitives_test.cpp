/*
 * Checks a registry of special functions such as erf, gamma and the elliptic integrals from four
 * sides: float evaluation, exact simplification, derivatives, and the table of supported
 * operations. The tests share a fixture whose expression pool builds both the inputs and the
 * expected results, so exact forms are compared by id. Float checks go by name through the
 * registry and read an empty result as a refusal. Derivative rules are compared numerically with
 * difference quotients, then structurally with closed forms. The coverage test builds its own
 * probed registry, because the shared one is left unprobed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../derivative/numeric_check.hpp"
#include "primitive/derivative_builders.hpp"
#include "primitive/registry.hpp"
#include "validated/taylor/tm_rules.hpp"

using namespace quorvane;
using quorvane::testing_support::eval_num;

namespace {

// GoogleTest constructs this fixture anew for each test, so ids belong to one test's pool and must
// not be carried into another. The registry is only borrowed by const reference.
class SpecialPrimitives : public ::testing::Test {
 protected:
  // Must stay declared before x and a: members initialise in declaration order, and both symbols
  // are created in this pool.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  const PrimitiveRegistry& reg = builtin_registry();
  // Dereferences the lookup directly, so the name must be registered. Reverse rules are reached
  // this way, while forward rules go through the registry by name.
  const Primitive& prim(std::string_view name) { return *reg.lookup(name)->primitive; }
  std::optional<double> f64(std::string_view name, std::vector<double> args) {
    return reg.numeric_f64_by_name(name, args);
  }
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId f(std::string_view name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  std::optional<ExprId> simplify(std::string_view name, ExprId arg) {
    return reg.simplify_by_name(name, std::vector{arg}, p);
  }
};

TEST_F(SpecialPrimitives, FloatValuesAndRefusals) {
  const double kHalfPi = 1.5707963267948966;
  struct Case { std::string_view name; std::vector<double> args; std::optional<double> want; };
  // An empty want means the evaluation must refuse, which differs from returning an infinity:
  // gamma at 0 gives +∞, digamma at 0 gives nothing. Surplus arguments are not treated alike
  // either: erf with {0.5, 9.0} still yields erf(0.5), while Si and dilog refuse two arguments.
  const Case cases[] = {
      {"EllipticK", {0.0}, kHalfPi},      {"EllipticK", {1.0}, std::nullopt}, {"EllipticK", {2.0}, std::nullopt},
      {"EllipticE", {0.0}, kHalfPi},      {"EllipticE", {1.0}, 1.0},          {"EllipticE", {1.5}, std::nullopt},
      {"EllipticE", {1, 2, 3}, std::nullopt}, {"EllipticF", {0.0, 0.7}, 0.0}, {"EllipticF", {kHalfPi, 1.0}, std::nullopt},
      {"EllipticF", {1.0, 2.0}, std::nullopt}, {"EllipticF", {1, 0.5, 3}, std::nullopt},
      {"EllipticPi", {1.0, kHalfPi, 0.0}, std::nullopt}, {"EllipticPi", {2.0, 1.0, 0.5}, std::nullopt},
      {"erf", {0.5, 9.0}, std::erf(0.5)},
      {"gamma", {0.0}, INFINITY},         {"gamma", {5.0}, 24.0},             {"lambert_w", {-1.0}, std::nullopt},
      {"digamma", {0.0}, std::nullopt},   {"digamma", {-0.0}, std::nullopt},  {"digamma", {-3.0}, std::nullopt},
      {"digamma", {NAN}, std::nullopt},   {"digamma", {1.0}, -0.5772156649015329},
      {"bessel_j0", {0.0}, 1.0},          {"bessel_j1", {0.0}, 0.0},          {"trigamma", {0.0}, std::nullopt},
      {"li", {-1.0}, std::nullopt},       {"li", {0.0}, 0.0},                 {"li", {1.0}, -INFINITY},
      {"li", {2.718281828459045}, 1.8951178163559368}, {"Ci", {-1.0}, std::nullopt}, {"Ei", {0.0}, -INFINITY},
      {"fresnels", {INFINITY}, std::nullopt}, {"fresnelc", {0.0}, 0.0},       {"dilog", {1.0}, 1.6449340668482264},
      {"dilog", {1.0000001}, std::nullopt}, {"Si", {1.0, 2.0}, std::nullopt}, {"dilog", {0.5, 0.5}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = f64(c.name, c.args);
    // Fatal on mismatch, since the checks below dereference v whenever a value is wanted.
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.name << " " << c.args[0];
    // Infinities are compared with ==, which also fixes the sign; a distance check would have to
    // judge ∞ − ∞, which is NaN.
    if (c.want && std::isinf(*c.want)) {
      EXPECT_EQ(*v, *c.want) << c.name;
    } else if (c.want) {
      // The tolerance is absolute up to magnitude 1 and relative above it: for gamma(5) = 24 it is
      // 2.4e-14.
      EXPECT_NEAR(*v, *c.want, 1e-15 * std::max(1.0, std::fabs(*c.want))) << c.name;
    }
  }
  // Oddness is required to the last bit, not within a tolerance.
  EXPECT_EQ(*f64("Si", {-1.0}), -*f64("Si", {1.0}));
  // The amplitude comes first and the parameter second: with parameter 0 the integrand is 1, so
  // F(0.8, 0) = 0.8.
  EXPECT_NEAR(*f64("EllipticF", {0.8, 0.0}), 0.8, 1e-14);
  EXPECT_LT(*f64("EllipticF", {-0.5, 0.3}), 0.0);
  // At amplitude π/2 the two-argument form must meet the complete integral given by the
  // one-argument form.
  EXPECT_NEAR(*f64("EllipticE", {kHalfPi, 0.5}), *f64("EllipticE", {0.5}), 1e-10);
  EXPECT_TRUE(f64("digamma", {-0.5}));
}

TEST_F(SpecialPrimitives, ExactValuesStayExact) {
  EXPECT_EQ(simplify("gamma", n(1)), n(1));
  EXPECT_EQ(simplify("gamma", n(2)), n(1));
  EXPECT_EQ(simplify("gamma", n(5)), n(24));
  // 21 is the last argument rewritten: 20! = 2432902008176640000 fits in int64_t and 21! does not,
  // so 22 is refused below. The float 5.0 is refused too, although its value is an integer.
  EXPECT_EQ(simplify("gamma", n(21)), n(2432902008176640000));
  for (ExprId arg : {n(22), n(0), n(-1), p.rational_i32(1, 2), p.float_(53, 5.0), x})
    EXPECT_FALSE(simplify("gamma", arg));
  // ψ(n) = H(n−1) + ψ(1): the harmonic part as exact rationals and Euler's
  // constant as the exact ψ(1), never as a 53-bit float.
  ExprId psi1 = f("digamma", {n(1)});
  EXPECT_EQ(simplify("digamma", n(3)), p.add({p.rational_i32(1, 1), p.rational_i32(1, 2), psi1}));
  // 20 is the last integer expanded. ψ(1) itself must be refused, being the constant the other
  // values reduce to.
  EXPECT_TRUE(simplify("digamma", n(20)));
  for (ExprId arg : {n(1), n(21), n(0), x}) EXPECT_FALSE(simplify("digamma", arg));
  EXPECT_EQ(simplify("lambert_w", n(0)), n(0));
  // A float next to −1/e is not −1/e: its W is not rewritten to −1.
  for (ExprId arg : {p.float_(53, -0.36787944117144233), n(1), p.rational_i32(-1, 3), p.float_(53, 0.0)})
    EXPECT_FALSE(simplify("lambert_w", arg));
  EXPECT_EQ(simplify("dilog", n(0)), n(0));
  // The value here is π²/6, which the float test checks numerically; no exact rewrite is offered.
  EXPECT_FALSE(simplify("dilog", n(1)));
}

TEST_F(SpecialPrimitives, DerivativesMatchFiniteDifferences) {
  // u = x/3 + 1/5 stays inside every domain at the sample points.
  ExprId u = p.add({p.mul({p.rational_i32(1, 3), x}), p.rational_i32(1, 5)});
  // Over the sample points m runs from 0.06 to 0.34 and nn from about 0.14 to 0.34. The slopes
  // 1/3, 1/5 and 1/7 differ, so partials attached to the wrong argument change the total.
  ExprId m = p.mul({p.rational_i32(1, 5), x});
  ExprId nn = p.add({p.mul({p.rational_i32(1, 7), x}), p.rational_i32(1, 10)});
  struct Case { std::string_view name; std::vector<ExprId> args; };
  std::vector<Case> cases;
  for (std::string_view name : {"erf", "erfc", "EllipticK", "EllipticE", "gamma", "lambert_w", "digamma", "bessel_j0",
                                "bessel_j1", "Ei", "li", "Si", "Ci", "Shi", "Chi", "fresnels", "fresnelc", "dilog"})
    cases.push_back({name, {u}});
  // EllipticE appears a second time because its two-argument form has a partial for each argument.
  cases.push_back({"EllipticE", {u, m}});
  cases.push_back({"EllipticF", {u, m}});
  cases.push_back({"EllipticPi", {nn, u, m}});
  for (const Case& c : cases) {
    ExprId fx = f(c.name, c.args);
    auto d = reg.diff_forward_by_name(c.name, c.args, p);
    ASSERT_TRUE(d && d->size() == c.args.size()) << c.name;
    // The symbol a stands for the incoming adjoint, so each contribution is an expression in a
    // until a value is bound below.
    auto r = prim(c.name).diff_reverse(c.args, a, p);
    ASSERT_TRUE(r && r->size() == c.args.size()) << c.name;
    for (double x0 : {0.3, 1.1, 1.7}) {
      // Σ ∂f/∂u_i·u_i′ against a difference quotient of f; Σ contribution_i(adjoint = 1)·u_i′ agrees.
      double forward = testing_support::chain_value(p, *d, c.args, x, x0);
      // The central difference errs by order h², about 1e-8, with rounding near 1e-12, which
      // leaves room under the 1e-6 tolerance.
      const double h = 1e-4;
      double fd = (eval_num(p, fx, {{x, x0 + h}}) - eval_num(p, fx, {{x, x0 - h}})) / (2 * h);
      EXPECT_NEAR(forward, fd, 1e-6 * (1 + std::fabs(fd))) << c.name << " at " << x0;
      Partials contributions;
      // A partial is a list of factors to multiply; a reverse contribution is one finished
      // expression, so it becomes a one-factor list.
      for (ExprId contribution : *r) contributions.push_back({contribution});
      // No difference quotient enters this comparison, hence the tighter tolerance.
      double reverse = testing_support::chain_value(p, contributions, c.args, x, x0, {{a, 1.0}});
      EXPECT_NEAR(reverse, forward, 1e-7 * (1 + std::fabs(reverse))) << c.name;
    }
  }
}

TEST_F(SpecialPrimitives, DerivativeShapesAndArgumentCounts) {
  ExprId m1 = n(-1), one = n(1);
  using P = std::optional<Partials>;
  // √π stays exact, as Γ(1/2): erf′ = 2·Γ(1/2)⁻¹·e^(−x²), erfc′ its negative,
  // fresnels′ = sin(½·Γ(1/2)²·x²).
  const ExprId sqrt_pi = f("gamma", {p.rational_i32(1, 2)});
  const ExprId gauss = f("exp", {p.mul({m1, p.pow(x, n(2))})});
  // The expected partial keeps two factors, the constant and the exponential, and a single merged
  // product would not compare equal.
  EXPECT_EQ(reg.diff_forward_by_name("erf", std::vector{x}, p),
            P(Partials{{p.mul({n(2), p.pow(sqrt_pi, m1)}), gauss}}));
  EXPECT_EQ(reg.diff_forward_by_name("erfc", std::vector{x}, p),
            P(Partials{{p.mul({n(-2), p.pow(sqrt_pi, m1)}), gauss}}));
  EXPECT_EQ(reg.diff_forward_by_name("fresnels", std::vector{x}, p),
            P(Partials{{f("sin", {p.mul({p.rational_i32(1, 2), p.pow(sqrt_pi, n(2)), p.pow(x, n(2))})})}}));
  EXPECT_EQ((*prim("Chi").diff_reverse(std::vector{x}, a, p))[0], p.mul({a, f("cosh", {x}), p.pow(x, m1)}));
  EXPECT_EQ((*prim("bessel_j0").diff_reverse(std::vector{x}, a, p))[0], p.mul({m1, a, f("bessel_j1", {x})}));
  EXPECT_EQ(dilog_derivative(x, p), p.mul({m1, f("log", {p.add({one, p.mul({m1, x})})}), p.pow(x, m1)}));
  // Π's partials come φ first; its reverse rule lists n first.
  ExprId y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real);
  // With arguments (n, φ, m) = (x, y, z), parts[0] is the φ partial, parts[1] the n partial and
  // parts[2] the m partial.
  auto parts = elliptic_pi_partials(x, y, z, p);
  auto rev = *prim("EllipticPi").diff_reverse(std::vector{x, y, z}, a, p);
  EXPECT_EQ(rev[0], p.mul({a, parts[1]}));
  EXPECT_EQ(rev[1], p.mul({a, parts[0]}));
  // Π's forward partials follow its arguments (n, φ, m).
  EXPECT_EQ(reg.diff_forward_by_name("EllipticPi", std::vector{x, y, z}, p),
            P(Partials{{parts[1]}, {parts[0]}, {parts[2]}}));
  // One partial per argument: other argument counts have none.
  for (auto [name, count] : {std::pair{"gamma", 2}, {"fresnels", 2}, {"dilog", 2}, {"EllipticPi", 2}, {"EllipticF", 3},
                             {"trigamma", 1}, {"digamma", 0}, {"bessel_j1", 2}, {"Ei", 2}, {"li", 2}, {"lambert_w", 2}})
    EXPECT_FALSE(reg.diff_forward_by_name(name, std::vector<ExprId>(size_t(count), x), p)) << name;
  EXPECT_EQ(positive_integer_arg(n(7), p), 7);
  // 2^63 is one more than the largest int64_t, so it is refused despite being a positive integer.
  for (ExprId e : {n(0), n(-3), p.integer(BigInt(mpz_class(1) << 63)), p.rational_i32(7, 2), x})
    EXPECT_FALSE(positive_integer_arg(e, p));
}

TEST_F(SpecialPrimitives, CoverageReport) {
  PrimitiveRegistry probed = default_registry();
  std::vector<CoverageRow> rows = probed.sorted_names();
  ASSERT_EQ(rows.size(), 51u);
  // Uppercase letters sort before lowercase ones, which puts Chi ahead of names such as abs.
  EXPECT_EQ(rows.front().name, "Chi");
  EXPECT_EQ(rows.back().name, "trigamma");
  std::string md = coverage_report_markdown(rows);
  // A header, a separator and 51 rows make 53 lines, joined by 52 newlines with none at the end.
  EXPECT_EQ(std::count(md.begin(), md.end(), '\n'), 52);
  EXPECT_EQ(md.substr(0, md.find('\n')),
            "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean | "
            "taylor_model |");
  EXPECT_NE(md.find("\n| gamma | ✓ | ✓ | ✓ | ✓ | ✓ | ✗ | ✗ | ✓ |\n"), std::string::npos);
  // K(0) = π/2 is its simplify.
  EXPECT_NE(md.find("\n| EllipticK | ✓ | ✓ | ✓ | ✓ | ✗ | ✗ | ✗ | ✗ |\n"), std::string::npos);
  EXPECT_TRUE(md.ends_with("| trigamma | ✗ | ✗ | ✗ | ✓ | ✓ | ✗ | ✗ | ✓ |"));

  struct Want { std::string_view name; uint32_t bits; };
  const Want wants[] = {{"atan2", 0x0a}, {"min", 0x08}, {"atanh", 0x9e}, {"sin", 0xde}, {"diracdelta", 0}, {"dilog", 0x9f},
                        {"re", 0},       {"abs", 0x98}, {"cbrt", 0x1e}, {"nosuch", 0}};
  // Whole masks are compared, so an unexpected extra capability fails just as a lost one does.
  for (const Want& w : wants) EXPECT_EQ(probed.capabilities(w.name), w.bits) << w.name;
  // Unprobed registries store 0 but still report the query-time ball bit.
  EXPECT_EQ(reg.lookup("sin")->caps, 0u);
  // Only two bits answer here, against six for sin in the probed registry (0xde).
  EXPECT_EQ(reg.capabilities("sin"), cap::kNumericBall | cap::kTaylorModel);
  // The Taylor-model bit is the evaluator's own rule table, asked for one argument.
  for (const CoverageRow& r : rows) {
    EXPECT_EQ(r.bits & cap::kLowerLlvm, 0u) << r.name;
    EXPECT_EQ((r.bits & cap::kTaylorModel) != 0, find_tm_rule(r.name) != nullptr) << r.name;
  }
}

}  // namespace
