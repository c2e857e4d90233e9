/*
 * Evaluates expressions from one ExprPool as doubles, exact rationals, complex doubles and
 * intervals, and pins both the values and the error codes. A test builds an expression with the
 * fixture's helpers, binds symbols by their ExprId, and then either dereferences the result or
 * reads the code of its error. The same kind of input often goes to more than one evaluator,
 * because they do not accept the same nodes or report the same code.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "eval/evaluate.hpp"

using namespace quorvane;

namespace {

class Evaluate : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId I = p.imaginary_unit();
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId f(std::string_view name, ExprId a) { return p.func(name, {a}); }
  ExprId inv(ExprId a) { return p.pow(a, n(-1)); }
  // The three code helpers read error() without looking for a value first, so they are only for
  // expressions whose evaluation must fail.
  std::string code_f64(ExprId e, F64Bindings b = {}) { return evaluate_f64(e, p, b).error().code(); }
  std::string code_exact(ExprId e, ExactBindings b = {}) { return evaluate_exact(e, p, b).error().code(); }
  std::string code_complex(ExprId e, ComplexBindings b = {}) { return evaluate_complex(e, p, b).error().code(); }
};

TEST_F(Evaluate, Doubles) {
  EXPECT_EQ(eval_f64(inv(x), p, {{x, 0.0}}).error().code(), "E-EVAL-009");
  // An infinity inside is reported, not divided away.
  EXPECT_EQ(code_f64(inv(inv(n(0)))), "E-EVAL-009");
  EXPECT_EQ(code_f64(inv(x), {{x, 0.0}}), "E-EVAL-009");
  EXPECT_DOUBLE_EQ(*evaluate_f64(p.add({f("sin", x), p.mul({n(2), f("exp", y)})}), p, {{x, 0.5}, {y, 1.0}}),
                   std::sin(0.5) + 2 * std::exp(1.0));
  auto unbound = evaluate_f64(p.add({f("sin", x), y}), p, {{x, 1.0}});
  EXPECT_EQ(unbound.error().code(), "E-EVAL-001");
  // The error names the symbol that had no binding, here y, although x was bound.
  EXPECT_EQ(std::get<EvalError::UnboundVariable>(unbound.error().kind).symbol, y);
  // Every function with a double kernel in the registry; a function without one is refused.
  EXPECT_EQ(*evaluate_f64(f("atan", x), p, {{x, 1.0}}), std::atan(1.0));
  // The arguments are in atan2 order, y first. At y = 2, x = -1 the angle is about 2.03, and
  // swapping them would give about -0.46.
  EXPECT_EQ(*evaluate_f64(p.func("atan2", {y, x}), p, {{x, -1.0}, {y, 2.0}}), std::atan2(2.0, -1.0));
  auto unknown = evaluate_f64(f("f", x), p, {{x, 1.0}});
  EXPECT_EQ(unknown.error().code(), "E-EVAL-005");
  EXPECT_EQ(std::get<EvalError::UnsupportedFunction>(unknown.error().kind).name, "f");
  // atan itself is supported, so the failure reported is the unbound x.
  EXPECT_EQ(code_f64(f("atan", x)), "E-EVAL-001");
  ExprId pw = p.piecewise({{p.gt(x, n(0)), n(1)}}, n(2));
  EXPECT_EQ(*evaluate_f64(pw, p, {{x, -1.0}}), 2.0);
  EXPECT_EQ(*evaluate_f64(pw, p, {{x, 3.0}}), 1.0);
  // x + 1 is a value and not a condition, so it is refused although it would evaluate to 2.
  EXPECT_EQ(code_f64(p.piecewise({{p.add({x, n(1)}), n(1)}}, n(2)), {{x, 1.0}}), "E-EVAL-008");
  EXPECT_EQ(*evaluate_f64(p.pred_and({p.lt(x, n(2)), p.pred_not(p.pred_eq(x, n(0)))}), p, {{x, 1.0}}), 1.0);
  // NaN differs from itself, so the answer must not be derived from both sides being the same id.
  EXPECT_EQ(*evaluate_f64(p.pred_ne(x, x), p, {{x, NAN}}), 1.0);
  EXPECT_EQ(code_f64(p.forall(x, p.gt(x, n(0)))), "E-EVAL-006");
  EXPECT_EQ(code_f64(p.big_o(x)), "E-EVAL-006");
  // A relation built with one argument.
  ExprId bad = p.intern(node::Predicate{PredicateKind::Lt, {x}});
  auto arity = evaluate_f64(bad, p, {{x, 1.0}});
  EXPECT_EQ(arity.error().code(), "E-EVAL-007");
  auto pa = std::get<EvalError::PredicateArity>(arity.error().kind);
  EXPECT_EQ(pa.kind, PredicateKind::Lt);
  EXPECT_EQ(pa.expected, 2u);
  EXPECT_EQ(pa.found, 1u);
  EXPECT_EQ(code_exact(bad, {{x, 1}}), "E-EVAL-007");
  // Complex evaluation refuses this predicate as a node kind, so the wrong number of arguments
  // never gets reported.
  EXPECT_EQ(code_complex(bad, {{x, {1, 0}}}), "E-EVAL-006");
  // Rationals and integers convert by truncation toward zero.
  EXPECT_EQ(*evaluate_f64(p.rational_i32(1, 3), p, {}), mpq_class(1, 3).get_d());
}

TEST_F(Evaluate, ExactRationals) {
  EXPECT_EQ(*evaluate_exact(p.pow(x, n(-2)), p, {{x, mpq_class(1, 2)}}), 4);
  EXPECT_EQ(code_exact(p.pow(x, n(-2)), {{x, 0}}), "E-EVAL-004");
  // The exact root would be 2, but the exponent is not an integer, so it is refused whatever the
  // base.
  EXPECT_EQ(code_exact(p.pow(x, p.rational_i32(1, 2)), {{x, 4}}), "E-EVAL-003");
  EXPECT_EQ(code_exact(p.mul({p.float_(53, 0.5), x}), {{x, 1}}), "E-EVAL-002");
  EXPECT_EQ(*evaluate_exact(p.pow(n(0), n(0)), p, {}), 1);
  // An exponent that is a symbol is refused even when it is bound to the integer 2.
  EXPECT_EQ(code_exact(p.pow(x, y), {{x, 2}, {y, 2}}), "E-EVAL-003");
  // sin(0) would be rational, yet the function is refused without regard to its argument.
  EXPECT_EQ(code_exact(f("sin", x), {{x, 0}}), "E-EVAL-005");
  ExprId sum = p.add({p.mul({p.rational_i32(1, 3), x}), p.pow(y, n(3)), p.piecewise({{p.le(x, y), n(1)}}, n(0))});
  // At x = 3, y = -1/2 the terms are 1, -1/8 and 0, since 3 <= -1/2 is false, which adds up to
  // 7/8.
  EXPECT_EQ(*evaluate_exact(sum, p, {{x, 3}, {y, mpq_class(-1, 2)}}), mpq_class(7, 8));
  EXPECT_EQ(*eval_exact_predicate(p.pred_eq(p.rational_i32(1, 3), p.mul({x, p.rational_i32(1, 6)})), p, {{x, 2}}),
            true);
  EXPECT_EQ(*exact_pow(mpq_class(-2, 3), 3), mpq_class(-8, 27));
  // INT64_MIN has no positive counterpart in int64_t, so the exponent cannot simply be negated.
  // Powers of -1 and 0 do not grow, so extreme exponents still get an answer.
  EXPECT_EQ(*exact_pow(mpq_class(-1), INT64_MIN), 1);
  EXPECT_EQ(*exact_pow(mpq_class(0), INT64_MAX), 0);
  // A power too large to hold is refused instead of exhausting memory.
  EXPECT_EQ(exact_pow(mpq_class(3), INT64_MAX).error().code(), "E-EVAL-009");
}

TEST_F(Evaluate, ComplexDoubles) {
  auto ii = evaluate_complex(p.mul({I, I}), p, {});
  EXPECT_EQ(*ii, (ComplexF64{-1, 0}));
  // A binding under the id of the imaginary unit takes precedence over its built-in value, giving
  // 2 * 2 = 4.
  EXPECT_EQ(*evaluate_complex(p.mul({I, I}), p, {{I, {2, 0}}}), (ComplexF64{4, 0}));
  auto lg0 = evaluate_complex(f("log", n(0)), p, {});
  EXPECT_EQ(lg0.error().code(), "E-EVAL-011");
  // arg is refused at -1, while log accepts the same point below and returns the principal value
  // iπ.
  EXPECT_EQ(code_complex(f("arg", n(-1))), "E-EVAL-011");
  auto lgm1 = evaluate_complex(f("log", n(-1)), p, {});
  EXPECT_EQ(lgm1->re, 0.0);
  EXPECT_DOUBLE_EQ(lgm1->im, M_PI);
  // The small real part is what 2·cos(π/2) gives in doubles. It is compared exactly, and the power
  // 0.5 in the next check has to produce the same result.
  EXPECT_EQ(*evaluate_complex(f("sqrt", n(-4)), p, {}), (ComplexF64{1.2246467991473532e-16, 2}));
  EXPECT_EQ(*evaluate_complex(p.pow(x, p.float_(53, 0.5)), p, {{x, {-4, 0}}}), (ComplexF64{1.2246467991473532e-16, 2}));
  EXPECT_EQ(code_complex(p.pow(n(0), n(-1))), "E-EVAL-004");
  EXPECT_EQ(code_complex(p.pow(n(0), p.rational_i32(-1, 2))), "E-EVAL-004");
  // Zero to a negative power fails, as an integer or as a fraction, but a positive fraction gives
  // zero.
  EXPECT_EQ(*evaluate_complex(p.pow(n(0), p.rational_i32(1, 2)), p, {}), (ComplexF64{0, 0}));
  EXPECT_EQ(code_complex(p.piecewise({{p.gt(x, n(0)), n(1)}}, n(2)), {{x, {1, 0}}}), "E-EVAL-006");
  // An exponent of 2^70 does not fit in int64_t.
  ExprId huge = p.integer(BigInt(mpz_class(1) << 70));
  EXPECT_EQ(code_complex(p.pow(n(2), huge)), "E-EVAL-009");
  EXPECT_EQ(code_complex(f("atan", x), {{x, {1, 0}}}), "E-EVAL-005");
  // exp(iπ) + conjugate(x) + re(x)·im(x) at x = 1 + 2i.
  ExprId e = p.add({f("exp", p.mul({I, p.float_(53, M_PI)})), f("conjugate", x), p.mul({f("re", x), f("im", x)})});
  // The three terms are -1, 1 - 2i and 1 * 2, so the sum is 2 - 2i.
  auto v = evaluate_complex(e, p, {{x, {1, 2}}});
  EXPECT_NEAR(v->re, 2.0, 1e-15);
  EXPECT_NEAR(v->im, -2.0, 1e-15);
  auto s = evaluate_complex(p.add({f("sin", x), f("cos", x)}), p, {{x, {0.5, -0.25}}});
  EXPECT_NEAR(s->re, std::sin(0.5) * std::cosh(-0.25) + std::cos(0.5) * std::cosh(-0.25), 1e-15);
  EXPECT_EQ(*complex_powi({0, 0}, 0), (ComplexF64{1, 0}));
  auto m = complex_powi({1, 1}, INT64_MIN);
  EXPECT_EQ(m.error().code(), "E-EVAL-009");
  auto r = complex_powi({1, 1}, -2);  // 1/(2i) = -i/2
  EXPECT_NEAR(r->re, 0.0, 1e-16);
  EXPECT_NEAR(r->im, -0.5, 1e-16);
}

TEST_F(Evaluate, BallsAndDepth) {
  IntervalEnv env(128);
  env.bind(x, ArbBall::make(128, 2, 0.5));
  auto b = evaluate_interval(p.add({x, n(1)}), p, env);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mid_f64(), 3.0);
  // An unbound symbol has its own code here, not the E-EVAL-001 of the double evaluator.
  EXPECT_EQ(evaluate_interval(p.add({y, n(1)}), p, env).error().code(), "E-EVAL-010");

  ExprId deep = x;
  // The nesting goes past the depth limit, which must come back as an error from all three
  // evaluators.
  for (int i = 0; i < 3000; ++i) deep = f("sin", deep);
  EXPECT_EQ(code_f64(deep, {{x, 1.0}}), "E-DEPTH-001");
  EXPECT_EQ(code_exact(deep, {{x, 1}}), "E-DEPTH-001");
  EXPECT_EQ(code_complex(deep, {{x, {1, 0}}}), "E-DEPTH-001");
  // Shared nodes are evaluated once: a DAG of 2^200 paths.
  ExprId dag = x;
  for (int i = 0; i < 200; ++i) dag = p.mul({f("sin", dag), f("cos", dag)});
  EXPECT_TRUE(eval_f64(dag, p, {{x, 0.5}}));
  EXPECT_TRUE(eval_complex(dag, p, {{x, {0.5, 0.1}}}));
  ExprId qdag = x;
  // The power with exponent 0 contributes a factor of 1, so the value grows by 1 per step and ends
  // at 200.5. The rationals stay small while each step still uses the previous node twice.
  for (int i = 0; i < 200; ++i) qdag = p.mul({p.add({qdag, n(1)}), p.pow(qdag, n(0))});
  EXPECT_TRUE(eval_exact(qdag, p, {{x, mpq_class(1, 2)}}));
  EXPECT_TRUE(interval_eval(env, dag, p));
}

}  // namespace
