// Risch differential equations y' + f·y = g: polynomial and rational solutions,
// three-way outcomes, and planted solutions that must always be found.
#include <gtest/gtest.h>

#include <random>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"
#include "integrate/risch/rde/poly.hpp"
#include "integrate/risch/rde/rational.hpp"

using namespace quorvane;

namespace {

// Lowest degree first, with trailing zeros kept as written; several tests pass such unnormalised
// polynomials on purpose.
QPoly P(std::initializer_list<mpq_class> c) { return QPoly(c); }
mpq_class Q(long n, long d = 1) {
  // The two-integer mpq_class constructor does not reduce the fraction, and GMP's rational
  // arithmetic and comparisons require canonical form.
  mpq_class q(n, d);
  q.canonicalize();
  return q;
}

// y' + f·y == g for y = yn/yd, f = fn/fd, g = gn/gd, cleared of denominators.
bool satisfies(const QPoly& fn, const QPoly& fd, const QPoly& gn, const QPoly& gd, const QPoly& yn, const QPoly& yd) {
  // dy is the numerator of y' over yd². Multiplying the equation by fd·gd·yd² then turns f·y into
  // fn·yn·yd·gd and g into gn·fd·yd², so the check is an exact polynomial identity with no
  // division.
  const QPoly dy = qpoly_sub(qpoly_mul(qpoly_derivative(yn), yd), qpoly_mul(yn, qpoly_derivative(yd)));
  const QPoly lhs = qpoly_add(qpoly_mul(qpoly_mul(dy, fd), gd), qpoly_mul(qpoly_mul(qpoly_mul(fn, yn), yd), gd));
  return qpoly_eq(lhs, qpoly_mul(qpoly_mul(gn, fd), qpoly_mul(yd, yd)));
}

TEST(CoefficientSystem, ConsistencyFreeVariablesAndAccess) {
  // x + y = 2, 2x + 2y = 4 (reduces to 0 = 0), z free: one solution with z = 0.
  auto s = solve_linear_system_q({{1, 1, 0}, {2, 2, 0}}, {2, 4}, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::vector<mpq_class>{2, 0, 0}));
  // A column with no pivot between two pivot columns.
  s = solve_linear_system_q({{0, 1, 1}, {0, 0, 2}}, {3, 4}, 3);
  ASSERT_TRUE(s);
  // Column 0 holds only zeros, so its unknown is free and set to 0. The second row gives 4/2 = 2,
  // and the first then gives 3 − 2 = 1.
  EXPECT_EQ(*s, (std::vector<mpq_class>{0, 1, 2}));
  // Subtracting twice the first row from the second leaves 0 = 1, so the system is inconsistent.
  EXPECT_FALSE(solve_linear_system_q({{1, 1}, {2, 2}}, {2, 5}, 2));
  EXPECT_EQ(qpoly_coeff(P({1, 2}), -1), 0);
  EXPECT_EQ(qpoly_coeff(P({1, 2}), 2), 0);
  EXPECT_TRUE(qpoly_eq(P({1, 0, 0}), P({1})));
  EXPECT_TRUE(qpoly_eq(P({}), P({0})));
  EXPECT_EQ(alg_rde_error_text(AlgRdeError::AnsatzSizeCap), "the RDE ansatz exceeds the internal size cap");
}

TEST(PolyRde, CasesOverQ) {
  // The equation is y' + k·s·y = a. When k and s are nonzero, y' has lower degree than s·y, so a
  // nonzero y must have degree deg a − deg s. For k = 5, s = x, a = 1 + x this forces y = 1/5,
  // which leaves the constant 1 unmatched.
  struct Case {
    int64_t k;
    QPoly s, a;
    std::optional<QPoly> want;
  };
  const Case cases[] = {
      {0, P({0, 1}), P({}), QPoly{}},                          // a = 0 for any k
      {0, P({0, 0}), P({0, 0, 3}), P({0, 0, 0, 1})},           // s = 0: ∫3x² = x³
      {2, P({0, 1}), P({0, 1}), P({Q(1, 2)})},                 // x·exp(x²) → 1/2
      {1, P({3}), P({0, 1}), P({Q(-1, 9), Q(1, 3)})},          // x/3 − 1/9
      {5, P({0, 1}), P({1, 1}), std::nullopt},                 // x⁰ coefficient unmatched
      {1, P({0, 0, 1}), P({0, 1}), std::nullopt},              // deg a < deg s
      {-1, P({1}), P({1}), P({-1})},                           // negative k
      {2, P({0, 1, 0, 0}), P({0, 1, 0}), P({Q(1, 2)})},        // trailing zeros
      {1, P({0, -2}), P({1}), std::nullopt},                   // exp(−x²): no polynomial solution
  };
  for (const auto& c : cases) EXPECT_EQ(solve_poly_rde(c.k, c.s, c.a), c.want) << c.k;
  // k = 0 is accepted only in the rows above where a or s is zero; with both nonzero it breaks a
  // precondition and throws instead of returning nullopt.
  EXPECT_THROW(solve_poly_rde(0, P({1}), P({1})), InternalError);
}

TEST(PolyRde, OverNumberFields) {
  // Elements of the field are coefficient lists in the generator t, lowest first, so {0, 1} is i.
  // A KPoly is a list of these by power of x.
  const auto qi = make_number_field(P({1, 0, 1}));  // Q(i)
  ASSERT_TRUE(qi);
  // y = i·x² + 1, s = (1 + i)·x, k = 3: the unique y is recovered.
  const KPoly y{{1}, {}, {0, 1}};
  const KPoly s{{}, {1, 1}};
  const KPoly a = qi->poly_add(qi->poly_derivative(y), qi->poly_scale(qi->poly_mul(s, y), qi->from_int(3)));
  const auto r = solve_poly_rde_k(*qi, 3, s, a);
  ASSERT_TRUE(std::holds_alternative<KPolyRdeSolved>(r));
  EXPECT_TRUE(kpoly_eq(std::get<KPolyRdeSolved>(r).y, y));
  // y' + x·y = 1 + x forces y = 1 from the x coefficient, and the constant 1 then remains, so the
  // absence of a solution is proved.
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_poly_rde_k(*qi, 1, KPoly{{}, {1}}, KPoly{{1}, {1}})));
  // m = t² − 1 is reducible; lc(s) = t − 1 is a zero divisor: nothing is proved.
  const auto red = make_number_field(P({-1, 0, 1}));
  const auto u = solve_poly_rde_k(*red, 1, KPoly{{}, {-1, 1}}, KPoly{{}, {1}});
  // Failing to invert lc(s) must not be reported as RdeNoSolution, since that outcome is a proof.
  ASSERT_TRUE(std::holds_alternative<RdeUndecided>(u));
  EXPECT_EQ(std::get<RdeUndecided>(u).reason, AlgRdeError::IrreducibilityUnproved);
}

// A row with both want and undecided empty expects RdeNoSolution.
struct RatCase {
  const char* what;
  QPoly fn, fd, gn, gd;
  // Solved with this numerator/denominator, or the failure.
  std::optional<std::pair<QPoly, QPoly>> want;
  std::optional<AlgRdeError> undecided;
};

TEST(RationalRde, KnownCases) {
  // The size is the degree plus one, so x509 has 510 coefficients, of which only the last is
  // nonzero.
  QPoly x509(510), x510(511), deg600(601);
  x509.back() = 1;
  x510.back() = 1;
  deg600.back() = 1;
  const QPoly one = P({1}), x = P({0, 1}), x2 = P({0, 0, 1});
  // Some rows sit on either side of a limit: y' = x^509 has an answer of degree 510 and is solved,
  // while x^510 would need degree 511 and is refused. y' + 2000y/x = 1 does have the solution
  // x/2001, so giving up there must be reported as undecided, never as no solution. In the row
  // with residue −3, x³ solves the homogeneous equation, so the degree of y cannot be bounded from
  // g alone. A zero denominator of g is malformed unless g itself is zero, as in the first row.
  const RatCase cases[] = {
      {"g = 0, zero g denominator", P({0, 1}), one, {}, {}, std::pair{QPoly{}, one}, {}},
      {"y' = 1/x", {}, one, one, x, {}, {}},
      {"y' = 1", {}, one, one, one, std::pair{x, one}, {}},
      {"y' = 1/x²", {}, one, one, x2, std::pair{P({-1}), x}, {}},
      {"y' + y = x", one, one, x, one, std::pair{P({-1, 1}), one}, {}},
      {"y' = x^509", {}, one, x509, one, std::pair{[] { QPoly p(511); p.back() = Q(1, 510); return p; }(), one}, {}},
      {"y' = x^510", {}, one, x510, one, {}, AlgRdeError::AnsatzSizeCap},
      {"y' + 2y/x = 1", P({2}), x, one, one, std::pair{P({0, Q(1, 3)}), one}, {}},
      {"y' + 2000y/x = 1", P({2000}), x, one, one, {}, AlgRdeError::ResidueSearchCap},
      {"y' + y/x² = 1/x", one, x2, one, x, {}, {}},
      {"y' + y/x² = deg 600", one, x2, deg600, one, {}, AlgRdeError::AnsatzSizeCap},
      {"exp(x)/x", one, one, one, x, {}, {}},
      {"exp(−x²)", P({0, -2}), one, one, one, {}, {}},
      {"x·exp(x²)", P({0, 2}), one, x, one, std::pair{P({Q(1, 2)}), one}, {}},
      {"unreduced g: (x²+x)/(x⁴+x³) = 1/x²", {}, one, P({0, 1, 1}), P({0, 0, 0, 1, 1}), std::pair{P({-1}), x}, {}},
      {"residue −3 at infinity: y' − 3y/x = −3/x", P({-3}), x, P({-3}), x, std::pair{one, one}, {}},
      {"zero f denominator", one, {}, one, one, {}, AlgRdeError::MalformedInput},
      {"zero g denominator", one, x, one, P({0}), {}, AlgRdeError::MalformedInput},
      {"f polynomial, zero g denominator", one, one, one, {}, {}, AlgRdeError::MalformedInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RdeOutcome r = solve_rational_rde(c.fn, c.fd, c.gn, c.gd);
    if (c.want) {
      ASSERT_TRUE(std::holds_alternative<RdeSolved>(r));
      const auto& s = std::get<RdeSolved>(r);
      // Numerator and denominator are compared separately, so the answer must come in lowest terms
      // with a monic denominator: the unreduced g must give −1/x, not −x/x².
      EXPECT_EQ(s.numerator, c.want->first);
      EXPECT_EQ(s.denominator, c.want->second);
    } else if (c.undecided) {
      ASSERT_TRUE(std::holds_alternative<RdeUndecided>(r));
      EXPECT_EQ(std::get<RdeUndecided>(r).reason, *c.undecided);
    } else {
      EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(r));
    }
  }
}

// Random f and planted y; g := y' + f·y. The equation is solvable, so the
// solver must answer with a verified solution, never "no solution".
TEST(RationalRde, PlantedSolutionsAreAlwaysFound) {
  // The seed fixes the generator's output, but uniform_int_distribution may map it differently in
  // another standard library, so the exact cases can vary between platforms.
  std::mt19937_64 rng(20261214);
  auto rnd_poly = [&](int max_deg, int span) {
    QPoly p(size_t(std::uniform_int_distribution<int>(0, max_deg)(rng) + 1));
    for (auto& c : p) c = std::uniform_int_distribution<int>(-span, span)(rng);
    // A nonzero leading coefficient keeps the size equal to the degree plus one, and it also means
    // that no denominator drawn here is zero.
    if (sgn(p.back()) == 0) p.back() = 1;
    return p;
  };
  int solved = 0, undecided = 0;
  const int cases = 300;
  for (int i = 0; i < cases; ++i) {
    // Every third f is a polynomial over a constant, and every fourth planted y likewise, so both
    // coincide when i is a multiple of 12.
    QPoly fn = rnd_poly(3, 4), fd = rnd_poly(i % 3 == 0 ? 0 : 3, 3);
    const QPoly yn = rnd_poly(4, 5), yd = rnd_poly(i % 4 == 0 ? 0 : 3, 3);
    // g = (yn'·yd − yn·yd')/yd² + fn·yn/(fd·yd).
    const QPoly gd = qpoly_mul(qpoly_mul(yd, yd), fd);
    const QPoly gn = qpoly_add(
        qpoly_mul(qpoly_sub(qpoly_mul(qpoly_derivative(yn), yd), qpoly_mul(yn, qpoly_derivative(yd))), fd),
        qpoly_mul(qpoly_mul(fn, yn), yd));
    const RdeOutcome r = solve_rational_rde(fn, fd, gn, gd);
    // Undecided is tolerated and counted below, but RdeNoSolution would be a false proof, because
    // y was planted.
    ASSERT_FALSE(std::holds_alternative<RdeNoSolution>(r)) << i;
    if (const auto* s = std::get_if<RdeSolved>(&r)) {
      ++solved;
      // The equation is checked instead of comparing with yn/yd, which is generally not in lowest
      // terms and need not be the only solution.
      EXPECT_TRUE(satisfies(fn, fd, gn, gd, s->numerator, s->denominator)) << i;
      EXPECT_EQ(s->denominator.back(), 1);
      EXPECT_EQ(qpoly_degree(qpoly_gcd(s->numerator, s->denominator)), 0);
    } else {
      ++undecided;
    }
  }
  // Large integer residues (above the search cap) are the only expected give-up.
  EXPECT_GE(solved, cases * 95 / 100) << "undecided " << undecided;
}

TEST(PolyRde, PlantedSolutionsAreRecovered) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200; ++i) {
    QPoly y(size_t(i % 7 + 1)), s(size_t(i % 4 + 1));
    for (auto& c : y) {
      c = mpq_class(long(rng() % 19) - 9, long(rng() % 5) + 1);
      c.canonicalize();
    }
    for (auto& c : s) c = long(rng() % 11) - 5;
    if (sgn(y.back()) == 0) y.back() = 1;
    if (sgn(s.back()) == 0) s.back() = 2;
    // k is never 0 and s never the zero polynomial, so the solution is unique: the difference d of
    // two solutions would satisfy d' = −k·s·d, where the right side has the higher degree unless d
    // = 0. The result can therefore be compared with y directly.
    const int64_t ks[] = {-3, -2, -1, 1, 2, 3};
    const int64_t k = ks[rng() % 6];
    const QPoly a = qpoly_add(qpoly_derivative(y), qpoly_scale(qpoly_mul(s, y), mpq_class(long(k))));
    EXPECT_EQ(solve_poly_rde(k, s, a), y) << i;
  }
}

TEST(RationalRde, BudgetStopsAreNotAnswers) {
  push_budget(Budget{.max_steps = 1});
  QPoly g(200);
  g.back() = 1;
  // Running out of steps escapes as an exception, not as RdeUndecided or RdeNoSolution, so a
  // caller cannot mistake it for a result.
  EXPECT_THROW(solve_rational_rde(P({1}), P({0, 0, 1}), g, P({1, 0, 1})), BudgetExhausted);
  // EXPECT_THROW does not end the test when it fails, so this line is still reached and the
  // one-step budget does not leak into later tests.
  pop_budget();
}

}  // namespace
