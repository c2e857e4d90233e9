// The stages of the Risch–Norman integrator that Python cannot reach one by
// one: the exact sparse solver, the ansatz of 1/x, the lattice of exponential
// arguments and the independence of logarithm arguments.
#include <gtest/gtest.h>

#include <random>

#include "integrate/risch_norman/ansatz.hpp"
#include "integrate/risch_norman/linear_system.hpp"
#include "integrate/risch_norman/ring_convert.hpp"
#include "integrate/risch_norman/sparse_solve.hpp"

using namespace quorvane;

namespace {

// One equation in sparse form: pairs of unknown index and coefficient on the left, rhs on the
// right. An empty list stands for 0 = rhs.
SparseEquation eq(std::vector<std::pair<size_t, long>> entries, long rhs) {
  SparseEquation e;
  for (auto [c, a] : entries) e.entries.emplace_back(c, mpq_class(a));
  e.rhs = rhs;
  return e;
}

std::vector<mpq_class> values(std::vector<long> v) { return {v.begin(), v.end()}; }

TEST(RischNormanSolver, PivotsFreeUnknownsAndFailures) {
  // −u₀ = 0, u₃ = 1, u₂ = 0: u₁ occurs nowhere and stays 0.
  auto r = solve_sparse_rational({{eq({{0, -1}}, 0), eq({{3, 1}}, 1), eq({{2, 1}}, 0)}, 4});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, values({0, 0, 0, 1}));
  // The shorter row pivots: u₀ + u₁ = 1 then u₀ = 1 gives (1, 0).
  r = solve_sparse_rational({{eq({{0, 1}, {1, 1}}, 1), eq({{0, 1}}, 1)}, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, values({1, 0}));
  // No entries and a right side of 5 say 0 = 5, a contradiction. The next line has 0 = 0, which
  // constrains nothing, beside 2·u₀ = 3.
  EXPECT_EQ(solve_sparse_rational({{eq({}, 5)}, 1}).error(), SolveFailure::Inconsistent);
  EXPECT_TRUE(solve_sparse_rational({{eq({}, 0), eq({{0, 2}}, 3)}, 1}));
  // The first row fixes u₀ = 1 and the second asks for 3/2, so the conflict shows only after
  // elimination.
  EXPECT_EQ(solve_sparse_rational({{eq({{0, 1}}, 1), eq({{0, 2}}, 3)}, 1}).error(), SolveFailure::Inconsistent);
  // Each row says u = 0 for its own unknown, so the system is consistent. GaveUp therefore speaks
  // of its size and must stay distinct from Inconsistent.
  SparseSystem big{{}, 50001};
  for (size_t j = 0; j < 50001; ++j) big.equations.push_back(eq({{j, 1}}, 0));
  EXPECT_EQ(solve_sparse_rational(big).error(), SolveFailure::GaveUp);
}

TEST(RischNormanSolver, RandomSystemsAgreeWithTheirEquations) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const size_t n = 1 + rng() % 8;
    std::vector<mpq_class> truth(n);
    for (auto& t : truth) {
      t = mpq_class(long(rng() % 11) - 5, long(1 + rng() % 4));
      // The two-argument mpq_class constructor does not reduce, and GMP expects reduced operands:
      // 2/4 has to become 1/2 before it is used.
      t.canonicalize();
    }
    SparseSystem s{{}, n};
    // There are two more equations than unknowns, but random rows can still leave some unknowns
    // free. The solution may then differ from truth.
    for (size_t k = 0; k < n + 2; ++k) {
      SparseEquation e;
      e.rhs = 0;
      for (size_t j = 0; j < n; ++j)
        if (rng() % 2) {
          const mpq_class a(long(rng() % 7) - 3);
          // Zero coefficients are left out, so the entries hold nonzero values with rising column
          // indices.
          if (a == 0) continue;
          e.entries.emplace_back(j, a);
          // The right side grows along with the entries, which makes truth a solution of every
          // row.
          e.rhs += a * truth[j];
        }
      s.equations.push_back(std::move(e));
    }
    // The solver is handed s by move, so the check below needs its own copy of the equations.
    const SparseSystem input = s;
    auto r = solve_sparse_rational(std::move(s));
    ASSERT_TRUE(r) << int(r.error()) << " round " << round;  // consistent by construction
    // Each original equation is evaluated exactly at the result. This accepts whichever solution
    // was chosen when several exist.
    for (const auto& e : input.equations) {
      mpq_class sum = 0;
      for (const auto& [c, a] : e.entries) sum += a * (*r)[c];
      EXPECT_EQ(sum, e.rhs);
    }
  }
}

// The pool has to be declared before x, because members are initialised in declaration order and x
// is created in the pool.
struct Fixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  NormanRing ring(ExprId f) {
    auto r = build_norman_ring(pool, f, x);
    // A failure is recorded with EXPECT_TRUE, since the ASSERT macros return void and cannot be
    // used in a function with a result. The caller then gets an empty ring.
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? std::move(*r) : NormanRing{};
  }
};

TEST(RischNormanAnsatz, OneOverX) {
  Fixture fx;
  const ExprId f = fx.pool.pow(fx.x, fx.pool.integer_i32(-1));
  NormanRing ring = fx.ring(f);
  // From here the stages run in order, each fed by the one before: ring fraction, ansatz box,
  // column images, common denominator, linear system, solution.
  auto rf = expr_to_ring(ring, f, fx.pool);
  ASSERT_TRUE(rf);
  auto box = ansatz_box(ring, rf->numer, rf->denom);
  ASSERT_TRUE(box);
  // The empty exponent vector is the constant monomial, so the polynomial part of the ansatz is
  // spanned by 1, x and x².
  EXPECT_EQ(box->monomials, (std::vector<ExpVec>{{}, {1}, {2}}));
  ASSERT_EQ(box->candidates.size(), 1u);  // x, offered twice
  ColumnImages images = ansatz_columns(rf->denom, ring, *box);
  auto cleared = ansatz_common_denominator(images.monomial_denominator, images.columns, *rf);
  ASSERT_TRUE(cleared);
  auto system = ansatz_linear_system(cleared->numerators, cleared->rhs);
  ASSERT_TRUE(system);
  EXPECT_EQ(system->equations.size(), 3u);
  auto solution = solve_sparse_rational(std::move(*system));
  ASSERT_TRUE(solution);
  // The unknowns are the three monomial coefficients followed by the one logarithm candidate. Only
  // the last is 1, which reads as log x, whose derivative is 1/x.
  EXPECT_EQ(*solution, values({0, 0, 0, 1}));
}

TEST(RischNormanRing, ExponentialLatticeAndLogIndependence) {
  Fixture fx;
  ExprPool& p = fx.pool;
  const ExprId half = p.mul({p.rational_i32(1, 2), fx.x}), third = p.mul({p.rational_i32(1, 3), fx.x});
  NormanRing ring = fx.ring(p.add({p.func("exp", {half}), p.func("exp", {third})}));
  // The denominators 2 and 3 have the common multiple 6. Over it the arguments are 3·(x/6) and
  // 2·(x/6), and since gcd(3, 2) = 1 a single generator exp(x/6) covers both.
  EXPECT_EQ(ring.scale, 6);
  ASSERT_EQ(ring.basis.size(), 1u);
  EXPECT_EQ(ring.basis[0], (std::vector<mpz_class>{1}));
  // exp(x/2) is θ³ of θ = exp(x/6); exp(x/4) is outside the lattice.
  auto e = exp_to_ring(ring, half, p);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->numer, ring_monomial(ring.vars, {0, 3}));
  // x/4 is 1.5 times x/6, and only whole multiples of the basis can be written as powers of θ.
  auto quarter = exp_to_ring(ring, p.mul({p.rational_i32(1, 4), fx.x}), p);
  ASSERT_FALSE(quarter);
  EXPECT_EQ(quarter.error().detail, "exponential argument falls outside the reduced lattice");

  const ExprId logx = p.func("log", {fx.x});
  const ExprId x1 = p.add({fx.x, p.integer_i32(1)});
  const ExprId ratio = p.mul({fx.x, p.pow(x1, p.integer_i32(-1))});
  // log(x/(x+1)) beside log(x+1) is independent; log(x) beside log(x²) is not.
  EXPECT_TRUE(build_norman_ring(p, p.mul({p.func("log", {ratio}), p.func("log", {x1})}), fx.x));
  // log(x²) differs from 2·log(x) by a constant at most, so it cannot be a second independent
  // generator.
  auto dependent = build_norman_ring(p, p.mul({logx, p.func("log", {p.pow(fx.x, p.integer_i32(2))})}), fx.x);
  ASSERT_FALSE(dependent);
  EXPECT_EQ(dependent.error().kind, NormanDecline::Kind::NotIndependent);
  // exp(x·log x): a plain atom beside the logarithm generator.
  NormanRing xx = fx.ring(p.func("exp", {p.mul({fx.x, logx})}));
  EXPECT_EQ(xx.kinds, (std::vector<uint8_t>{kExpGenerator, kLogGenerator}));
}

TEST(RischNormanOutcome, DisplayTexts) {
  EXPECT_EQ(NormanDecline::limit("linear system").text(), "linear system exceeded the size cap");
  EXPECT_EQ(NormanDecline::outside("`sin` is outside the exp/log ring").text(),
            "integrand is outside the exp/log ring: `sin` is outside the exp/log ring");
  EXPECT_EQ(NormanDecline::arithmetic().text(), "exact ring arithmetic failed");
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((NormanDecline{NormanDecline::Kind::SolverGaveUp, {}}.text()),
            "the linear solver gave up (this is not a statement about the integrand)");
}

}  // namespace
