#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <type_traits>

#include "derivative/diff.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"
#include "numeric_check.hpp"

using namespace quorvane;
using quorvane::testing_support::eval_num;
using quorvane::testing_support::expect_derivative;

namespace {

// The calling thread's CPU time: the work done, which a loaded machine does
// not inflate as it does the wall-clock time.
std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Runs f on a new thread with the given stack size and waits for it.
template <class F>
void on_thread_with_stack(size_t stack_bytes, F&& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::remove_reference_t<F>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

class Diff : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId f(std::string_view name, ExprId a) { return p.func(name, {a}); }
  std::vector<std::string_view> rules(const DerivedExpr& d) {
    std::vector<std::string_view> out;
    for (const RewriteStep& s : d.steps) out.push_back(s.rule);
    return out;
  }
  using Rules = std::vector<std::string_view>;
  // The rule walk alone: its steps and the raw derivative, before tidying.
  std::optional<DerivedExpr> raw(ExprId e) {
    DiffMemo memo;
    auto r = diff_core(e, x, p, memo);
    if (!r) return std::nullopt;
    return DerivedExpr{std::move(r->first), r->second};
  }
};

TEST_F(Diff, StepLogsAndRawShapes) {
  struct Case { ExprId e; Rules steps; };
  ExprId xs = p.pow(x, p.rational_i32(1, 2));
  const Case cases[] = {
      {x, {"diff_identity"}},
      {y, {"diff_const"}},
      {p.symbol("x", Domain::Positive), {"diff_const"}},
      {p.rational_i32(2, 3), {"diff_const"}},
      {p.lt(x, y), {"diff_const"}},
      {p.big_o(x), {"diff_const"}},
      {p.mul({x, y}), {"diff_identity", "diff_const", "product_rule"}},
      {xs, {"diff_identity", "power_rule"}},
      {p.pow(f("sin", x), n(0)), {"power_rule_n0"}},
      {p.pow(f("sin", x), n(1)), {"diff_identity", "diff_sin", "power_rule_n1"}},
      {f("cos", x), {"diff_identity", "diff_cos"}},
      {f("exp", x), {"diff_identity", "diff_exp"}},
      {f("log", x), {"diff_identity", "diff_log"}},
      {f("sqrt", x), {"diff_identity", "diff_sqrt"}},
      {f("tan", x), {"diff_identity", "diff_primitive_registry"}},
      {p.func("atan2", {y, x}), {"diff_const", "diff_identity", "diff_primitive_registry"}},
      {p.add({f("sin", x), n(1)}), {"diff_identity", "diff_sin", "diff_const", "sum_rule"}},
  };
  for (const Case& c : cases) {
    auto d = raw(c.e);
    ASSERT_TRUE(d);
    EXPECT_EQ(rules(*d), c.steps);
    EXPECT_EQ(d->steps.back().before, c.e);
    EXPECT_EQ(d->steps.back().after, d->value);
  }
  // diff tidies the raw derivative: the simplifier's steps follow the rule steps.
  auto full = diff(p.mul({x, y}), x, p);
  ASSERT_TRUE(full);
  const Rules walk = rules(*raw(p.mul({x, y})));
  const Rules all = rules(*full);
  ASSERT_GT(all.size(), walk.size());
  EXPECT_EQ(Rules(all.begin(), all.begin() + ptrdiff_t(walk.size())), walk);
  EXPECT_EQ(full->value, y);
  EXPECT_EQ(raw(x)->value, n(1));
  EXPECT_EQ(raw(p.mul({x, y}))->value, p.add({p.mul({n(1), y}), p.mul({n(0), x})}));
  EXPECT_EQ(raw(xs)->value, p.mul({p.rational_i32(1, 2), p.pow(x, p.rational_i32(-1, 2)), n(1)}));
  // A variable that is not a symbol makes every symbol a constant.
  DiffMemo memo;
  EXPECT_EQ(diff_core(x, p.add({x, y}), p, memo)->first.size(), 1u);
}

// diff hands back a tidy derivative: the value of the raw one at every
// sample point, with no zero term, no unit factor and no two numbers left to
// fold in one sum or product, which simplifying again leaves as it is; its
// log holds the rule steps first.
TEST_F(Diff, TheDerivativeIsTidyAndHasTheValueOfTheRawOne) {
  ExprId shared = p.add({p.mul({n(2), x}), n(3), y});
  for (ExprId e : {p.mul({x, y, f("sin", shared), f("exp", p.mul({n(2), n(3), x}))}),
                   p.add({p.mul({shared, shared}), p.pow(f("cos", shared), n(3)), p.mul({y, f("log", x)})}),
                   p.mul({f("tan", p.mul({x, x})), p.pow(p.add({x, y}), p.rational_i32(1, 2))})}) {
    const std::optional<DerivedExpr> walk = raw(e);
    ASSERT_TRUE(walk);
    const auto d = diff(e, x, p);
    ASSERT_TRUE(d);
    for (double at : {0.3, 0.7, 1.1}) {
      const std::map<ExprId, double> env{{x, at}, {y, 0.4}};
      const double want = eval_num(p, walk->value, env);
      EXPECT_NEAR(eval_num(p, d->value, env), want, 1e-9 * (1 + std::fabs(want))) << plain_text(p, e);
    }
    std::vector<ExprId> stack{d->value};
    while (!stack.empty()) {
      const ExprData& node = p.node(stack.back());
      stack.pop_back();
      const bool sum = std::holds_alternative<node::Add>(node), product = std::holds_alternative<node::Mul>(node);
      if (sum || product) {
        const auto& kids = sum ? std::get<node::Add>(node).children : std::get<node::Mul>(node).children;
        int numbers = 0;
        for (ExprId c : kids) {
          numbers += p.kind(c) == NodeKind::Integer || p.kind(c) == NodeKind::Rational;
          EXPECT_NE(c, n(sum ? 0 : 1)) << plain_text(p, d->value);
        }
        EXPECT_LE(numbers, 1) << plain_text(p, d->value);
      }
      for (ExprId c : children(node, Children::Operands)) stack.push_back(c);
    }
    EXPECT_EQ(simplify(d->value, p).value, d->value) << plain_text(p, d->value);
    ASSERT_GE(d->steps.size(), walk->steps.size());
    for (size_t i = 0; i < walk->steps.size(); ++i) EXPECT_EQ(d->steps[i].rule, walk->steps[i].rule);
  }
}

TEST_F(Diff, TheProductRuleKeepsTheOtherFactorsInOrder) {
  // Each term is a factor's derivative times the other factors as they
  // stand: non-commuting ones keep their order on either side of the factor.
  const ExprId A = p.intern(node::Symbol{"A", Domain::Real, false});
  const ExprId B = p.intern(node::Symbol{"B", Domain::Real, false});
  const ExprId z = p.symbol("z", Domain::Real);
  struct Case { ExprId e; ExprId raw; };
  const Case cases[] = {
      {p.mul({A, x, B}),
       p.add({p.mul({n(0), p.mul({x, B})}), p.mul({n(1), p.mul({A, B})}), p.mul({n(0), p.mul({A, x})})})},
      {p.mul({x, y, z}),
       p.add({p.mul({n(1), p.mul({y, z})}), p.mul({n(0), p.mul({x, z})}), p.mul({n(0), p.mul({x, y})})})},
      {p.mul({A, x, x, B}),
       p.add({p.mul({n(0), p.mul({x, x, B})}), p.mul({n(1), p.mul({A, x, B})}), p.mul({n(1), p.mul({A, x, B})}),
              p.mul({n(0), p.mul({A, x, x})})})},
  };
  for (const Case& c : cases) {
    auto d = raw(c.e);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value, c.raw) << plain_text(p, d->value) << " against " << plain_text(p, c.raw);
  }
}

TEST_F(Diff, IntegerPolynomialsAreDifferentiatedAsCoefficientLists) {
  struct Case { ExprId e; std::vector<int64_t> derivative; };
  const Case cases[] = {
      {p.pow(p.add({x, n(1)}), n(3)), {3, 6, 3}},
      {p.add({n(2), n(3)}), {}},
      {p.mul({n(4), x, p.add({x, n(-1)})}), {-4, 8}},
      {p.pow(x, n(1000)), [] { std::vector<int64_t> c(1000, 0); c[999] = 1000; return c; }()},
  };
  for (const Case& c : cases) {
    auto d = raw(c.e);
    ASSERT_TRUE(d);
    EXPECT_EQ(rules(*d), Rules{"diff_univariate_poly"});
    EXPECT_EQ(d->value, UniPoly::from_coefficients(c.derivative, x).to_expr(p));
  }
  // Not integer polynomials in x: the rules apply.
  for (ExprId e : {p.mul({x, y}), p.mul({p.rational_i32(1, 2), x}), p.mul({p.float_(53, 2.0), x})})
    EXPECT_EQ(rules(*raw(e)).back(), "product_rule");
  // A polynomial argument of a function is expanded inside the chain rule.
  EXPECT_EQ(rules(*raw(f("sin", p.pow(x, n(2))))), (Rules{"diff_univariate_poly", "diff_sin"}));
}

TEST_F(Diff, PolynomialShortcutDeclinesWhatWouldExpandBeyondReason) {
  // Sixty shared nodes standing for a polynomial of degree 2^30: the rules
  // differentiate the DAG instead of expanding it.
  ExprId e = x;
  for (int i = 0; i < 30; ++i) {
    ExprId shifted = p.add({e, n(1)});
    e = p.mul({e, shifted});
  }
  auto start = thread_cpu_time();
  auto d = raw(e);
  ASSERT_TRUE(d);
  EXPECT_EQ(rules(*d).back(), "product_rule");
  EXPECT_LT(thread_cpu_time() - start, std::chrono::seconds(5));
  // Three hundred factors with coefficients of 66000 bits would expand to
  // coefficients of 20 million bits each.
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 20000);
  std::vector<ExprId> factors;
  for (int i = 0; i < 300; ++i) factors.push_back(p.add({x, p.integer(BigInt(mpz_class(big + i)))}));
  start = thread_cpu_time();
  auto wide = raw(p.mul(std::move(factors)));
  ASSERT_TRUE(wide);
  EXPECT_EQ(rules(*wide).back(), "product_rule");
  EXPECT_LT(thread_cpu_time() - start, std::chrono::seconds(5));
  // A high power alone is cheap to convert and still takes the shortcut.
  EXPECT_EQ(rules(*raw(p.pow(p.add({x, n(1)}), n(1000)))), Rules{"diff_univariate_poly"});
}

TEST_F(Diff, Errors) {
  auto pw = diff(p.pow(x, y), x, p);
  ASSERT_FALSE(pw);
  EXPECT_EQ(pw.error().code(), "E-DIFF-002");
  EXPECT_EQ(pw.error().message(), "cannot differentiate power with non-integer exponent");
  auto ab = diff(f("abs", x), x, p);
  ASSERT_FALSE(ab);
  EXPECT_EQ(ab.error().code(), "E-DIFF-001");
  EXPECT_EQ(ab.error().message(), "cannot differentiate unknown function 'abs'");
  EXPECT_EQ(diff(f("f", x), x, p).error().message(), "cannot differentiate unknown function 'f'");
  EXPECT_EQ(diff(f("re", x), x, p).error().message(), "cannot differentiate unknown function 're'");
  EXPECT_EQ(diff(f("trigamma", x), x, p).error().message(), "cannot differentiate unknown function 'trigamma'");
  // The argument is differentiated before the name is looked at.
  EXPECT_EQ(diff(f("f", p.pow(x, y)), x, p).error().code(), "E-DIFF-002");
  // Free of x, so 0 without asking for a derivative: a call without
  // arguments, an unknown function or a power of other symbols.
  for (ExprId c : {p.func("g", {}), f("f", y), f("abs", y), p.pow(y, z)}) EXPECT_EQ(diff(c, x, p)->value, n(0));
}

TEST_F(Diff, SharedNodesAreDifferentiatedOnce) {
  ExprId xx = p.mul({x, x});
  auto d = raw(p.add({xx, f("sin", xx)}));
  ASSERT_TRUE(d);
  EXPECT_EQ(std::count_if(d->steps.begin(), d->steps.end(), [&](auto& s) { return s.before == xx; }), 1);

  // A DAG of 200 levels that each use the level below twice stands for a
  // tree of 2^200 leaves.
  ExprId e = x;
  for (int i = 0; i < 200; ++i) e = p.mul({f("sin", e), f("cos", e)});
  EXPECT_TRUE(diff(e, x, p));
  // Nested registry functions: each level tidies its argument's derivative
  // before the chain rule, which must not walk the levels below again.
  ExprId t = x;
  for (int i = 0; i < 400; ++i) t = f(i % 2 ? "tan" : "asinh", t);
  auto start = thread_cpu_time();
  EXPECT_TRUE(diff(t, x, p));
  EXPECT_LT(thread_cpu_time() - start, std::chrono::seconds(5));
}

TEST_F(Diff, PiecewiseKeepsItsConditionsAndRootSumRootsMoveWithTheVariable) {
  ExprId cond = p.gt(x, n(0));
  ExprId pw = p.piecewise({{cond, p.pow(x, n(2))}}, x);
  auto d = raw(pw);
  ASSERT_TRUE(d);
  const auto& out = std::get<node::Piecewise>(p.node(d->value));
  EXPECT_EQ(out.branches[0].first, cond);
  EXPECT_EQ(out.default_value, n(1));
  EXPECT_EQ(rules(*d).back(), "diff_piecewise");

  ExprId t = p.symbol("t", Domain::Real);
  ExprId poly = p.add({p.pow(t, n(2)), x});
  ExprId rs = p.intern(node::RootSum{poly, t, p.mul({t, x})});
  auto dr = raw(rs);
  ASSERT_TRUE(dr);
  const auto& r = std::get<node::RootSum>(p.node(dr->value));
  EXPECT_EQ(r.poly, poly);
  EXPECT_EQ(r.var, t);
  EXPECT_EQ(rules(*dr).back(), "diff_root_sum");

  // Σ t² over the roots of t² − x·t − 1 is x² + 2: the roots move with x, and
  // d/dx is 2x, not the 0 of differentiating the body t² alone.
  ExprId moving = p.add({p.pow(t, n(2)), p.mul({n(-1), x, t}), n(-1)});
  ExprId sum = p.intern(node::RootSum{moving, t, p.pow(t, n(2))});
  for (auto engine : {diff, diff_forward}) {
    auto ds = engine(sum, x, p);
    ASSERT_TRUE(ds);
    const auto* out_sum = std::get_if<node::RootSum>(&p.node(ds->value));
    ASSERT_TRUE(out_sum && out_sum->poly == moving) << plain_text(p, ds->value);
    // The summand at the two real roots (x ± √(x² + 4))/2.
    for (double x0 : {-0.7, 1.5}) {
      double total = 0;
      for (double sign : {-1.0, 1.0})
        total += eval_num(p, out_sum->body, {{x, x0}, {t, (x0 + sign * std::sqrt(x0 * x0 + 4)) / 2}});
      EXPECT_NEAR(total, 2 * x0, 1e-9);
    }
  }
  // Every x inside a sum over x itself is bound: the sum does not vary with x.
  EXPECT_EQ(diff(p.intern(node::RootSum{p.add({p.pow(x, n(2)), y}), x, x}), x, p)->value, n(0));
}

TEST_F(Diff, DerivativesAgreeWithFiniteDifferences) {
  ExprId x2 = p.pow(x, n(2));
  ExprId inv = [&](ExprId a) { return p.pow(a, n(-1)); }(x);
  const ExprId cases[] = {
      p.mul({f("sin", x2), f("exp", x)}),
      p.mul({f("log", x), inv}),
      f("sqrt", p.add({n(1), x2})),
      p.mul({f("tan", x), f("atan", x)}),
      f("asinh", p.mul({n(3), x})),
      f("acosh", p.add({x, n(2)})),
      f("atanh", p.mul({p.rational_i32(1, 3), x})),
      f("acos", p.mul({p.rational_i32(1, 2), x})),
      p.pow(f("cosh", x), n(3)),
      p.mul({f("tanh", x), f("sinh", x), f("cos", x)}),
      p.func("atan2", {x, p.add({n(1), x2})}),
      p.pow(x, p.rational_i32(3, 2)),
      p.pow(p.add({x, n(1)}), n(-2)),
  };
  for (ExprId e : cases) {
    auto d = diff(e, x, p);
    ASSERT_TRUE(d) << plain_text(p, e);
    for (double x0 : {0.35, 0.9, 1.6}) expect_derivative(p, e, d->value, x, x0, plain_text(p, e).c_str());
  }
}

TEST_F(Diff, DeepExpressionsAreRefusedNotOverflowed) {
  ExprId e = x;
  for (int i = 0; i < 3000; ++i) e = f("sin", e);
  auto d = diff(e, x, p);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code(), "E-DEPTH-001");
  EXPECT_EQ(d.error().coded().cls, errors::ExceptionClass::DepthLimitError);
  EXPECT_EQ(diff_forward(e, x, p).error().code(), "E-DEPTH-001");
  EXPECT_EQ(diff_forward(e, x, p).error().coded().cls, errors::ExceptionClass::DepthLimitError);
  EXPECT_EQ(grad(e, std::vector{x}, p)->size(), 1u);  // explicit stacks: no depth limit
  // At the limit the walk recurses once per level and tidies an argument's
  // derivative every other level; it must fit the stack of a small thread with room to
  // spare (sanitizer builds grow every frame many times over).
  ExprId ok = x;
  for (int i = 0; i < 2000; ++i) ok = f(i % 2 ? "sin" : "tan", ok);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr size_t kStack = size_t(256) << 20;
#else
  constexpr size_t kStack = size_t(2) << 20;
#endif
  bool differentiated = false;
  on_thread_with_stack(kStack, [&] { differentiated = diff(ok, x, p).has_value(); });
  EXPECT_TRUE(differentiated);
}

TEST_F(Diff, TimeDerivativeNames) {
  EXPECT_EQ(time_derivative_name(p, x), "dx/dt");
  EXPECT_EQ(time_derivative_name(p, p.add({x, y})), "d?/dt");
}

TEST_F(Diff, ForwardMode) {
  auto dx = diff_forward(x, x, p);
  ASSERT_TRUE(dx);
  EXPECT_EQ(dx->value, n(1));
  ASSERT_EQ(dx->steps.size(), 1u);
  EXPECT_EQ(dx->steps[0].rule, "diff_forward");
  EXPECT_EQ(dx->steps[0].before, x);
  EXPECT_EQ(dx->steps[0].after, n(1));

  EXPECT_TRUE(diff_forward(p.pow(x, p.rational_i32(1, 2)), x, p));
  struct Err { ExprId e; const char* code; const char* message; };
  const Err errs[] = {
      {p.pow(x, y), "E-DIFF-004", "diff_forward: non-integer exponent"},
      {p.pow(x, p.float_(53, 1.5)), "E-DIFF-004", "diff_forward: non-integer exponent"},
      {f("abs", x), "E-DIFF-003", "diff_forward: unknown function 'abs'"},
      {p.func("atan2", {f("floor", x), y}), "E-DIFF-003", "diff_forward: unknown function 'floor'"},
      {f("log", p.pow(z, x)), "E-DIFF-004", "diff_forward: non-integer exponent"},
  };
  for (const Err& c : errs) {
    auto r = diff_forward(c.e, x, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Free of x: 0 whatever the construct, with no rule consulted.
  for (ExprId c : {p.pow(z, y), f("abs", y), f("f", y)}) EXPECT_EQ(diff_forward(c, x, p)->value, n(0));
  ExprId gt = p.gt(x, n(0));
  EXPECT_EQ(diff_forward(p.piecewise({{gt, p.pow(x, n(2))}}, y), x, p)->value,
            p.piecewise({{gt, p.mul({n(2), x})}}, n(0)));
  ExprId t = p.symbol("t", Domain::Real);
  ExprId poly = p.add({p.pow(t, n(2)), x});
  auto rs = diff_forward(p.intern(node::RootSum{poly, t, p.mul({t, x})}), x, p);
  ASSERT_TRUE(rs);
  EXPECT_EQ(std::get<node::RootSum>(p.node(rs->value)).poly, poly);

  ExprId x2 = p.pow(x, n(2));
  const ExprId cases[] = {
      p.mul({f("sin", x2), f("exp", x), f("atan", x)}),
      p.add({f("log", x), f("sqrt", x), f("cos", p.mul({n(3), x}))}),
      p.pow(p.add({x, n(1)}), p.rational_i32(-3, 2)),
      p.mul({x, x, x}),
      p.pow(x, n(0)),
      f("tan", x2),
      p.func("atan2", {x2, p.add({x, n(3)})}),
      p.func("EllipticF", {x, p.mul({p.rational_i32(1, 5), x})}),
  };
  for (ExprId e : cases) {
    auto d = diff_forward(e, x, p);
    ASSERT_TRUE(d);
    for (double x0 : {0.35, 1.6}) expect_derivative(p, e, d->value, x, x0, plain_text(p, e).c_str());
  }
}

TEST_F(Diff, Gradient) {
  ExprId xy0 = p.mul({x, y});
  size_t before = p.len();
  EXPECT_TRUE(grad(xy0, std::vector<ExprId>{}, p)->empty());
  EXPECT_EQ(p.len(), before);

  auto g = *grad(p.mul({x, y}), std::vector{x, y, z, x}, p);
  ASSERT_EQ(g.size(), 4u);
  // Partials come back tidied, as diff's do.
  auto tidy = [&](ExprId raw_partial) { return simplify(raw_partial, p).value; };
  EXPECT_EQ(g[0], y);
  EXPECT_EQ(g[1], x);
  EXPECT_EQ(g[2], n(0));
  EXPECT_EQ(g[3], g[0]);
  EXPECT_EQ((*grad(p.mul({x, x}), std::vector{x}, p))[0], tidy(p.add({p.mul({n(1), x}), p.mul({n(1), x})})));
  // What has no derivative is refused, never taken as 0; what is free of the variables is 0.
  EXPECT_EQ(grad(p.pow(x, y), std::vector{x, y}, p).error().code(), "E-DIFF-002");
  EXPECT_EQ(grad(f("f", x), std::vector{x}, p).error().code(), "E-DIFF-001");
  EXPECT_EQ((*grad(p.add({x, p.pow(y, z), f("f", y)}), std::vector{x}, p))[0], n(1));
  ExprId gt = p.gt(x, n(0));
  EXPECT_EQ((*grad(p.piecewise({{gt, p.pow(x, n(2))}}, y), std::vector{x, y}, p)),
            (std::vector{p.piecewise({{gt, p.mul({n(2), x})}}, n(0)), p.piecewise({{gt, n(0)}}, n(1))}));

  ExprId shared = f("sin", p.mul({x, y}));
  ExprId e = p.add({p.mul({shared, shared}), f("tan", x), p.pow(x, n(3)), f("sqrt", p.mul({x, y})),
                    f("atan", y), f("log", p.add({x, y})), f("exp", p.pow(x, p.rational_i32(1, 2))),
                    f("sinh", p.mul({x, y})), p.func("atan2", {y, x}), f("erf", x)});
  auto parts = *grad(e, std::vector{x, y}, p);
  for (double x0 : {0.4, 1.3}) {
    for (int k = 0; k < 2; ++k) {
      ExprId v = k == 0 ? x : y;
      ExprId other = k == 0 ? y : x;
      double h = 1e-6, o = 0.7;
      double fd = (eval_num(p, e, {{v, x0 + h}, {other, o}}) - eval_num(p, e, {{v, x0 - h}, {other, o}})) / (2 * h);
      double got = eval_num(p, parts[k], {{v, x0}, {other, o}});
      EXPECT_NEAR(got, fd, 1e-5 * (1 + std::fabs(fd)));
    }
  }
}

}  // namespace
