// The algebraic part b·√P of ∫ B·√P: solutions are exact and complete for a
// squarefree P, "no solution" only where none exists, caps and a spent budget
// are never read as a proof.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/sqrt/rde.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"

using namespace quorvane;

namespace {

QPoly qp(std::vector<std::string> c) {
  QPoly p;
  for (auto& s : c) p.emplace_back(s);
  return p;
}

// B = (b·√P)'/√P = b' + P'/(2P)·b for b = u/e, as (numerator, denominator).
std::pair<QPoly, QPoly> weight_of(const QPoly& p, const QPoly& u, const QPoly& e) {
  const QPoly num = qpoly_add(
      qpoly_scale(qpoly_mul(p, qpoly_sub(qpoly_mul(qpoly_derivative(u), e), qpoly_mul(u, qpoly_derivative(e)))),
                  mpq_class(2)),
      qpoly_mul(qpoly_derivative(p), qpoly_mul(u, e)));
  return {num, qpoly_scale(qpoly_mul(p, qpoly_mul(e, e)), mpq_class(2))};
}

// b = u/e comes back from the weight it generates, in lowest terms.
TEST(SqrtRde, RecoversTheAlgebraicPartItGenerates) {
  struct Case {
    QPoly p, u, e;
  };
  const std::vector<Case> cases{
      {qp({"1", "0", "1"}), qp({"1", "0", "1"}), qp({"3"})},           // b = P/3, B = x
      {qp({"1", "1"}), qp({"1"}), qp({"0", "1"})},                     // b = 1/x over x + 1
      {qp({"1", "1", "0", "1"}), qp({"2", "-1"}), qp({"1", "0", "1"})},  // cubic P, pole pair
      {qp({"-2", "0", "0", "0", "0", "1"}), qp({"1", "0", "3"}), qp({"-1", "1", "0", "2"})},
      {qp({"-1", "0", "1"}), qp({"5", "7", "0", "0", "1"}), qp({"1"})},
  };
  for (const auto& c : cases) {
    const auto [bn, bd] = weight_of(c.p, c.u, c.e);
    const RdeOutcome r = solve_sqrt_rde(c.p, bn, bd);
    const auto* s = std::get_if<RdeSolved>(&r);
    ASSERT_TRUE(s) << r.index();
    // u/e = U/E with E monic and coprime to U.
    EXPECT_TRUE(qpoly_eq(qpoly_mul(s->numerator, c.e), qpoly_mul(c.u, s->denominator)));
    EXPECT_EQ(s->denominator.back(), 1);
    EXPECT_EQ(qpoly_degree(qpoly_gcd(s->numerator, s->denominator)), 0);
  }
}

// No rational b exists: ∫√(x³+x+1) is not elementary, ∫√(x+1)/x² and
// ∫√(x²+1)/x² have logarithmic parts, ∫ x·√(x²+1)/(x²+2) a pole b cannot carry.
TEST(SqrtRde, NoSolutionOnlyWhereNoneExists) {
  const std::vector<std::pair<QPoly, std::pair<QPoly, QPoly>>> cases{
      {qp({"1", "1", "0", "1"}), {qp({"1"}), qp({"1"})}},
      {qp({"1", "1"}), {qp({"1"}), qp({"0", "0", "1"})}},
      {qp({"1", "0", "1"}), {qp({"1"}), qp({"0", "0", "1"})}},
      {qp({"1", "0", "1"}), {qp({"0", "1"}), qp({"2", "0", "1"})}},
  };
  for (const auto& [p, b] : cases)
    EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_sqrt_rde(p, b.first, b.second)));
}

TEST(SqrtRde, OutOfScopeIsUndecided) {
  auto reason = [](const RdeOutcome& r) {
    const auto* u = std::get_if<RdeUndecided>(&r);
    return u ? static_cast<int>(u->reason) : -1;
  };
  const int no_bound = static_cast<int>(AlgRdeError::NoCompleteBound);
  const int cap = static_cast<int>(AlgRdeError::AnsatzSizeCap);
  EXPECT_EQ(reason(solve_sqrt_rde(qp({"1", "-2", "1"}), qp({"1"}), qp({"1"}))), no_bound);  // (x − 1)²
  EXPECT_EQ(reason(solve_sqrt_rde(qp({"4"}), qp({"1"}), qp({"1"}))), no_bound);
  EXPECT_EQ(reason(solve_sqrt_rde({}, qp({"1"}), qp({"1"}))), no_bound);
  EXPECT_EQ(reason(solve_sqrt_rde(qp({"1", "1"}), qp({"1"}), {})), static_cast<int>(AlgRdeError::MalformedInput));
  // A weight of degree 600 needs a numerator of degree 601: refused before any system is built.
  QPoly big(601, mpq_class(0));
  big[600] = 1;
  EXPECT_EQ(reason(solve_sqrt_rde(qp({"1", "1"}), big, qp({"1"}))), cap);
  QPoly huge(5000, mpq_class(0));
  huge[4999] = 1;
  EXPECT_EQ(reason(solve_sqrt_rde(huge, qp({"1"}), qp({"1"}))), cap);
  // The zero weight has the zero algebraic part, whatever the squarefree P.
  const RdeOutcome z = solve_sqrt_rde(qp({"1", "1"}), {}, qp({"1"}));
  ASSERT_TRUE(std::holds_alternative<RdeSolved>(z));
  EXPECT_TRUE(std::get<RdeSolved>(z).numerator.empty());
}

// A spent budget stops the elimination as the budget error, never as an answer.
TEST(SqrtRde, BudgetStopIsNotAVerdict) {
  QPoly b(301, mpq_class(0));
  b[300] = 1;
  push_budget(Budget{.max_steps = 3});
  bool stopped = false;
  try {
    (void)solve_sqrt_rde(qp({"1", "1", "0", "1"}), b, qp({"1"}));
  } catch (const BudgetExhausted& e) {
    stopped = e.error.code() == "E-BUDGET-002";
  }
  pop_budget();
  EXPECT_TRUE(stopped);
}

}  // namespace
