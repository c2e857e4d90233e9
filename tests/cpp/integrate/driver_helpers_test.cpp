// The structural helpers of the integration driver: predicates, inspection
// of integrands, recognisers, tower generators and routing.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "integrate/expr/constant_zero.hpp"
#include "integrate/expr/inspection.hpp"
#include "integrate/expr/power_forms.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/driver/recognisers.hpp"
#include "integrate/driver/routing.hpp"
#include "integrate/base/tower_generators.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

// Tests the structural questions asked about an integrand before and while a method is chosen: is
// a constant zero, where does the variable occur, how does a product or power split, which
// generators and which route apply. Expressions are built in the fixture's pool and mostly
// compared by ExprId, so an expected value must be built to the same node as the result, not just
// to an equal one. Empty optionals mean undecided or not of this form, and are kept apart from
// false and zero.
class Helpers : public qtest::PoolFixture {
 protected:
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId call(std::string_view name, ExprId a) { return f(name, a); }
  // The slope comes first: lin(2, 1) is 2x + 1.
  ExprId lin(int64_t a, int64_t b) { return p.add({p.mul({n(a), x}), n(b)}); }
};

// Constants free of x: algebraic ones decided both ways; with parameters
// proved zero through (√u)^m = u^(m/2)·√u^(m mod 2), never proved non-zero.
TEST_F(Helpers, ConstantZeroTestIsThreeValued) {
  // Real parameters may be negative, so the provable rows rest on (√u)² = u, which holds for
  // complex roots too, and not on √(u²) = u, which fails for u < 0.
  const ExprId b = p.symbol("b", Domain::Real), c = p.symbol("c", Domain::Real);
  auto sq = [&](ExprId e) { return f("sqrt", e); };
  auto neg = [&](ExprId e) { return p.mul({n(-1), e}); };
  const ExprId b2 = pw(b, 2);
  struct Row {
    const char* what;
    ExprId e;
    std::optional<bool> want;
  };
  // The nested root vanishes because (√2 + √3)² = 5 + 2√6. In contrast √2 + √3 − √5 is about 0.91,
  // and being algebraic without parameters it can be decided as non-zero.
  const Row rows[] = {
      {"sqrt(-3) sqrt(-3) + 3", p.add({p.mul({sq(n(-3)), sq(n(-3))}), n(3)}), true},
      {"sqrt(5 + 2 sqrt6) - sqrt2 - sqrt3", p.add({sq(p.add({n(5), p.mul({n(2), sq(n(6))})})), neg(sq(n(2))), neg(sq(n(3)))}), true},
      {"sqrt2 + sqrt3 - sqrt5", p.add({sq(n(2)), sq(n(3)), neg(sq(n(5)))}), false},
      {"sqrt(b^2 + c^2)^2 - b^2 - c^2", p.add({pw(sq(p.add({b2, pw(c, 2)})), 2), neg(b2), neg(pw(c, 2))}), true},
      {"sqrt(b)^3 - b sqrt(b)", p.add({pw(sq(b), 3), neg(p.mul({b, sq(b)}))}), true},
      {"(sqrt(b) sqrt(c))^2 - b c", p.add({pw(p.mul({sq(b), sq(c)}), 2), neg(p.mul({b, c}))}), true},
      {"(sqrt(b) + 1)^3 - b sqrt(b) - 3b - 3 sqrt(b) - 1",
       p.add({pw(p.add({sq(b), n(1)}), 3), neg(p.mul({b, sq(b)})), p.mul({n(-3), b}), p.mul({n(-3), sq(b)}), n(-1)}), true},
      // non-zero for most b, zero nowhere proved: undecided, not "non-zero"
      {"sqrt(b^2 + 1) - b", p.add({sq(p.add({b2, n(1)})), neg(b)}), std::nullopt},
      {"(sqrt(b) + 1)^3 - b", p.add({pw(p.add({sq(b), n(1)}), 3), neg(b)}), std::nullopt},
  };
  // Comparing whole optionals keeps undecided apart from a proved false.
  for (const Row& r : rows) EXPECT_EQ(constant_is_zero(r.e, p), r.want) << r.what;
}

TEST_F(Helpers, PolynomialTestAndPowerSplit) {
  EXPECT_TRUE(is_polynomial_in(p.add({pw(x, 3), p.mul({n(2), x})}), x, p));
  // An expression free of x is a polynomial of degree 0.
  EXPECT_TRUE(is_polynomial_in(y, x, p));
  // The refused forms are a negative, a fractional and an oversized exponent, a call, and x in the
  // exponent. The last exponent is 2^63, one more than int64_t can hold.
  for (ExprId e : {pw(x, -1), p.pow(x, p.rational_i32(1, 2)), call("sin", x), p.pow(n(2), x),
                   p.pow(x, p.integer(BigInt(mpz_class("9223372036854775808"))))})
    EXPECT_FALSE(is_polynomial_in(e, x, p)) << diagnostic_text(p.node(e));

  const ExprId g = call("log", x), h = call("sin", x);
  // 3·g²·h splits into the cofactor 3·h and the exponent 2.
  auto s = split_power_of(p.mul({n(3), pw(g, 2), h}), g, p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, p.mul({n(3), h}));
  EXPECT_EQ(s->second, 2);
  // Powers of products carry the exponent to the cofactor: (g·h)^−3 = h^−3 · g^−3.
  s = split_power_of(pw(p.mul({g, h}), -3), g, p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, pw(h, -3));
  EXPECT_EQ(s->second, -3);
  // A missing base gives no result, not an exponent of 0.
  EXPECT_FALSE(split_power_of(h, g, p));
  EXPECT_FALSE(split_power_of(p.mul({pw(g, INT64_MAX), g}), g, p));  // p would overflow
  // Nested integer powers multiply their exponents: (x³)^−2 is x^−6.
  EXPECT_EQ(expr_pow_i64(pw(x, 3), -2, p), pw(x, -6));
  EXPECT_EQ(expr_pow_i64(x, 0, p), n(1));
}

TEST_F(Helpers, DependenceWalks) {
  const ExprId two_x = p.mul({n(2), x});
  std::vector<ExprId> out;
  absl::flat_hash_set<ExprId> seen;
  // What is collected are call arguments that depend on x, not the calls or x itself. Both calls
  // share 2x, and the seen set makes it appear once.
  collect_dependent_subterms(p.mul({call("sin", two_x), call("exp", two_x)}), x, p, out, seen);
  EXPECT_EQ(out, std::vector<ExprId>{two_x});
  out.clear();
  collect_dependent_subterms(pw(x, 2), x, p, out, seen);
  EXPECT_TRUE(out.empty());
  // Pre-order: the outer argument before the ones inside it.
  const ExprId inner = p.add({x, n(1)});
  const ExprId outer = p.add({call("log", inner), n(2)});
  // The seen set outlives a call, so it is emptied to let this walk start fresh.
  seen.clear();
  collect_dependent_subterms(call("sqrt", outer), x, p, out, seen);
  EXPECT_EQ(out, (std::vector<ExprId>{outer, inner}));

  // Piecewise values and conditions count as occurrences; a bound x does not.
  const ExprId pw_x = p.piecewise({{p.gt(x, n(0)), x}}, n(0));
  EXPECT_TRUE(depends_on(pw_x, x, p));
  EXPECT_FALSE(depends_on(p.forall(x, p.gt(x, n(0))), x, p));
  EXPECT_TRUE(depends_on(p.forall(y, p.gt(x, y)), x, p));

  std::vector<ExprId> params;
  const ExprId inf = p.pos_infinity();
  // Parameters come in order of first appearance without repeats: y occurs twice and is listed
  // once, while x and the infinity passed in are left out.
  collect_parameters(p.add({p.mul({y, x}), call("exp", p.symbol("a", Domain::Real)), inf, y}), x, inf, p, params);
  EXPECT_EQ(params, (std::vector<ExprId>{y, p.symbol("a", Domain::Real)}));
}

TEST_F(Helpers, InfinitiesBoundsAndNumericDefects) {
  const ExprId inf = p.pos_infinity();
  EXPECT_TRUE(is_infinite(inf, p));
  EXPECT_TRUE(is_infinite(p.mul({n(-1), inf}), p));
  // Only the signed forms ∞ and −1·∞ count here; another multiple is not reduced first.
  EXPECT_FALSE(is_infinite(p.mul({n(2), inf}), p));
  EXPECT_FALSE(is_infinite(p.symbol("\u221e", Domain::Real), p));  // a user's symbol of that name
  EXPECT_TRUE(has_unresolved_infinity(p.add({x, call("sin", inf)}), p));
  EXPECT_FALSE(has_unresolved_infinity(p.add({x, pw(y, -1)}), p));

  // The factor −1 stands second this time, so recognition must not depend on the order of the
  // factors.
  EXPECT_EQ(bound_value_f64(p.mul({inf, n(-1)}), p), -HUGE_VAL);
  EXPECT_EQ(bound_value_f64(inf, p), HUGE_VAL);
  EXPECT_EQ(bound_value_f64(p.rational_i32(3, 4), p), 0.75);
  EXPECT_FALSE(bound_value_f64(y, p));
  // This evaluator refuses the infinite bound that bound_value_f64 accepts.
  EXPECT_FALSE(finite_value_f64(p.mul({n(-1), inf}), p));

  EXPECT_EQ(numeric_defect_reason(p.rational_i32(1, 3), p), std::nullopt);
  EXPECT_EQ(numeric_defect_reason(y, p), std::nullopt);  // not evaluable: no defect found
  EXPECT_EQ(numeric_defect_reason(pw(n(0), -1), p), "contains a division by zero (an unresolved pole)");
  EXPECT_EQ(numeric_defect_reason(call("log", n(-1)), p), "leaves the real branch of a logarithm or root");
  // Past the double range, but finite reals.
  EXPECT_EQ(numeric_defect_reason(p.add({call("exp", n(1000)), n(-1)}), p), std::nullopt);
  // e^800 is about 10^347, above the double limit of about 1.8·10^308. Overflow of a finite real
  // must not be mistaken for a pole.
  EXPECT_EQ(numeric_defect_reason(p.mul({n(3), pw(call("exp", n(800)), 2)}), p), std::nullopt);
  // A zero base with a negative exponent counts as an unresolved infinity, even though no infinity
  // symbol occurs.
  EXPECT_TRUE(has_unresolved_infinity(p.add({x, pw(n(0), -1)}), p));
  EXPECT_FALSE(has_unresolved_infinity(pw(n(0), 2), p));
}

TEST_F(Helpers, LinearAndReciprocalForms) {
  const ExprId a = p.symbol("a", Domain::Real);
  struct Case {
    ExprId e;
    std::optional<std::pair<ExprId, ExprId>> want;
  };
  // The pair is slope and intercept, and the slope may hold parameters: 3ax + a gives (3a, a). A
  // constant such as 4 is refused because it has no x term.
  const Case cases[] = {
      {p.mul({n(2), x}), std::pair{n(2), n(0)}},
      {p.add({x, n(1)}), std::pair{n(1), n(1)}},
      {p.add({p.mul({n(3), a, x}), a}), std::pair{p.mul({n(3), a}), a}},
      {n(4), std::nullopt},
      {pw(x, 2), std::nullopt},
      {p.add({p.mul({x, call("sin", x)}), p.mul({n(2), x})}), std::nullopt},  // sin(x) is no coefficient
      {p.add({call("sin", x), x}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(diagnostic_text(p.node(c.e)));
    auto got = linear_coefficients(c.e, x, p);
    // Asserted before the fields are read, so a wrong refusal stops the test instead of
    // dereferencing an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->a, c.want->first);
      EXPECT_EQ(got->b, c.want->second);
    }
  }
  auto r = reciprocal_linear(pw(lin(2, 1), -1), x, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->a, n(2));
  EXPECT_FALSE(reciprocal_linear(pw(lin(2, 1), -2), x, p));
  // The slope y − y is zero in disguise. Accepting it would hand callers a slope they cannot
  // divide by.
  EXPECT_FALSE(reciprocal_linear(pw(p.add({p.mul({p.add({y, p.mul({n(-1), y})}), x}), n(1)}), -1), x, p));
}

TEST_F(Helpers, FactorsSizesAndNumericQuadratics) {
  const ExprId sx = call("sin", x), inv = pw(x, -1);
  const ExprId e = p.mul({n(3), sx, inv});
  ConstantSplit s = split_constant_factor(e, x, p);
  EXPECT_EQ(s.constant, n(3));
  EXPECT_EQ(s.factors.size(), 2u);
  // An integrand without x goes wholly into the constant.
  EXPECT_EQ(split_constant_factor(n(5), x, p).constant, n(5));
  EXPECT_EQ(split_constant_factor(sx, x, p).factors, std::vector<ExprId>{sx});

  // The count leaves out the root: as a tree, x² + sin x has the six nodes sum, power, x, 2, sin
  // and x, which gives 5, and a lone symbol gives 0.
  EXPECT_EQ(expr_tree_size(p.add({pw(x, 2), sx}), p), 5u);
  EXPECT_EQ(expr_tree_size(x, p), 0u);
  // A DAG whose tree is 2^200 nodes: the count saturates, quickly.
  ExprId deep = x;
  // Each round uses deep twice, so the tree at least doubles while the pool gains just a few
  // nodes. A walk that ignored sharing would not finish.
  for (int i = 0; i < 200; ++i) deep = p.add({deep, call("sin", deep)});
  EXPECT_EQ(expr_tree_size(deep, p), UINT64_MAX);

  // The reciprocal is taken factor by factor, 2^−1 · x^−3, not as one power of the product.
  EXPECT_EQ(reciprocal_by_factors(p.mul({n(2), pw(x, 3)}), p), p.mul({pw(n(2), -1), pw(x, -3)}));
  std::vector<ExprId> factors = integer_power_factors(p.mul({n(1), pw(p.mul({pw(x, 2), sx}), -1)}), p);
  // Both lists are sorted because the order of the factors is not part of what is checked.
  std::ranges::sort(factors);
  std::vector<ExprId> want{n(1), pw(x, -2), pw(sx, -1)};
  std::ranges::sort(want);
  EXPECT_EQ(factors, want);
  EXPECT_EQ(small_integer_value(n(-7), p), -7);
  EXPECT_FALSE(small_integer_value(p.rational_i32(1, 2), p));
  // Each group keeps the input order.
  auto [free, dependent] = partition_by_dependence({y, x, n(2), sx}, x, p);
  EXPECT_EQ(free, (std::vector<ExprId>{y, n(2)}));
  EXPECT_EQ(dependent, (std::vector<ExprId>{x, sx}));

  using ABC = std::array<double, 3>;
  // The array holds a, b, c of ax² + bx + c as doubles. A zero leading coefficient is refused, so
  // 2x + 3 below gives nothing.
  EXPECT_EQ(quadratic_exponent(p.mul({n(-1), pw(x, 2)}), x, p), (ABC{-1, 0, 0}));
  EXPECT_EQ(quadratic_exponent(p.add({p.mul({p.rational_i32(1, 2), pw(x, 2)}), p.mul({n(-1), x}), n(1)}), x, p),
            (ABC{0.5, -1, 1}));
  EXPECT_FALSE(quadratic_exponent(lin(2, 3), x, p));
  EXPECT_FALSE(quadratic_exponent(pw(x, 3), x, p));
  auto m = numeric_monomial(p.mul({call("sqrt", n(2)), x}), x, p);
  ASSERT_TRUE(m);
  // A constant such as √2 may be folded into a double coefficient; y in the last check has no
  // numeric value, so that product is refused.
  EXPECT_EQ(m->coefficient, std::sqrt(2.0));
  EXPECT_EQ(m->degree, 1);
  EXPECT_FALSE(numeric_monomial(p.mul({y, x}), x, p));
}

TEST_F(Helpers, Recognisers) {
  const std::string tail = " is the logarithmic integral li, which is not elementary (Liouville's theorem)";
  auto hit = log_integral_detector(pw(call("log", x), -1), x, p);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->message, "1/log(x)" + tail);
  EXPECT_EQ(hit->u, x);
  // Higher negative powers count too, since integration by parts lowers them to the first power; u
  // is the argument of the logarithm.
  hit = log_integral_detector(pw(call("log", lin(2, 1)), -3), x, p);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->u, lin(2, 1));
  // Rejected are a non-linear argument, a fractional exponent, a positive power and a logarithm of
  // two arguments.
  for (ExprId e : {pw(call("log", pw(x, 2)), -1), p.pow(call("log", x), p.rational_i32(-1, 2)), pw(call("log", x), 2),
                   pw(p.func("log", {x, n(2)}), -1)})
    EXPECT_FALSE(log_integral_detector(e, x, p)) << diagnostic_text(p.node(e));

  EXPECT_EQ(special_integral_name(Head::cosh), "Chi");
  EXPECT_EQ(special_integral_name(Head::exp), "Ei");
  EXPECT_FALSE(special_integral_name(Head::tan));
  EXPECT_FALSE(special_integral_name(Head::Unknown));

  EXPECT_TRUE(uses_special_function(p.add({x, p.mul({n(2), call("Si", lin(3, 0))})}), x, p));
  EXPECT_FALSE(uses_special_function(p.mul({call("erf", n(1)), x}), x, p));  // a constant
  // A gamma call that depends on x is not among the functions this test looks for.
  EXPECT_FALSE(uses_special_function(call("gamma", x), x, p));

  using V = std::vector<mpq_class>;
  // The factor k satisfies first = k · second in each entry: {2, 4} = 2 · {1, 2} and {−3} = −1/2 ·
  // {6}.
  EXPECT_EQ(proportionality_factor(V{2, 4}, V{1, 2}), mpq_class(2));
  EXPECT_EQ(proportionality_factor(V{-3}, V{6}), mpq_class(-1, 2));
  EXPECT_FALSE(proportionality_factor(V{1, 2}, V{1, 3}));
  EXPECT_FALSE(proportionality_factor(V{1, 2}, V{1, 2, 0}));
  // Two empty vectors fix no factor, so there is none to return.
  EXPECT_FALSE(proportionality_factor(V{}, V{}));
  EXPECT_FALSE(proportionality_factor(V{1, 2}, V{1, 0}));  // never divides by zero
}

TEST_F(Helpers, TowerGeneratorsAndRoutes) {
  const ExprId lx = call("log", x);
  const ExprId e = call("exp", p.mul({x, lx}));
  // The outer call first; log(2) is constant; a shared log(x) is listed once.
  auto gens = collect_tower_generators(p.mul({call("sin", e), call("log", n(2)), call("cos", e)}), x, p);
  // sin and cos are not listed as generators. The walk goes through their shared argument to the
  // exponential, and through its exponent to log(x).
  ASSERT_EQ(gens.size(), 2u);
  EXPECT_EQ(gens[0].node, e);
  EXPECT_EQ(gens[0].kind, TowerKind::Exp);
  EXPECT_EQ(gens[1].node, lx);

  const ExprId root = call("sqrt", x);
  EXPECT_TRUE(contains_radical(p.mul({n(2), root}), p));
  EXPECT_TRUE(contains_radical(p.pow(lin(1, 1), p.rational_i32(1, 3)), p));
  EXPECT_FALSE(contains_radical(pw(x, -2), p));
  EXPECT_FALSE(contains_radical(p.pow(n(2), call("sqrt", x)), p));  // exponents are not entered
  // Unlike the radical search, this one does enter exponents.
  EXPECT_TRUE(contains_inverse_trig(p.pow(n(2), call("atanh", x)), p));
  EXPECT_FALSE(contains_inverse_trig(call("asec", x), p));
  EXPECT_FALSE(is_inverse_trig_head(Head::asec));

  // A cube root counts only when it depends on x and a substitution can reach
  // it: through power bases and one-argument calls, not exponents or calls of
  // several arguments.
  const ExprId cube = call("cbrt", x);
  EXPECT_TRUE(contains_cbrt(p.add({cube, n(1)}), x, p));
  EXPECT_TRUE(contains_cbrt(call("sin", cube), x, p));
  EXPECT_TRUE(contains_cbrt(pw(cube, -1), x, p));
  EXPECT_FALSE(contains_cbrt(p.mul({call("cbrt", n(2)), x}), x, p));
  EXPECT_FALSE(contains_cbrt(p.func("atan2", {cube, n(1)}), x, p));
  EXPECT_FALSE(contains_cbrt(p.pow(n(2), cube), x, p));
  EXPECT_EQ(integration_route(pw(cube, -1), x, p), IntegrationRoute::Algebraic);

  struct Case {
    ExprId f;
    IntegrationRoute route;
  };
  // The first three rows extend one product: √x·eˣ is algebraic, a factor log(x) puts Risch first,
  // and asin(x) on top leaves Risch alone. Without the exponential and the logarithm, √x·asin(x)
  // has no route. The roots of 2 and 3 do not depend on x and must not select the algebraic route.
  const Case cases[] = {
      {p.mul({root, call("exp", x)}), IntegrationRoute::Algebraic},
      {p.mul({root, call("exp", x), lx}), IntegrationRoute::RischThenAlgebraic},
      {p.mul({root, call("exp", x), lx, call("asin", x)}), IntegrationRoute::Risch},
      {p.mul({root, call("asin", x)}), IntegrationRoute::None},
      {p.mul({call("sqrt", n(2)), call("exp", pw(x, 2))}), IntegrationRoute::None},  // √2 is no radical of x
      {p.mul({p.pow(n(3), p.rational_i32(1, 3)), x}), IntegrationRoute::None},
      {p.mul({call("exp", x), lx}), IntegrationRoute::Risch},
      {call("exp", pw(x, 2)), IntegrationRoute::None},
  };
  for (const Case& c : cases) EXPECT_EQ(integration_route(c.f, x, p), c.route) << diagnostic_text(p.node(c.f));
}

}  // namespace

namespace {

TEST_F(Helpers, MergedRationalPowers) {
  auto q = [&](int32_t a, int32_t b) { return p.rational_i32(a, b); };
  // The last two arguments form the exponent: rp(x, 3, 2) is x^(3/2).
  auto rp = [&](ExprId b, int32_t a, int32_t d) { return p.pow(b, q(a, d)); };
  const ExprId root = call("sqrt", x);
  struct Case {
    ExprId in, out;
  };
  // Exponents of equal bases add up: x^(3/2) · x^−1 is x^(1/2), and √x · x is x^(3/2). A lone √x
  // keeps its call form, as the unchanged rows show.
  const Case cases[] = {
      {p.mul({rp(x, 3, 2), pw(x, -1)}), rp(x, 1, 2)},
      {p.mul({root, x, y}), p.mul({rp(x, 3, 2), y})},
      {p.mul({rp(x, 1, 2), rp(x, -1, 2)}), n(1)},  // a pole at 0 may vanish: the caller gates
      {pw(root, -1), rp(x, -1, 2)},
      {pw(rp(x, 1, 2), 3), rp(x, 3, 2)},
      {p.add({p.mul({root, call("log", x), pw(x, -1)}), n(1)}), p.add({p.mul({call("log", x), rp(x, -1, 2)}), n(1)})},
      // Unchanged: one factor per base, (x²)^(1/2) (that is |x|), powers of 0.
      {p.mul({root, call("log", x)}), p.mul({root, call("log", x)})},
      {rp(pw(x, 2), 1, 2), rp(pw(x, 2), 1, 2)},
      {p.mul({pw(n(0), -1), n(0)}), p.mul({pw(n(0), -1), n(0)})},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_rational_powers(c.in, p), c.out) << diagnostic_text(p.node(c.in));
  // The gate's normal form also reads roots as powers and folds small powers of numbers.
  const Case normal[] = {
      {root, rp(x, 1, 2)},
      {p.mul({pw(p.rational_i32(3, 2), -1), x}), p.mul({q(2, 3), x})},
      {p.mul({rp(n(2), 1, 2), n(2)}), rp(n(2), 3, 2)},
      {pw(n(3), 100000), pw(n(3), 100000)},  // past the size folded
  };
  // √2 · 2 becomes 2^(3/2), but 3^100000 stays a power, since written out it would have some
  // 47,700 digits.
  for (const Case& c : normal) EXPECT_EQ(power_normal_form(c.in, p), c.out) << diagnostic_text(p.node(c.in));
}

TEST_F(Helpers, CertainlyNonzeroConstants) {
  const ExprId root2 = call("sqrt", n(2));
  // The test is one-sided: true is a proof, while false covers zero and undecided alike. Γ(1/2) is
  // √π, so calls with constant arguments can qualify.
  for (ExprId e : {n(3), p.rational_i32(-1, 7), root2, f("gamma", p.rational_i32(1, 2))})
    EXPECT_TRUE(is_certainly_nonzero_constant(e, p)) << diagnostic_text(p.node(e));
  // 0, a parameter, 0 in disguise (its double is 4e-16), something with x.
  for (ExprId e : {n(0), y, p.add({pw(root2, 2), n(-2)}), x})
    EXPECT_FALSE(is_certainly_nonzero_constant(e, p)) << diagnostic_text(p.node(e));
}

TEST_F(Helpers, SymbolicPowersAsExponentials) {
  const ExprId xy = p.pow(x, y);
  // x^y is exp(y·log x); with a constant base, 2^x becomes exp(x·log 2).
  EXPECT_EQ(powers_as_exponentials(xy, x, p), f("exp", p.mul({y, f("log", x)})));
  EXPECT_EQ(powers_as_exponentials(p.pow(n(2), x), x, p), f("exp", p.mul({x, f("log", n(2))})));
  // Numeric exponents and powers free of x are differentiated as they are.
  for (ExprId e : {p.pow(x, p.rational_i32(1, 2)), p.mul({p.pow(y, y), x})})
    EXPECT_EQ(powers_as_exponentials(e, x, p), e) << diagnostic_text(p.node(e));
}

}  // namespace
