// Random expressions must keep their value through every simplifier: a wrong
// answer here is a wrong answer for the user.
#include <gtest/gtest.h>

#include <functional>
#include <cstdlib>
#include <random>

#include "kernel/display.hpp"
#include "simplify/assumptions.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/parallel.hpp"
#include "support.hpp"

using namespace quorvane;

namespace {

// Draws random expressions from one seeded engine. gen recurses through the helpers below it, and
// every choice goes through pick, so adding or reordering a single draw changes everything a seed
// generates after it. Nodes are built in the caller's pool, which must outlive this object.
class RandomExprs {
 public:
  RandomExprs(ExprPool& p, uint64_t seed) : p_(p), rng_(seed) {
    // gen takes q as syms_[2], so the order matters. The names are the keys of the environment in
    // check_sound, and the values sampled there must respect these domains.
    syms_ = {p.symbol("x", Domain::Real), p.symbol("y", Domain::Real), p.symbol("q", Domain::Positive),
             p.symbol("w", Domain::NonZero)};
  }

  ExprId gen(int depth) {
    // Every recursive call passes depth - 1, so depth 0 ends the recursion; above that, one draw
    // in five stops early and varies the shapes.
    if (depth == 0 || pick(5) == 0) return leaf();
    switch (pick(17)) {
      case 0:
      case 1: return sum(depth);
      case 2:
      case 3: return product(depth);
      case 4: {
        ExprId b = gen(depth - 1);
        // The base is drawn in its own statement because C++ leaves the evaluation order of call
        // arguments open, and both draws advance the same engine.
        return p_.pow(b, exponent());
      }
      case 5: return call("sin", depth);
      case 6: return call("cos", depth);
      case 7: return call("exp", depth);
      case 8: return call("log", depth);
      case 9: return call("sqrt", depth);
      case 10: {  // sin² + cos² of one argument, with a shared coefficient
        ExprId a = gen(depth - 1);
        ExprId s = p_.func("sin", {a});
        ExprId c = p_.func("cos", {a});
        ExprId two = p_.integer_i64(2);
        ExprId s2 = p_.pow(s, two);
        ExprId c2 = p_.pow(c, two);
        return p_.add({s2, c2, gen(depth - 1)});
      }
      case 11: {  // a term and its negation or inverse
        ExprId a = gen(depth - 1);
        ExprId m1 = p_.integer_i64(-1);
        if (pick(2)) return p_.add({a, p_.mul({m1, a}), gen(depth - 1)});
        return p_.mul({a, p_.pow(a, m1)});
      }
      case 12: {  // a power of a sum
        ExprId a = gen(depth - 1);
        ExprId b = leaf();
        ExprId s = p_.add({a, b});
        return p_.pow(s, p_.integer_i64(2 + pick(3)));
      }
      case 13: {  // products of exponentials and log/exp compositions
        ExprId a = gen(depth - 1);
        ExprId e = p_.func("exp", {a});
        if (pick(2)) return p_.func("log", {e});
        ExprId b = gen(depth - 1);
        return p_.mul({e, p_.func("exp", {b})});
      }
      case 15: {  // shapes the assumption pass rewrites under the positivity of q
        ExprId q = syms_[2];
        ExprId a = gen(depth - 1);
        ExprId m1 = p_.integer_i64(-1);
        switch (pick(6)) {
          case 0: return p_.func("log", {p_.pow(q, a)});
          case 1: return p_.func("log", {p_.mul({a, p_.pow(q, m1)})});
          case 2: return p_.func("exp", {p_.func("log", {q})});
          case 3: return p_.func("sqrt", {p_.pow(q, p_.integer_i64(2))});
          case 4: return p_.add({p_.func("log", {q}), p_.func("log", {a})});
          default: return p_.func("abs", {p_.mul({q, a})});
        }
      }
      case 16: {  // other calls, floats and even roots
        ExprId a = gen(depth - 1);
        switch (pick(5)) {
          case 0: return p_.func("tan", {a});
          case 1: return p_.func("abs", {a});
          case 2: return p_.func(pick(2) ? "sinh" : "cosh", {a});
          // An even power under a root: exponent 2 gives √(a²), which is |a| and not a (3 at a =
          // −3), while exponent 4 gives √(a⁴) = a².
          case 3: return p_.pow(p_.pow(a, p_.integer_i64(2 * (1 + pick(2)))), p_.rational_i32(1, 2));
          // Multiples of 0.5 from −1.5 to 1.5, zero included, all exact in binary.
          default: return p_.mul({p_.float_(53, 0.5 * (pick(7) - 3)), a});
        }
      }
      // Reached by 14 alone, the one draw without a case. It builds 2·sin a·cos a, which is sin
      // 2a, or sin a·cos b − cos a·sin b, which is sin(a − b).
      default: {  // trig shapes: double angle and angle difference
        ExprId a = gen(depth - 1);
        ExprId b = leaf();
        ExprId two = p_.integer_i64(2);
        ExprId sa = p_.func("sin", {a});
        ExprId ca = p_.func("cos", {a});
        if (pick(2)) return p_.mul({two, sa, ca});
        ExprId sb = p_.func("sin", {b});
        ExprId cb = p_.func("cos", {b});
        ExprId m1 = p_.integer_i64(-1);
        ExprId t1 = p_.mul({sa, cb});
        ExprId t2 = p_.mul({m1, ca, sb});
        return p_.add({t1, t2});
      }
    }
  }

 private:
  // Both bounds are inclusive, so the result is 0 to n − 1 and n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  ExprId leaf() {
    switch (pick(4)) {
      case 0: return p_.integer_i64(pick(7) - 3);
      case 1: return p_.rational_i32(pick(5) - 2, 2 + pick(3));
      default: return syms_[pick(int(syms_.size()))];
    }
  }
  ExprId exponent() {
    // Numerator and denominator pairs; pick(8) below must match their number. Exponent 0 and the
    // root 1/2 are included on purpose as edge cases.
    static const int nums[][2] = {{-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {4, 1}};
    auto [n, d] = nums[pick(8)];
    return d == 1 ? p_.integer_i64(n) : p_.rational_i32(n, d);
  }
  ExprId sum(int depth) {
    std::vector<ExprId> t;
    for (int i = 0, k = 2 + pick(3); i < k; ++i) t.push_back(gen(depth - 1));
    return p_.add(t);
  }
  ExprId product(int depth) {
    std::vector<ExprId> t;
    for (int i = 0, k = 2 + pick(2); i < k; ++i) t.push_back(gen(depth - 1));
    // A third of the products get an extra integer factor from −2 to 2, so some are multiplied by
    // zero.
    if (pick(3) == 0) t.push_back(p_.integer_i64(pick(5) - 2));
    return p_.mul(t);
  }
  ExprId call(const char* name, int depth) {
    ExprId a = gen(depth - 1);
    return p_.func(name, {a});
  }

  ExprPool& p_;
  std::mt19937_64 rng_;
  std::vector<ExprId> syms_;
};

using Simplifier = std::function<DerivedExpr(ExprId, ExprPool&)>;

// QV_SOUNDNESS_SCALE multiplies the number of cases for a longer hunt.
int scaled(int cases) {
  // Unset leaves the count alone, and 3 turns 3000 cases into 9000. atoi yields 0 for text that is
  // no number, which max lifts to 1.
  const char* s = std::getenv("QV_SOUNDNESS_SCALE");
  return s ? cases * std::max(1, std::atoi(s)) : cases;
}

// With y_positive, y is sampled above zero (runs that assume y > 0).
void check_sound(const char* label, const Simplifier& fn, int cases, uint64_t seed, bool y_positive = false) {
  cases = scaled(cases);
  // One stream of points runs through all cases: the expression of case c depends on seed + c
  // alone, but its points depend on how many were drawn before it.
  std::mt19937_64 pts(seed ^ 0x5eed);
  std::uniform_real_distribution<double> real(-2.5, 2.5), pos(0.2, 2.5);
  int compared = 0;
  for (int c = 0; c < cases; ++c) {
    ExprPool pool;
    RandomExprs gen(pool, seed + c);
    ExprId e = gen.gen(4);
    ExprId s = fn(e, pool).value;
    for (int k = 0; k < 3; ++k) {
      double w = real(pts);
      // w was declared nonzero, so a drawn 0 is replaced by 1; q stays at 0.2 or above to honour
      // its positive domain.
      std::map<std::string, double> env{
          {"x", real(pts)}, {"y", y_positive ? pos(pts) : real(pts)}, {"q", pos(pts)}, {"w", w == 0 ? 1 : w}};
      qtest::Approx a = qtest::eval_checked(pool, e, env), b = qtest::eval_checked(pool, s, env);
      // Only points where both sides are finite count, since a rewrite may change where an
      // expression is defined, as a·a⁻¹ to 1 does at a = 0.
      if (!std::isfinite(a.v) || !std::isfinite(b.v)) continue;
      ++compared;
      // A failed ASSERT returns from check_sound only; a test that calls it again still runs the
      // next check.
      ASSERT_TRUE(qtest::close(a, b)) << label << " changed the value of " << plain_text(pool, e) << " = " << a.v
                                      << " into " << plain_text(pool, s) << " = " << b.v << " at x=" << env["x"]
                                      << " y=" << env["y"] << " q=" << env["q"];
    }
  }
  // Each case offers three points, so 3000 cases give up to 9000, of which more than 1500 must
  // have been compared.
  EXPECT_GT(compared, cases / 2) << label << ": too few defined points to mean anything";
}

TEST(SoundnessProperty, Simplify) { check_sound("simplify", simplify, 3000, 1); }
TEST(SoundnessProperty, SimplifyExpanded) { check_sound("simplify_expanded", simplify_expanded, 1500, 2); }
TEST(SoundnessProperty, SimplifyTrig) { check_sound("simplify_trig", simplify_trig, 1500, 3); }
TEST(SoundnessProperty, SimplifyTrigNormalForm) {
  check_sound("simplify_trig_normal_form", simplify_trig_normal_form, 1000, 4);
}
TEST(SoundnessProperty, SimplifyLogExp) {
  check_sound("simplify_log_exp", [](ExprId e, ExprPool& p) { return simplify_log_exp(e, p, {}); }, 1500, 5);
}
TEST(SoundnessProperty, UnderExplicitFacts) {
  check_sound(
      "simplify_log_exp under y > 0",
      [](ExprId e, ExprPool& p) {
        // Name and domain repeat those in RandomExprs so that the facts concern the y inside e.
        // The final true samples y from 0.2 up, where they hold.
        ExprId y = p.symbol("y", Domain::Real);
        return simplify_log_exp(e, p, {SideCondition::positive(y), SideCondition::non_zero(y)});
      },
      1500, 9, true);
  check_sound(
      "Assumptions::simplify under y > 0",
      [](ExprId e, ExprPool& p) {
        Assumptions ctx;
        ExprId y = p.symbol("y", Domain::Real);
        ExprId zero = p.integer_i64(0);
        (void)ctx.refine(p.gt(y, zero), p);
        return ctx.simplify(e, p);
      },
      1500, 10, true);
}

TEST(SoundnessProperty, ParallelSimplifiersAgreeWithSimplify) {
  for (int c = 0; c < scaled(600); ++c) {
    ExprPool pool;
    RandomExprs gen(pool, 1000 + c);
    ExprId e = gen.gen(4);
    ExprId want = simplify(e, pool).value;
    // Compares ids within one pool, not values: the result must be the very same node, which is
    // stricter than check_sound.
    ASSERT_EQ(simplify_par(e, pool).value, want) << plain_text(pool, e);
    ASSERT_EQ(simplify_redex(e, pool).value, want) << plain_text(pool, e);
  }
}

// Agreement with simplify would not reveal an error they share, so values are checked too;
// simplify_auto is checked only here.
TEST(SoundnessProperty, ParallelSimplifiers) {
  check_sound("simplify_par", simplify_par, 800, 6);
  check_sound("simplify_redex", simplify_redex, 800, 7);
  check_sound("simplify_auto", simplify_auto, 400, 8);
}

}  // namespace
