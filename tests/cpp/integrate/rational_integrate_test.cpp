/*
 * Integrates rational functions over Q through two entrances: expressions via
 * integrate_rational_function, and coefficient lists via rational_antiderivative and the Hermite
 * and residue steps beneath it. Short answers are compared node by node. Longer ones are evaluated
 * numerically, either as a slope against the integrand or as a difference between two end points
 * against stored values. Expressions belong to the pool of a Fixture, so a test creates the
 * Fixture first and hands its pool to every helper that reads an ExprId.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "integrate/rational/hermite.hpp"
#include "integrate/rational/log_part.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "poly/qpoly_convert.hpp"
#include "kernel/children.hpp"
#include "numeric_value.hpp"

using namespace quorvane;
using testing_numeric::C;

namespace {

// mpq_class(n, d) does not reduce, and GMP compares canonical fractions, so pass lowest terms with
// a positive denominator, as in q(-1, 108).
mpq_class q(long n, long d = 1) { return mpq_class(n, d); }

struct Fixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);

  ExprId frac(const QPoly& num, const QPoly& den) {
    return pool.mul({qpoly_to_expr(num, x, pool), pool.pow(qpoly_to_expr(den, x, pool), pool.integer_i32(-1))});
  }
  // The result has two layers: the outer is empty on an error, the inner when there is no answer.
  // Either is recorded as a non-fatal failure and 0 is returned, so the calling test runs on with
  // a valid node.
  ExprId integrate(ExprId f) {
    auto r = integrate_rational_function(f, x, pool);
    EXPECT_TRUE(r.has_value());
    if (!r || !*r) {
      ADD_FAILURE() << "no antiderivative";
      return pool.integer_i32(0);
    }
    return **r;
  }
};

std::optional<C> at(const ExprPool& pool, ExprId e, ExprId x, C v) {
  std::map<ExprId, C> env{{x, v}};
  return testing_numeric::value(pool, e, env);
}

testing_numeric::R value_at(const QPoly& p, const testing_numeric::R& v) {
  testing_numeric::R s = 0;
  // Horner's rule from the top coefficient down: {3, 2} at 2 gives 2, then 2·2 + 3 = 7. An empty p
  // gives 0.
  for (size_t i = p.size(); i-- > 0;) s = s * v + testing_numeric::from_q(p[i]).real();
  return s;
}

// F'(v) by a central difference against num/den at v, at a few points off the poles.
void expect_derivative(const ExprPool& pool, ExprId F, ExprId x, const QPoly& num, const QPoly& den) {
  // Counts the points really compared, so that skipping all of them near poles cannot pass as
  // success.
  int checked = 0;
  using testing_numeric::R;
  for (const char* text : {"0.37", "-1.73", "2.61", "5.3", "-4.2"}) {
    const R v(text);
    const R d = value_at(den, v);
    if (abs(d) < R("1e-3")) continue;
    // The truncation error shrinks like h², near 1e-50, but the subtraction cancels about 25
    // digits. R therefore needs well over 45 digits for the 1e-20 bound below; a larger h or a
    // shorter type would break it.
    const R h("1e-25");
    auto hi = at(pool, F, x, C(v + h)), lo = at(pool, F, x, C(v - h));
    ASSERT_TRUE(hi && lo);
    // Values are complex because log(x − 1) at 0.37 takes the log of a negative number; that
    // constant imaginary part cancels in the difference.
    const R slope = ((*hi - *lo) / (2 * h)).real();
    const R want = value_at(num, v) / d;
    // Relative error where |want| exceeds 1, absolute error below that.
    EXPECT_LT(double(abs(slope - want) / std::max(R(1), R(abs(want)))), 1e-20) << "at " << text;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

bool contains(const ExprPool& pool, ExprId e, const std::string& func) {
  const ExprData& n = pool.node(e);
  if (const auto* f = std::get_if<node::Func>(&n); f && f->name == func) return true;
  // A sum over roots is a node kind of its own, not a Func, so its name is matched by hand.
  if (func == "RootSum" && kind_of(n) == NodeKind::RootSum) return true;
  bool found = false;
  // Once found is set, the remaining siblings are still visited but no longer searched.
  for_each_child(n, Children::All, [&](ExprId c) { found = found || contains(pool, c, func); });
  return found;
}

TEST(RationalIntegration, ShapesOfSmallAnswers) {
  Fixture s;
  auto& p = s.pool;
  const ExprId x = s.x;
  EXPECT_EQ(s.integrate(p.integer_i32(0)), p.integer_i32(0));
  // Comparing ids compares structure, because the pool gives equal expressions the same id.
  EXPECT_EQ(s.integrate(p.mul({p.integer_i32(3), p.pow(x, p.integer_i32(2))})), p.pow(x, p.integer_i32(3)));
  const ExprId xm1 = qpoly_to_expr({-1, 1}, x, p);
  EXPECT_EQ(s.integrate(s.frac({1}, {-1, 1})), p.func("log", {xm1}));
  // x/x² must lose its common factor first; otherwise the double root at 0 would look like a
  // Hermite case.
  EXPECT_EQ(s.integrate(s.frac({0, 1}, {0, 0, 1})), p.func("log", {x}));
  EXPECT_EQ(s.integrate(s.frac({1}, {1, -2, 1})),
            p.mul({p.integer_i32(-1), p.pow(xm1, p.integer_i32(-1))}));
  const ExprId atan = s.integrate(s.frac({1}, {1, 0, 1}));
  EXPECT_TRUE(contains(p, atan, "atan"));
  EXPECT_FALSE(contains(p, atan, "log"));
  // Another symbol, a float or a radical is not a rational function of x over Q.
  const ExprId a = p.symbol("a", Domain::Real);
  for (ExprId f : {p.pow(p.add({x, a}), p.integer_i32(-1)), p.mul({p.float_(53, 0.5), x}),
                   p.pow(x, p.rational_i32(1, 2)), p.func("sin", {x})}) {
    // Unsupported input is a successful call with an empty answer, not an error.
    auto r = integrate_rational_function(f, x, p);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
}

TEST(RationalIntegration, TextbookTableDifferentiatesBack) {
  struct Case { QPoly num, den; const char* must_contain; };
  const std::vector<Case> cases = {
      {{6, 0, -3, 0, 1}, {4, 0, 5, 0, -5, 0, 1}, "RootSum"},                   // (x⁴−3x²+6)/(x⁶−5x⁴+5x²+4)
      {{-8, 8, -4, 0, -24, 0, 0, 1}, {0, 0, 8, 0, 12, 0, 6, 0, 1}, "log"},     // x²(x²+2)³: Hermite, then logs
      {{36}, {-2, 1, 4, -2, -2, 1}, "log"},                                     // 36/((x−2)(x²−1)²)
      {{3, 2}, {1, 1, 1}, "atan"},                                              // (2x+3)/(x²+x+1)
      {{1}, {-1, 1, -1, 1}, "atan"},                                            // 1/((x−1)(x²+1))
      {{1, -2, 1, 1}, {-2, 0, -1, 0, 1}, "sqrt"},                               // x/(x²+1) + 1/(x²−2)
      {{1}, {-2, 0, 0, 1}, "RootSum"},                                          // 1/(x³−2)
      {{1}, {1, 0, 0, 0, 1}, "RootSum"},                                        // 1/(x⁴+1)
      {{0, 0, 0, 1}, {1, 0, 0, 0, 1}, "log"},                                   // x³/(x⁴+1)
      {{1}, {-1, 0, 1}, "log"},                                                 // rational residues ±1/2
      {{1, 0, 0, 0, 0, 0, 2}, {1, 1, 1, 0, 0, 0, 1}, "RootSum"},               // polynomial part and a sextic
      {{-1, 0, 1}, {1, 0, 0, 0, 1}, "RootSum"},                                 // (x²−1)/(x⁴+1): quadratic residues
  };
  for (const auto& c : cases) {
    Fixture s;
    const ExprId F = s.integrate(s.frac(c.num, c.den));
    // The pointer difference yields the case index only while c is a reference into cases.
    EXPECT_TRUE(contains(s.pool, F, c.must_contain)) << c.must_contain << " in case " << (&c - cases.data());
    expect_derivative(s.pool, F, s.x, c.num, c.den);
  }
}

TEST(RationalIntegration, HermiteHeavyPowers) {
  const QPoly base{1, 1, 0, 1};  // x³ + x + 1
  QPoly den{1};
  for (uint32_t k = 1; k <= 10; ++k) {
    den = qpoly_mul(den, base);
    auto f = rational_antiderivative({1}, den);
    ASSERT_TRUE(f && *f) << k;
    EXPECT_EQ((*f)->rational.size(), k - 1) << k;  // one term per exponent k−1 … 1
    EXPECT_EQ((*f)->root_sums.size(), 1u) << k;    // the cubic's residues are irrational
    Fixture s;
    expect_derivative(s.pool, antiderivative_to_expr(**f, s.x, s.pool), s.x, {1}, den);
  }
}

TEST(RationalIntegration, HermiteStepsAndResidues) {
  auto sqf = squarefree_decomposition(qpoly_mul({0, 0, 1}, qpoly_pow({1, 1}, 3)));
  ASSERT_TRUE(sqf);
  ASSERT_EQ(sqf->size(), 2u);
  EXPECT_EQ((*sqf)[0].factor, QPoly({0, 1}));
  EXPECT_EQ((*sqf)[0].multiplicity, 2u);
  EXPECT_EQ((*sqf)[1].factor, QPoly({1, 1}));
  EXPECT_EQ((*sqf)[1].multiplicity, 3u);
  // The constant 2 is dropped and the factor comes back monic.
  EXPECT_EQ(squarefree_decomposition({2, 2})->front().factor, QPoly({1, 1}));
  EXPECT_TRUE(squarefree_decomposition({})->empty());
  EXPECT_EQ(powers_of_factors({{{1, 1}, 2}, {{0, 1}, 0}}), (std::vector<QPoly>{{1, 2, 1}, {1}}));
  EXPECT_EQ(powers_of_factors(*sqf), (std::vector<QPoly>{{0, 0, 1}, {1, 3, 3, 1}}));
  // 1/((x−1)(x−2)) = −1/(x−1) + 1/(x−2). The next two calls fail because x and x² are not coprime,
  // and because there is no factor at all.
  EXPECT_EQ(*partial_fraction_numerators({1}, {{-1, 1}, {-2, 1}}), (std::vector<QPoly>{{-1}, {1}}));
  EXPECT_FALSE(partial_fraction_numerators({1}, {{0, 1}, {0, 0, 1}}));
  EXPECT_FALSE(partial_fraction_numerators({1}, {}));

  auto h = hermite_reduce({1}, {1, 0, 2, 0, 1});  // 1/(x²+1)²
  ASSERT_TRUE(h);
  ASSERT_EQ(h->terms.size(), 1u);
  // The integral is (x/2)/(x²+1) + ½∫1/(x²+1), so b is x/2 and the numerator left over is 1/2.
  EXPECT_EQ(h->terms[0].b, QPoly({0, q(1, 2)}));
  EXPECT_EQ(h->numerator, QPoly{q(1, 2)});
  EXPECT_EQ(h->denominator, QPoly({1, 0, 1}));

  auto over_q = [](const QPoly& a, const QPoly& d) { return log_part_over_q(a, d, residue_polynomial(a, d)); };
  auto logs = over_q({1}, {-1, 0, 1});
  ASSERT_TRUE(logs);
  ASSERT_EQ(logs->size(), 2u);
  // The residues of 1/(x²−1) are 1/2 at 1 and −1/2 at −1. Sum and size are tested so that the
  // order of the logs does not matter.
  EXPECT_EQ((*logs)[0].c + (*logs)[1].c, 0);
  EXPECT_EQ(abs((*logs)[0].c), q(1, 2));
  // 2x/(x²+1) has residue 1 at both roots, so they share one log of the whole denominator.
  EXPECT_EQ(over_q({0, 2}, {1, 0, 1})->front().v, QPoly({1, 0, 1}));
  EXPECT_FALSE(over_q({1}, {1, 0, 1}));   // residues ±i/2
  EXPECT_FALSE(over_q({1}, {-2, 0, 1}));  // residues ±1/(2√2)
}

TEST(RationalIntegration, SumsOverRootsOnlyWhereAllowed) {
  Fixture s;
  const ExprId f = s.frac({1}, {-2, 0, 0, 1});
  auto refused = integrate_rational_function(f, s.x, s.pool, RootSums::Refused);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  auto top = rational_antiderivative({1}, {-2, 0, 0, 1});
  ASSERT_TRUE(top && *top);
  ASSERT_EQ((*top)->root_sums.size(), 1u);
  // At a root α of x³ − 2 the residue is 1/(3α²), whose cube is 1/(27·α⁶) = 1/(27·4) = 1/108.
  EXPECT_EQ((*top)->root_sums[0].q, QPoly({q(-1, 108), 0, 0, 1}));  // residues r with 108r³ = 1
}

TEST(RationalIntegration, RefusalsAreCodedNeverTruncated) {
  Fixture s;
  auto& p = s.pool;
  const ExprId x = s.x;
  // Flattens the three outcomes to one string: "answer", "none" for an empty result, or the code
  // of whichever error type is held.
  auto code_of = [&](ExprId f) -> std::string {
    auto r = integrate_rational_function(f, x, p);
    if (r) return *r ? "answer" : "none";
    if (auto* c = std::get_if<errors::CodedError>(&r.error())) return c->code;
    return std::get<BudgetError>(r.error()).code();
  };
  const ExprId big = p.integer(BigInt{mpz_class("4294967298")});  // 2^32 + 2, not 2
  EXPECT_EQ(code_of(p.pow(x, big)), "E-INT-001");
  // This is −2^63, whose negation does not fit in 64 signed bits.
  EXPECT_EQ(code_of(p.pow(x, p.integer(BigInt{mpz_class("-9223372036854775808")}))), "E-INT-001");
  EXPECT_EQ(code_of(p.pow(x, p.integer(BigInt{mpz_class("1000000000000")}))), "E-INT-001");
  EXPECT_EQ(code_of(p.pow(p.integer_i32(2), p.integer(BigInt{mpz_class("1000000000000")}))), "E-INT-001");
  EXPECT_EQ(code_of(p.pow(p.integer_i32(0), p.integer_i32(-1))), "E-INT-002");
  // The base x − x is zero only after like terms are collected, so the zero test has to follow
  // conversion to a polynomial.
  EXPECT_EQ(code_of(p.pow(p.add({x, p.mul({p.integer_i32(-1), x})}), p.integer_i32(-2))), "E-INT-002");
  EXPECT_EQ(code_of(p.pow(p.add({x, p.integer_i32(1)}), p.integer_i32(-2500))), "E-INT-001");  // degree cap
  EXPECT_EQ(code_of(p.pow(x, p.integer_i32(40))), "answer");
}

TEST(RationalIntegration, BudgetStopsAreErrorsNotNoResult) {
  Fixture s;
  const ExprId f = s.frac({1}, {1, 1, 0, 1});
  const size_t before = s.pool.len();
  request_cancel();
  auto r = integrate_rational_function(f, s.x, s.pool);
  // The request is not tied to the pool, so it is cleared before any assertion can leave the test
  // and cancel later ones.
  clear_cancel();
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<BudgetError>(r.error()).code(), "E-BUDGET-003");
  EXPECT_EQ(s.pool.len(), before);  // a cancelled call creates no nodes
  for (uint64_t steps = 1; steps <= 8; ++steps) {
    push_budget(Budget{.max_steps = steps});
    auto b = integrate_rational_function(f, s.x, s.pool);
    // Popped before the checks for the same reason: each push needs its pop.
    pop_budget();
    if (b) {
      EXPECT_TRUE(*b) << steps;  // enough steps: an answer, never "no result"
    } else {
      EXPECT_EQ(std::get<BudgetError>(b.error()).code(), "E-BUDGET-002");
    }
  }
}

// Random integrands: every answer passes the exact check inside the integrator
// (a mismatch throws), and a sample is differentiated numerically as well.
TEST(RationalIntegration, RandomRationalFunctionsVerify) {
  std::mt19937_64 rng(1214);
  // Redrawing the leading coefficient until it is non-zero makes the degree exactly deg and keeps
  // denominators non-zero. bound must be at least 1, or that loop would not end.
  auto poly = [&](int deg, long bound) {
    std::uniform_int_distribution<long> c(-bound, bound);
    QPoly p(size_t(deg) + 1);
    for (auto& v : p) v = c(rng);
    while (p.back() == 0) p.back() = c(rng);
    return p;
  };
  for (int i = 0; i < 200; ++i) {
    const int dd = 1 + int(rng() % 12);
    QPoly den = poly(dd, 1000);
    // A squared linear or quadratic factor forces repeated roots, so Hermite reduction has work to
    // do. With dd at most 6 the denominator stays at degree 10 or less.
    if (i % 4 == 0 && dd <= 6) den = qpoly_mul(den, qpoly_pow(poly(1 + int(rng() % 2), 10), 2));
    // Degrees run from 0 to 12, so the numerator can outgrow the denominator and leave a
    // polynomial part.
    const QPoly num = poly(int(rng() % 13), 1000);
    auto f = rational_antiderivative(num, den);
    ASSERT_TRUE(f) << i;
    ASSERT_TRUE(*f) << i;
    if (i % 10 == 0) {
      SCOPED_TRACE(i);
      Fixture s;
      expect_derivative(s.pool, antiderivative_to_expr(**f, s.x, s.pool), s.x, num, den);
    }
  }
}

// F(b) − F(a) against SymPy's ratint on the same integrands (reference values
// in data/, made by data/make_ratint_cases.py).
TEST(RationalIntegration, AgreesWithSympyRatint) {
  std::ifstream in(std::string(QUORVANE_TEST_DATA_DIR) + "/ratint_sympy_cases.txt");
  ASSERT_TRUE(in.good());
  auto read_poly = [](const std::string& text) {
    std::istringstream is(text);
    QPoly p;
    std::string tok;
    while (is >> tok) p.push_back(mpq_class(tok));
    return p;
  };
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::istringstream ls(line);
    for (std::string part; std::getline(ls, part, ';');) parts.push_back(part);
    // Fields are numerator, denominator, a, b and the expected value. A blank line has no fields
    // and stops the test here.
    ASSERT_EQ(parts.size(), 5u) << line;
    const QPoly num = read_poly(parts[0]), den = read_poly(parts[1]);
    const mpq_class a(parts[2].substr(parts[2].find_first_not_of(' '), parts[2].find_last_not_of(' ') - parts[2].find_first_not_of(' ') + 1));
    const mpq_class b(parts[3].substr(parts[3].find_first_not_of(' '), parts[3].find_last_not_of(' ') - parts[3].find_first_not_of(' ') + 1));
    const long double want = std::stold(parts[4]);
    Fixture s;
    const ExprId F = s.integrate(s.frac(num, den));
    auto fb = at(s.pool, F, s.x, testing_numeric::from_q(b)), fa = at(s.pool, F, s.x, testing_numeric::from_q(a));
    ASSERT_TRUE(fa && fb);
    // Taking F(b) − F(a) removes the constant of integration, in which two correct antiderivatives
    // may differ.
    EXPECT_NEAR(double((*fb - *fa).real()), double(want), 1e-12 * std::max(1.0L, std::fabs(want))) << line;
    ++cases;
  }
  // Guards against a data file that is cut short.
  EXPECT_GE(cases, 50);
}

}  // namespace
