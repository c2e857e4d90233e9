// Tables of the identities the built-in rules carry, and the shapes they leave alone.
#include <limits>
#include <random>

#include "fixture.hpp"
#include "simplify/algebra_rules.hpp"
#include "simplify/builtin_rules.hpp"
#include "simplify/collect_rules.hpp"
#include "simplify/const_fold_rules.hpp"
#include "simplify/log_exp_rules.hpp"
#include "simplify/power_rules.hpp"
#include "simplify/structural_rules.hpp"
#include "simplify/term.hpp"
#include "simplify/trig_rules.hpp"

using namespace quorvane;

namespace {

using Fn = RuleResult (*)(ExprId, ExprPool&);
// One table row. Both expressions are node ids built in the fixture's pool `p`, so an expected
// value has to be written in the exact stored shape the rule produces; an equal value in another
// shape does not match.
struct Case {
  const char* what;
  Fn rule;
  ExprId input;
  std::optional<ExprId> expected;  // nothing: the rule declines
};

// The tests ask a rule in two ways: through `run`, where only the resulting expression matters,
// and by calling the rule on `p` directly, where the step's side conditions or the voucher flag
// are checked as well.
class Rules : public qtest::ExprFixture {
 protected:
  // A row that declines although a value was expected ends the whole table, because ASSERT returns
  // from this helper; the test that called it still goes on. Wrong values and unexpected rewrites
  // are reported and the next row runs.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      auto got = run(c.rule, c.input);
      if (c.expected) {
        ASSERT_TRUE(got) << c.what << ": declined " << text(c.input);
        EXPECT_EQ(*got, *c.expected) << c.what << ": got " << text(*got) << ", want " << text(*c.expected);
      } else {
        // The streamed message is evaluated only when the expectation fails, so `*got` is read
        // only when there is a value in it.
        EXPECT_FALSE(got) << c.what << ": rewrote " << text(c.input) << " into " << text(*got);
      }
    }
  }
  // The rule fires at `input`, vouches for its output exactly when `vouched`
  // says, and where it vouches, asking it there again declines and interns nothing.
  void expect_voucher(RuleResult (*rule)(ExprId, ExprPool&), const char* name, ExprId input, bool vouched) {
    // Called directly and not through `run`, because the voucher is a flag on the full RuleResult.
    RuleResult r = rule(input, p);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->rule_declines_value, vouched) << name << ": " << text(r->value);
    // Counted after the first application, which may intern its own output, and before the second,
    // so that a difference can only come from asking again.
    const size_t nodes = p.len();
    RuleResult again = rule(r->value, p);
    // With `vouched` false, the second answer is left unchecked: lacking a voucher does not
    // promise that the rule would fire again. Tests that expect a second merge assert it
    // themselves.
    if (vouched) {
      EXPECT_FALSE(again) << name;
      EXPECT_EQ(p.len(), nodes) << name;
    }
  }
  // Converts to an empty `expected`, so a table row ending in `no` demands that the rule declines.
  static constexpr std::nullopt_t no = std::nullopt;
};

// Pins the size of the rule table and some of its kind masks. Adding or removing a built-in rule
// changes the count here, and widening the kinds a rule is asked at changes its mask.
TEST_F(Rules, TableNamesAndMasks) {
  auto table = builtin_rule_table();
  EXPECT_EQ(table.size(), 34u);
  // 0x002F sets bits 0 to 3 and bit 5, so this rule is asked at several kinds of node, while
  // 0x000C and 0x0003 below set two bits each.
  EXPECT_EQ(builtin_rule("const_fold")->kind_mask(), 0x002F);
  EXPECT_EQ(builtin_rule("sqrt_of_even_power")->kind_mask(), 0x000C);
  EXPECT_EQ(builtin_rule("canonical_order")->kind_mask(), 0x0003);
  // All sixteen bits are set, so this mask filters out no kind whose bit lies among them; the rule
  // itself has to recognise its shape.
  EXPECT_EQ(builtin_rule("sin_neg")->kind_mask(), 0xFFFF);
  EXPECT_EQ(builtin_rule("distribute_neg_over_add")->name(), "distribute_neg_over_add");
  // BigO and RootSum share one bit, so a mask cannot tell them apart. A rule that sets this bit
  // has to look at the node to know which of the two it was given.
  EXPECT_EQ(kind_bit(NodeKind::BigO), 0x0100);
  EXPECT_EQ(kind_bit(NodeKind::RootSum), 0x0100);
}

// `raw_add` and `raw_mul` keep operands in the order given, while `add` and `mul` put them in
// canonical order but leave zeros, ones and repeats for the rules to remove. Rows about stored
// order or nesting therefore need the raw builders.
TEST_F(Rules, Structural) {
  ExprId A = NC("A"), B = NC("B");
  // Exact and floating numbers are kept apart: 0.0 is not dropped from a sum, and x^1.0 is not x.
  // For 0·u the divisors decide: 0·0^-1 and 0·0^(-1/2) are declined, while 0·0^y with a symbolic
  // exponent folds to 0. Distribution goes by the coefficient's value, not its form, so -2/2
  // counts as -1, whereas 1, -2, -1/2 and -2^64 are left alone.
  check({
      {"add_zero 0+0", apply_add_zero, raw_add({I(0), I(0)}), I(0)},
      {"add_zero x+0+0", apply_add_zero, add({x, I(0), I(0)}), x},
      {"add_zero float zero", apply_add_zero, add({F(0.0), x}), no},
      {"mul_one 1·1", apply_mul_one, raw_mul({I(1), I(1)}), I(1)},
      {"mul_one 1·x·y", apply_mul_one, mul({I(1), x, y}), mul({x, y})},
      {"mul_zero 0·x", apply_mul_zero, mul({I(0), x}), I(0)},
      {"mul_zero 0·0^-1", apply_mul_zero, mul({I(0), pw(I(0), I(-1))}), no},
      {"mul_zero 0·0^(-1/2)", apply_mul_zero, mul({I(0), pw(I(0), R(-1, 2))}), no},
      {"mul_zero 0·0^y", apply_mul_zero, mul({I(0), pw(I(0), y)}), I(0)},
      {"mul_zero float zero", apply_mul_zero, mul({F(0.0), x}), no},
      {"pow_zero 0^0", apply_pow_zero, pw(I(0), I(0)), no},
      {"pow_zero x^0.0", apply_pow_zero, pw(x, F(0.0)), no},
      {"pow_one x^1", apply_pow_one, pw(x, I(1)), x},
      {"pow_one x^1.0", apply_pow_one, pw(x, F(1.0)), no},
      {"canonical_order sorted", apply_canonical_order, add({x, y}), no},
      {"canonical_order unsorted sum", apply_canonical_order, raw_add({y, x}), add({x, y})},
      {"canonical_order non-commutative", apply_canonical_order, raw_mul({B, A, x}), no},
      {"distribute (-1)(1+x)", apply_distribute_neg_over_add, mul({I(-1), add({I(1), x})}),
       add({I(-1), mul({I(-1), x})})},
      {"distribute (-1)(x/2+3y)", apply_distribute_neg_over_add,
       mul({I(-1), add({mul({R(1, 2), x}), mul({I(3), y})})}), add({mul({R(-1, 2), x}), mul({I(-3), y})})},
      {"distribute (x+y)(-1)", apply_distribute_neg_over_add, raw_mul({add({x, y}), I(-1)}),
       add({neg(x), neg(y)})},
      {"distribute (-2/2)(x+y)", apply_distribute_neg_over_add, raw_mul({R(-2, 2), add({x, y})}),
       add({neg(x), neg(y)})},
      {"distribute (1)(x+y)", apply_distribute_neg_over_add, raw_mul({I(1), add({x, y})}), no},
      {"distribute (-2)(x+y)", apply_distribute_neg_over_add, mul({I(-2), add({x, y})}), no},
      {"distribute (-1/2)(x+y)", apply_distribute_neg_over_add, mul({R(-1, 2), add({x, y})}), no},
      {"distribute (-2^64)(x+y)", apply_distribute_neg_over_add,
       mul({p.integer(BigInt(mpz_class("-18446744073709551616"))), add({x, y})}), no},
      {"distribute three factors", apply_distribute_neg_over_add, mul({I(-1), I(2), add({a, b})}), no},
      {"distribute no sum", apply_distribute_neg_over_add, mul({I(-1), x}), no},
      {"flatten_mul", apply_flatten_mul, raw_mul({x, mul({y, a})}), mul({x, y, a})},
      {"flatten_mul flat", apply_flatten_mul, mul({x, y}), no},
  });
  // The rule is called directly because the condition sits in the step, which the table above does
  // not compare. Rewriting x^0 is recorded as depending on x ≠ 0.
  auto r = apply_pow_zero(pw(x, I(0)), p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->step.side_conditions, std::vector{SideCondition::non_zero(x)});
  // The condition is recorded even for the base 5, where it plainly holds: the rule notes its base
  // without first deciding whether the note is needed.
  auto r5 = apply_pow_zero(pw(I(5), I(0)), p);
  ASSERT_TRUE(r5);
  EXPECT_EQ(r5->step.side_conditions, std::vector{SideCondition::non_zero(I(5))});
}

// Splitting a term gives a numeric coefficient and the remaining base, which is what lets 2x and
// 3x be recognised as multiples of one x.
TEST_F(Rules, SplitCoefficient) {
  SplitTerm s = split_coefficient(mul({I(3), x, y}), p, true);
  EXPECT_EQ(*s.coefficient, 3);
  // The base of 3·x·y must be the very node that `mul({x, y})` gives, since terms are matched by
  // comparing base ids.
  EXPECT_EQ(s.base, mul({x, y}));
  ExprId half_x = mul({R(1, 2), x});
  // With rationals not allowed, x/2 has no coefficient and is its own base, so the 1/2 stays
  // inside the product.
  EXPECT_FALSE(split_coefficient(half_x, p, false).coefficient);
  EXPECT_EQ(split_coefficient(half_x, p, false).base, half_x);
  // Several numbers in one product multiply into one coefficient: 2 · 1/3 = 2/3, leaving x.
  SplitTerm t = split_coefficient(raw_mul({I(2), R(1, 3), x}), p, true);
  EXPECT_EQ(*t.coefficient, mpq_class(2, 3));
  EXPECT_EQ(t.base, x);
  // A term without a number reports an absent coefficient, not 1, so a caller has to test it
  // before reading it.
  EXPECT_FALSE(split_coefficient(x, p, true).coefficient);
}

TEST_F(Rules, SplitBaseAgreesWithSplitCoefficient) {
  // collect_add_terms compares split_base's bases before it computes any
  // coefficient: both splits must give the same base, and a zero coefficient
  // must be told, whatever the shape of the product.
  const ExprId terms[] = {
      mul({x, y}),                        // no number: its own base
      raw_mul({y, x}),                    // no number, stored out of order
      mul({I(3), x, y}),                  // one Integer
      raw_mul({x, I(-2)}),                // one Integer, stored out of order
      mul({R(1, 2), x}),                  // one Rational
      raw_mul({I(2), R(1, 3), x}),        // two numbers
      raw_mul({I(0), x}),                 // zero coefficient
      raw_mul({I(5), I(7)}),              // numbers only
      I(4), R(2, 3), I(0), x,
  };
  // Both settings are needed: a rational belongs to the coefficient under one and to the base
  // under the other, and the two splits must move it the same way.
  for (bool allow_rational : {true, false}) {
    for (ExprId t : terms) {
      // Set afresh for each term, so a zero found in one term cannot be mistaken for a zero in the
      // next.
      bool zero = false;
      const ExprId base = split_base(t, p, allow_rational, zero);
      const SplitTerm s = split_coefficient(t, p, allow_rational);
      EXPECT_EQ(base, s.base) << text(t) << (allow_rational ? " with rationals" : "");
      // An absent coefficient counts as non-zero, and the && keeps it from being read. Only a
      // coefficient that is present and equal to 0, as in 0·x, may raise the flag.
      EXPECT_EQ(zero, s.coefficient && *s.coefficient == 0) << text(t);
    }
  }
}

// Exact numbers fold in sums, products, powers and some calls at 0, 1 or the imaginary unit.
// Floats are declined, and so is a value that does not exist, such as 0^-1 or log(0).
TEST_F(Rules, ConstantFolding) {
  ExprId i = p.imaginary_unit();
  // 10^30 is far past 64 bits. As an exponent of -1 only its parity matters: 10^30 is even and
  // gives 1, 10^30 + 1 is odd and gives -1, while 2^(2^32) is declined.
  ExprId big = p.integer(BigInt(mpz_class("1000000000000000000000000000000")));
  ExprId big1 = p.integer(BigInt(mpz_class("1000000000000000000000000000001")));
  // The domain is part of what identifies a symbol, so this has to be Positive to be the same node
  // as the pi in the results for arg(I) and arg(-I).
  ExprId pi = S("pi", Domain::Positive);
  // Roots come out as far as they are exact: 8^(3/2) is 2^(9/2), so 2^4 = 16 leaves with 2^(1/2)
  // remaining. A negative radicand keeps its principal value: (-8)^(1/3) is 2·(-1)^(1/3), not -2,
  // and sqrt(-12) is 2·sqrt(-3). The sign of -x goes under an even power but stays under an odd
  // one. Some results are left for other rules, such as x^1 from (x^(1/2))^2.
  check({
      {"2+3+x", apply_const_fold, add({I(2), I(3), x}), add({I(5), x})},
      {"1/2+1/2", apply_const_fold, add({R(1, 2), R(1, 2)}), I(1)},
      {"2-2+x", apply_const_fold, add({I(2), I(-2), x}), x},
      {"2-2+x+y", apply_const_fold, add({I(2), I(-2), x, y}), add({x, y})},
      {"2^40+2^40+x", apply_const_fold, add({I(int64_t(1) << 40), I(int64_t(1) << 40), x}),
       add({I(int64_t(1) << 41), x})},
      {"2^62+2^62", apply_const_fold, add({I(int64_t(1) << 62), I(int64_t(1) << 62)}),
       p.integer(BigInt(mpz_class("9223372036854775808")))},
      {"1/3+2/3+x", apply_const_fold, add({R(1, 3), R(2, 3), x}), add({I(1), x})},
      {"1+x", apply_const_fold, add({I(1), x}), no},
      {"floats", apply_const_fold, add({F(1.5), F(2.5)}), no},
      {"2·3", apply_const_fold, mul({I(2), I(3)}), I(6)},
      {"2·(1/2)·x", apply_const_fold, mul({I(2), R(1, 2), x}), x},
      {"I·I", apply_const_fold, raw_mul({i, i}), I(-1)},
      {"I·I·I", apply_const_fold, raw_mul({i, i, i}), mul({I(-1), i})},
      {"I^3·I", apply_const_fold, mul({pw(i, I(3)), i}), I(1)},
      {"I·x·I", apply_const_fold, raw_mul({i, x, i}), mul({I(-1), x})},
      {"z·I·z, z complex", apply_const_fold, raw_mul({cx, i, cx}), no},
      {"2·I", apply_const_fold, mul({I(2), i}), no},
      {"0·2·0^-1", apply_const_fold, mul({I(0), I(2), pw(I(0), I(-1))}), no},
      {"I^2", apply_const_fold, pw(i, I(2)), I(-1)},
      {"I^-1", apply_const_fold, pw(i, I(-1)), mul({I(-1), i})},
      {"I^(1/2)", apply_const_fold, pw(i, R(1, 2)), no},
      {"2^10", apply_const_fold, pw(I(2), I(10)), I(1024)},
      {"2^-3", apply_const_fold, pw(I(2), I(-3)), R(1, 8)},
      {"(-2)^-3", apply_const_fold, pw(I(-2), I(-3)), R(-1, 8)},
      {"0^0", apply_const_fold, pw(I(0), I(0)), I(1)},
      {"0^5", apply_const_fold, pw(I(0), I(5)), I(0)},
      {"(-7)^22", apply_const_fold, pw(I(-7), I(22)), p.integer(BigInt(mpz_class("3909821048582988049")))},
      {"(-2)^63", apply_const_fold, pw(I(-2), I(63)), p.integer(BigInt(mpz_class("-9223372036854775808")))},
      {"2^63", apply_const_fold, pw(I(2), I(63)), p.integer(BigInt(mpz_class("9223372036854775808")))},
      {"3^41", apply_const_fold, pw(I(3), I(41)), p.integer(BigInt(mpz_class("36472996377170786403")))},
      {"(-1)^65", apply_const_fold, pw(I(-1), I(65)), I(-1)},
      {"0^-1", apply_const_fold, pw(I(0), I(-1)), no},
      {"(-1)^(10^30)", apply_const_fold, pw(I(-1), big), I(1)},
      {"(-1)^(10^30+1)", apply_const_fold, pw(I(-1), big1), I(-1)},
      {"2^(2^32)", apply_const_fold, pw(I(2), p.integer_i64(int64_t(1) << 32)), no},
      {"(1/2)^2", apply_const_fold, pw(R(1, 2), I(2)), R(1, 4)},
      {"(2/3)^-2", apply_const_fold, pw(R(2, 3), I(-2)), R(9, 4)},
      {"8^(1/3)", apply_const_fold, pw(I(8), R(1, 3)), I(2)},
      {"8^(3/2)", apply_const_fold, pw(I(8), R(3, 2)), mul({I(16), pw(I(2), R(1, 2))})},
      {"(-8)^(1/3)", apply_const_fold, pw(I(-8), R(1, 3)), mul({I(2), pw(I(-1), R(1, 3))})},
      {"(4/9)^(-1/2)", apply_const_fold, pw(R(4, 9), R(-1, 2)), R(3, 2)},
      {"0^(1/2)", apply_const_fold, pw(I(0), R(1, 2)), I(0)},
      {"0^(-1/2)", apply_const_fold, pw(I(0), R(-1, 2)), no},
      {"2^(1/2)", apply_const_fold, pw(I(2), R(1, 2)), no},
      {"(1/2)^(1/2)", apply_const_fold, pw(R(1, 2), R(1, 2)), no},
      {"1^(1/2)", apply_const_fold, pw(I(1), R(1, 2)), I(1)},
      {"(-x)^2", apply_const_fold, pw(mul({I(-1), x}), I(2)), pw(x, I(2))},
      {"(-x)^3", apply_const_fold, pw(mul({I(-1), x}), I(3)), no},
      {"(x^2)^3", apply_const_fold, pw(pw(x, I(2)), I(3)), pw(x, I(6))},
      {"(x^(1/2))^2", apply_const_fold, pw(pw(x, R(1, 2)), I(2)), pw(x, I(1))},
      {"(x^(1/3))^2", apply_const_fold, pw(pw(x, R(1, 3)), I(2)), pw(x, R(2, 3))},
      {"sqrt(x)^4", apply_const_fold, pw(f("sqrt", x), I(4)), pw(x, I(2))},
      {"sqrt(x)^3", apply_const_fold, pw(f("sqrt", x), I(3)), no},
      {"(x^2)^(1/2)", apply_const_fold, pw(pw(x, I(2)), R(1, 2)), no},
      {"sqrt(2)^-4", apply_const_fold, pw(f("sqrt", I(2)), I(-4)), pw(I(2), I(-2))},
      {"sqrt(2)^3", apply_const_fold, pw(f("sqrt", I(2)), I(3)), mul({I(2), f("sqrt", I(2))})},
      {"sqrt(2)^-3", apply_const_fold, pw(f("sqrt", I(2)), I(-3)), mul({R(1, 2), pw(f("sqrt", I(2)), I(-1))})},
      {"sqrt(x)^-1", apply_const_fold, pw(f("sqrt", x), I(-1)), no},
      {"sqrt(2)^-1", apply_const_fold, pw(f("sqrt", I(2)), I(-1)), no},
      {"sqrt(1/3)^3", apply_const_fold, pw(f("sqrt", R(1, 3)), I(3)), mul({R(1, 3), f("sqrt", R(1, 3))})},
      {"sqrt(-2)^3", apply_const_fold, pw(f("sqrt", I(-2)), I(3)), mul({I(-2), f("sqrt", I(-2))})},
      {"(2x)^3", apply_const_fold, pw(mul({I(2), x}), I(3)), mul({pw(I(2), I(3)), pw(x, I(3))})},
      {"(x/2)^2", apply_const_fold, pw(mul({R(1, 2), x}), I(2)), mul({pw(R(1, 2), I(2)), pw(x, I(2))})},
      {"(x·(-1)·y)^2", apply_const_fold, pw(raw_mul({x, I(-1), y}), I(2)), pw(mul({x, y}), I(2))},
      {"(x·y·3)^2", apply_const_fold, pw(raw_mul({x, y, I(3)}), I(2)), mul({pw(I(3), I(2)), pw(mul({x, y}), I(2))})},
      {"(xy)^2", apply_const_fold, pw(mul({x, y}), I(2)), no},
      {"re(3)", apply_const_fold, f("re", I(3)), I(3)},
      {"re(x)", apply_const_fold, f("re", x), no},
      {"im(2/3)", apply_const_fold, f("im", R(2, 3)), I(0)},
      {"log(1)", apply_const_fold, f("log", I(1)), I(0)},
      {"log(0)", apply_const_fold, f("log", I(0)), no},
      {"cosh(0)", apply_const_fold, f("cosh", I(0)), I(1)},
      {"cos(1)", apply_const_fold, f("cos", I(1)), no},
      {"asin(0)", apply_const_fold, f("asin", I(0)), I(0)},
      {"tanh(0), no fold of its own", apply_const_fold, f("tanh", I(0)), no},
      {"g(0), no built-in head", apply_const_fold, f("g", I(0)), no},
      {"arg(-I)", apply_const_fold, f("arg", mul({I(-1), i})), mul({I(-1), mul({R(1, 2), pi})})},
      {"conj(3)", apply_const_fold, f("conjugate", I(3)), I(3)},
      {"exp(0)", apply_const_fold, f("exp", I(0)), I(1)},
      {"exp(0.0)", apply_const_fold, f("exp", F(0.0)), no},
      {"ln(1)", apply_const_fold, f("ln", I(1)), I(0)},
      {"atan(0)", apply_const_fold, f("atan", I(0)), I(0)},
      {"acos(0)", apply_const_fold, f("acos", I(0)), no},
      {"arg(I)", apply_const_fold, f("arg", i), mul({R(1, 2), pi})},
      {"arg(p)", apply_const_fold, f("arg", pos), I(0)},
      {"arg(-3)", apply_const_fold, f("arg", I(-3)), no},
      {"conj(conj(x))", apply_const_fold, f("conjugate", f("conjugate", x)), x},
      {"conj(I)", apply_const_fold, f("conjugate", i), mul({I(-1), i})},
      {"sin(0,1)", apply_const_fold, p.func("sin", {I(0), I(1)}), no},
      {"sqrt(16)", apply_sqrt_integer, f("sqrt", I(16)), I(4)},
      {"sqrt(15)", apply_sqrt_integer, f("sqrt", I(15)), no},
      {"sqrt(0)", apply_sqrt_integer, f("sqrt", I(0)), I(0)},
      {"sqrt(1)", apply_sqrt_integer, f("sqrt", I(1)), I(1)},
      {"sqrt(8)", apply_sqrt_integer, f("sqrt", I(8)), mul({I(2), f("sqrt", I(2))})},
      {"sqrt(49/25)", apply_sqrt_integer, f("sqrt", R(49, 25)), R(7, 5)},
      {"sqrt(-12)", apply_sqrt_integer, f("sqrt", I(-12)), mul({I(2), f("sqrt", I(-3))})},
      {"sqrt(1/2)", apply_sqrt_integer, f("sqrt", R(1, 2)), no},
      {"sqrt(2·1009²)", apply_sqrt_integer, f("sqrt", I(2 * 1009 * 1009)), mul({I(1009), f("sqrt", I(2))})},
      {"sqrt((2^32-1)^2)", apply_sqrt_integer, f("sqrt", p.integer(BigInt(mpz_class("18446744065119617025")))),
       p.integer_i64(4294967295)},
      {"sqrt(2^64)", apply_sqrt_integer, f("sqrt", p.integer(BigInt(mpz_class("18446744073709551616")))),
       p.integer_i64(int64_t(1) << 32)},
  });
}

TEST_F(Rules, HugeIntegerPowersAreNotEvaluated) {
  // 3^(2^31) has billions of digits: folding it would exhaust memory.
  EXPECT_FALSE(run(apply_const_fold, pw(I(3), p.integer_i64(int64_t(1) << 31))));
  // The guard must not stop ordinary work: 3^1000 has 478 digits and is still folded.
  EXPECT_TRUE(run(apply_const_fold, pw(I(3), I(1000))));
}

// Like terms add their coefficients and like factors add their exponents. When nothing repeats or
// cancels the rule declines, which is how a run of rules comes to an end.
TEST_F(Rules, Collecting) {
  ExprId A = NC("A"), B = NC("B");
  // 0^-1 has no value, so 0^-1 - 0^-1 must not become 0. The same holds when it is only one factor
  // of the cancelling terms, as in x·0^-1.
  ExprId zinv = pw(I(0), I(-1));
  // A fractional power is taken whole as a base, so x^(1/2)·x^(1/2) becomes (x^(1/2))^2 and not x.
  // Non-commuting factors merge only side by side: A·B·A stays. In A·B·B^-1·A the inner pair
  // cancels and the result is A·A, whose two factors are left for another application.
  check({
      {"x+x", apply_collect_add_terms, add({x, x}), mul({I(2), x})},
      {"2x+3x", apply_collect_add_terms, add({mul({I(2), x}), mul({I(3), x})}), mul({I(5), x})},
      {"x/2+x/3", apply_collect_add_terms, add({mul({R(1, 2), x}), mul({R(1, 3), x})}), mul({R(5, 6), x})},
      {"x-x", apply_collect_add_terms, add({x, neg(x)}), I(0)},
      {"3xy+2xy", apply_collect_add_terms, add({mul({I(3), x, y}), mul({I(2), x, y})}), mul({I(5), x, y})},
      {"x+y", apply_collect_add_terms, add({x, y}), no},
      {"1.5+1.5", apply_collect_add_terms, add({F(1.5), F(1.5)}), mul({I(2), F(1.5)})},
      {"0^-1-0^-1", apply_collect_add_terms, add({zinv, neg(zinv)}), no},
      {"x·0^-1 - x·0^-1", apply_collect_add_terms, add({mul({x, zinv}), mul({I(-1), x, zinv})}), no},
      {"x·x", apply_collect_mul_factors, raw_mul({x, x}), pw(x, I(2))},
      {"x^2·x^3", apply_collect_mul_factors, mul({pw(x, I(2)), pw(x, I(3))}), pw(x, I(5))},
      {"x^2·x^-2·y", apply_collect_mul_factors, mul({pw(x, I(2)), pw(x, I(-2)), y}), y},
      {"sqrt·sqrt", apply_collect_mul_factors, raw_mul({pw(x, R(1, 2)), pw(x, R(1, 2))}),
       pw(pw(x, R(1, 2)), I(2))},
      {"2·2·x", apply_collect_mul_factors, raw_mul({I(2), I(2), x}), mul({pw(I(2), I(2)), x})},
      {"x·y", apply_collect_mul_factors, mul({x, y}), no},
      {"0^-1·0^-1", apply_collect_mul_factors, raw_mul({zinv, zinv}), no},
      {"A·A", apply_collect_mul_factors, mul({A, A}), pw(A, I(2))},
      {"A·B·A", apply_collect_mul_factors, mul({A, B, A}), no},
      {"A·B·B^-1·A", apply_collect_mul_factors, mul({A, B, pw(B, I(-1)), A}), mul({A, A})},
  });
}

// `raw_add` and `raw_mul` put a repeat away from its twin, which a search of neighbours alone
// would miss. The declining row of 20 distinct factors checks that the search of a long list finds
// no false repeat.
TEST_F(Rules, CollectingFindsRepeatsAnywhere) {
  // A repeat sits beside its twin only in a sorted list: operands stored out of
  // order, bases of powers, and lists past the pairwise limit are searched whole.
  std::vector<ExprId> many;
  // Twenty distinct symbols make lists long enough for the search that does not compare every
  // pair.
  for (int k = 0; k < 20; ++k) {
    std::string name = "s";
    name += std::to_string(k);
    many.push_back(p.symbol(name, Domain::Real));
  }
  std::vector<ExprId> many_again = many;
  // Twenty-one operands whose only repeat is the first and the last, as far apart as the list
  // allows.
  many_again.push_back(many[0]);
  // The product expected from that list: the first symbol squared and the other nineteen
  // unchanged. The sum over the same list has 2·s0 in its place and is built further down.
  std::vector<ExprId> merged = {pw(many[0], I(2))};
  merged.insert(merged.end(), many.begin() + 1, many.end());
  check({
      {"x·y·x stored", apply_collect_mul_factors, raw_mul({x, y, x}), mul({pw(x, I(2)), y})},
      {"x·y·y stored in order", apply_collect_mul_factors, raw_mul({x, y, y}), mul({x, pw(y, I(2))})},
      {"y·x·x stored", apply_collect_mul_factors, raw_mul({y, x, x}), mul({pw(x, I(2)), y})},
      {"x·y·x^2", apply_collect_mul_factors, mul({x, y, pw(x, I(2))}), mul({pw(x, I(3)), y})},
      {"20 factors", apply_collect_mul_factors, mul(many), no},
      {"20 factors, the first again last", apply_collect_mul_factors, raw_mul(many_again), mul(merged)},
      {"x+y+x stored", apply_collect_add_terms, raw_add({x, y, x}), add({mul({I(2), x}), y})},
      {"x+y+2x", apply_collect_add_terms, add({x, y, mul({I(2), x})}), add({mul({I(3), x}), y})},
      // Copies of one term lie side by side in a sorted sum and share its split.
      {"2xy thrice + y", apply_collect_add_terms, raw_add({mul({I(2), x, y}), mul({I(2), x, y}), mul({I(2), x, y}), y}),
       add({mul({I(6), x, y}), y})},
      {"0·x twice + y", apply_collect_add_terms, raw_add({raw_mul({I(0), x}), raw_mul({I(0), x}), y}), y},
      {"y + x/3 twice", apply_collect_add_terms, raw_add({y, mul({R(1, 3), x}), mul({R(1, 3), x})}),
       add({mul({R(2, 3), x}), y})},
      {"20 terms, two of them again, one cancelling", apply_collect_add_terms,
       raw_add([&] {
         // Adds 3·s17 and -s4 to the twenty symbols. s17 then has 1 + 3 = 4, and s4 has 1 - 1 = 0.
         std::vector<ExprId> t = many;
         t.push_back(mul({I(3), many[17]}));
         t.push_back(neg(many[4]));
         return t;
       }()),
       add([&] {
         // Nineteen terms are expected: s4 is gone, s17 carries the coefficient 4 and the rest are
         // as they were.
         std::vector<ExprId> t;
         for (int k = 0; k < 20; ++k)
           if (k == 17)
             t.push_back(mul({I(4), many[17]}));
           else if (k != 4)
             t.push_back(many[k]);
         return t;
       }())},
      {"20 terms, the first again last", apply_collect_add_terms, raw_add(many_again),
       add([&] {
         // s0 occurs twice and becomes 2·s0, while the other nineteen symbols keep an unwritten
         // coefficient of 1.
         std::vector<ExprId> t = {mul({I(2), many[0]})};
         t.insert(t.end(), many.begin() + 1, many.end());
         return t;
       }())},
  });
}

// The results are compared by node, so a number that went through big arithmetic and came back
// small must be stored just as one that never left a word.
TEST_F(Rules, CoefficientsPastAMachineWordFoldAndCollectExactly) {
  // Folded products, summed coefficients and exponents stay in a word while
  // they fit and go on exactly when they overflow it, to the same nodes.
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  // The smallest power of two whose double no longer fits: 2^62 + 2^62 = 2^63, one past the
  // largest int64_t. The same sum is met as a coefficient of x and as an exponent of x.
  const int64_t high = int64_t(1) << 62;
  const ExprId i = p.imaginary_unit();
  const ExprId two_63 = p.integer(BigInt(mpz_class("9223372036854775808")));
  // 2^62 · 2^62 = 2^124, a product that overflows a word by a wide margin and not just by one.
  const ExprId two_124 = p.integer(BigInt(mpz_class("21267647932558653966460912964485513216")));
  check({
      {"2^62·2^62·x", apply_const_fold, raw_mul({I(high), I(high), x}), mul({two_124, x})},
      {"-2^63·I·I", apply_const_fold, raw_mul({I(lowest), i, i}), two_63},
      {"-2^63·I·I·x", apply_const_fold, raw_mul({I(lowest), i, i, x}), mul({two_63, x})},
      {"-1·I·I·x", apply_const_fold, raw_mul({I(-1), i, i, x}), x},
      {"-1·I·I·I·x", apply_const_fold, raw_mul({I(-1), i, i, i, x}), mul({i, x})},
      {"2·(1/2)·I", apply_const_fold, raw_mul({I(2), R(1, 2), i}), i},
      {"3·(1/2)·x", apply_const_fold, raw_mul({I(3), R(1, 2), x}), mul({R(3, 2), x})},
      {"2^62·x + 2^62·x", apply_collect_add_terms, add({mul({I(high), x}), mul({I(high), x})}), mul({two_63, x})},
      {"2 + 3", apply_collect_add_terms, add({I(2), I(3)}), I(5)},
      {"x - 2x", apply_collect_add_terms, add({x, mul({I(-2), x})}), neg(x)},
      {"x/2 + x/2", apply_collect_add_terms, add({mul({R(1, 2), x}), mul({R(1, 2), x})}), x},
      {"x^(2^62)·x^(2^62)", apply_collect_mul_factors, mul({pw(x, I(high)), pw(x, I(high))}), pw(x, two_63)},
  });
}

// A kept term may skip being rebuilt only if rebuilding would change nothing. Otherwise the output
// would hold a product that is out of order, nested or carrying a stray 1.
TEST_F(Rules, CollectingKeepsOnlyTermsThatRebuildToThemselves) {
  // Beside the merged a + a, a term that merges with nothing stays as it is
  // only when rebuilding it from its coefficient and base gives it back.
  ExprId A = NC("A"), B = NC("B");
  ExprId two_a = mul({I(2), a});
  ExprId two_xy = mul({I(2), x, y});
  // Reading the stored children avoids assuming where the canonical order puts the number. The
  // three factors are distinct, so their reversal is certain to be out of order.
  const auto& sorted = std::get<node::Mul>(p.node(two_xy)).children;
  // The braces copy the children into a new vector before `raw_mul` runs, so the reference into
  // the pool is not read once a new node is being added.
  ExprId reversed = raw_mul({sorted.rbegin(), sorted.rend()});
  // The pair a + a makes the rule fire in each of these rows. With `t` beside a single a, nothing
  // would merge, the rule could decline, and how it treats `t` would not be seen.
  auto beside_a = [&](ExprId t) { return add({t, a, a}); };
  check({
      {"2xy stays", apply_collect_add_terms, beside_a(two_xy), add({two_xy, two_a})},
      {"2yx is put in order", apply_collect_add_terms, beside_a(reversed), add({two_xy, two_a})},
      {"2AB stays", apply_collect_add_terms, beside_a(mul({I(2), A, B})), add({mul({I(2), A, B}), two_a})},
      {"A2B puts the number first", apply_collect_add_terms, beside_a(mul({A, I(2), B})),
       add({mul({I(2), A, B}), two_a})},
      {"2(xy)c is spliced", apply_collect_add_terms, beside_a(raw_mul({I(2), mul({x, y}), c})),
       add({mul({I(2), x, y, c}), two_a})},
      {"1xy drops the 1", apply_collect_add_terms, beside_a(mul({I(1), x, y})), add({mul({x, y}), two_a})},
      {"xy/2 stays", apply_collect_add_terms, beside_a(mul({R(1, 2), x, y})), add({mul({R(1, 2), x, y}), two_a})},
      {"0xy is dropped", apply_collect_add_terms, add({raw_mul({x, I(0), y}), a}), a},
  });
}

// A wrong voucher would leave a sum uncollected, because the second application that could merge
// it is skipped. A missing one only costs that extra application, so doubtful shapes go without.
TEST_F(Rules, CollectingVouchesForItsOutputOnlyWhenItIsCollected) {
  // The engine does not ask collect_add_terms again at a sum it vouched for:
  // there the rule must decline and intern nothing. A base that is a sum and
  // keeps coefficient 1 is spliced into the output, where it may meet a term
  // of its own: no voucher then.
  ExprId A = NC("A"), B = NC("B");
  // Serves as a base that is itself a sum: 2s - s leaves s with coefficient 1, and its terms x and
  // y then join the outer sum.
  ExprId s = add({x, y});
  // Hides the file's own Case inside this test: these rows hold a voucher flag where the table
  // rows hold an expected value.
  struct Case {
    const char* name;
    ExprId sum;
    bool vouched;
  };
  // 2xy - xy leaves a product with coefficient 1, which stays one term, so the voucher holds. 2s -
  // s + 3x becomes x + y + 3x, where x meets 3x. x - x + y + y leaves the single term 2y, which is
  // no sum to vouch for. The check after the loop picks the spliced sum by its position, so a row
  // added above it moves the index.
  const Case cases[] = {
      {"2x beside 3y", add({x, x, mul({I(3), y})}), true},
      {"products merge", add({mul({I(2), x, y}), mul({I(3), x, y}), mul({I(5), a, b})}), true},
      {"numbers and x", add({I(2), I(3), x, x}), true},
      {"coefficient 1 on a product", add({mul({I(2), x, y}), mul({I(-1), x, y}), a}), true},
      {"non-commuting factors", add({mul({I(2), A, B}), mul({I(3), A, B}), a}), true},
      {"a sum spliced beside 3x", add({mul({I(2), s}), mul({I(-1), s}), mul({I(3), x})}), false},
      {"one term left", add({x, neg(x), y, y}), false},
      {"a one-factor product beside 3y", add({mul({y}), mul({y}), mul({I(3), y})}), false},
      {"a one-term sum spliced beside 3y", add({mul({I(2), add({y})}), mul({I(-1), add({y})}), mul({I(3), y})}),
       false},
  };
  // Each row must fire once; only the vouched ones are then required to decline and to leave the
  // pool's size unchanged.
  for (const Case& k : cases) expect_voucher(apply_collect_add_terms, k.name, k.sum, k.vouched);
  // The spliced sum is not collected: x + y + 3x merges again.
  EXPECT_TRUE(apply_collect_add_terms(apply_collect_add_terms(cases[5].sum, p)->value, p));
}

// As with sums, the question is whether a base in the output can equal another factor's base after
// the merge, which would make the rule fire again.
TEST_F(Rules, CollectingFactorsVouchesForItsOutputOnlyWhenEachBaseComesOutOnce) {
  // The engine does not ask collect_mul_factors again at a product it vouched
  // for: there the rule must decline and intern nothing. A base that is a
  // product is spliced into the output, and a base that is an Integer power
  // left to the power 1 shows its own base there: either may meet another
  // factor's base, so no voucher then.
  ExprId A = NC("A"), B = NC("B");
  // Two bases that dissolve at the power 1: (xy)^1 opens into x and y, and (x^2)^1 becomes x^2,
  // whose base is x and no longer x^2.
  ExprId xy = mul({x, y}), x2 = pw(x, I(2));
  struct Case {
    const char* name;
    ExprId product;
    bool vouched;
  };
  // (x^2)^3·(x^2)^3 becomes (x^2)^6 and keeps x^2 as its base, so it is vouched for.
  // (xy)^2·(xy)^-1·x leaves x·y beside x, and (x^2)^3·(x^2)^-2·x leaves x^2 beside x; both bring x
  // out twice. Non-commuting factors get no voucher even where A·A·B simply becomes A^2·B.
  const Case cases[] = {
      {"x·x·y", mul({x, x, y}), true},
      {"x^2·x^-1·y", mul({x2, pw(x, I(-1)), y}), true},
      {"x·x^-1·y, one factor left", mul({x, pw(x, I(-1)), y, a}), true},
      {"(x^2)^3·(x^2)^3·y", mul({pw(x2, I(3)), pw(x2, I(3)), y}), true},
      {"2·2·x", raw_mul({I(2), I(2), x}), true},
      {"a product base spliced beside x", mul({pw(xy, I(2)), pw(xy, I(-1)), x}), false},
      {"a power of x left beside x", mul({pw(x2, I(3)), pw(x2, I(-2)), x}), false},
      {"non-commuting factors", raw_mul({A, A, B}), false},
  };
  // The two checks after this loop pick rows 5 and 6 by position, so rows added above them shift
  // those indices.
  for (const Case& k : cases) expect_voucher(apply_collect_mul_factors, k.name, k.product, k.vouched);
  // Both unvouched commuting outputs merge again.
  EXPECT_TRUE(apply_collect_mul_factors(apply_collect_mul_factors(cases[5].product, p)->value, p));
  // After the first application the product is x^2·x, with x as the base of both factors and
  // exponents 2 and 1 still to be added.
  EXPECT_TRUE(apply_collect_mul_factors(apply_collect_mul_factors(cases[6].product, p)->value, p));
}

// Random products reach combinations that the hand-written rows do not list. The property is
// one-sided: it tests the vouchers that are given and says nothing about those withheld.
TEST_F(Rules, CollectingFactorsDeclinesWhereItVouched) {
  // Products drawn from factors whose bases repeat, cancel, are products or
  // Integer powers of their own: wherever the rule vouches for its output,
  // asking it there again finds nothing and interns nothing.
  const ExprId xy = mul({x, y}), x2 = pw(x, I(2));
  // x can come out of x itself, its powers, xy and powers of x^2, so bases that differ on input
  // can coincide on output. The numbers, the fractional power of y and the sine add bases of other
  // kinds.
  const ExprId atoms[] = {x,          y,          x2,          pw(x, I(-1)), pw(x, I(-2)), xy,
                          pw(xy, I(2)), pw(xy, I(-1)), pw(x2, I(3)), pw(x2, I(-2)), I(2),  R(1, 2),
                          pw(y, R(1, 2)), f("sin", x), pw(f("sin", x), I(-1))};
  // A fixed seed, with the draws reduced by plain %, gives the same products on each run, so a
  // failure can be repeated.
  std::mt19937_64 rng(20261216);
  size_t vouched = 0;
  for (int round = 0; round < 3000; ++round) {
    // Two to six factors, since rng() % 5 gives 0 to 4. With fifteen atoms to draw from, the same
    // factor may come up more than once.
    std::vector<ExprId> ops(2 + rng() % 5);
    for (ExprId& o : ops) o = atoms[rng() % std::size(atoms)];
    // Kept in drawn order, so equal bases also turn up apart from each other.
    const ExprId product = raw_mul(ops);
    RuleResult r = apply_collect_mul_factors(product, p);
    // Skips products the rule declined as well as those it rewrote without a voucher; neither
    // makes a promise that could be tested.
    if (!r || !r->rule_declines_value) continue;
    ++vouched;
    // The first application has already interned its output, so any growth from here on belongs to
    // the second one.
    const size_t nodes = p.len();
    EXPECT_FALSE(apply_collect_mul_factors(r->value, p)) << text(product) << " -> " << text(r->value);
    EXPECT_EQ(p.len(), nodes) << text(product);
  }
  // Guards against a test that passes by checking nothing: more than 500 of the 3000 products must
  // reach the checks above.
  EXPECT_GT(vouched, 500u);
}

// Cancelling is what infinity forbids, not collecting: ∞ + ∞ still becomes 2∞. An infinity that is
// only one factor of a term, as in x·∞ - x·∞, blocks the cancellation just the same.
TEST_F(Rules, InfinityIsNoOrdinaryNumber) {
  // ∞ − ∞, 0·∞, ∞/∞ and ∞^0 have no value; nothing may fold them to 0, 0, 1, 1.
  check({
      {"∞-∞", apply_collect_add_terms, add({inf, neg(inf)}), no},
      {"x∞-x∞", apply_collect_add_terms, add({mul({x, inf}), mul({I(-1), x, inf})}), no},
      {"0·∞ mul_zero", apply_mul_zero, mul({I(0), inf}), no},
      {"0·∞ const_fold", apply_const_fold, mul({I(0), I(2), inf}), no},
      {"∞/∞", apply_collect_mul_factors, mul({inf, pw(inf, I(-1))}), no},
      {"∞^0", apply_pow_zero, pw(inf, I(0)), no},
      {"∞+∞ is still 2∞", apply_collect_add_terms, add({inf, inf}), mul({I(2), inf})},
  });
}

// The offending part may sit inside a call's argument or a term of a sum, so looking at the direct
// factors is not enough. The sin(x) row is the counterpart: a call on its own does not keep the
// product from folding to 0.
TEST_F(Rules, AZeroFactorLeavesAProductReachingInfinity) {
  // ∞ and 0^(−k) below a factor, not as one, keep 0·u from folding.
  check({
      {"0·sin(∞)", apply_mul_zero, mul({I(0), f("sin", inf)}), no},
      {"0·x·log 0", apply_mul_zero, mul({I(0), x, f("log", I(0))}), no},
      {"0·(1 + 0^-1)", apply_mul_zero, mul({I(0), add({I(1), pw(I(0), I(-1))})}), no},
      {"0·sin(x)", apply_mul_zero, mul({I(0), f("sin", x)}), I(0)},
  });
}

// x·x^-1 = 1 fails at x = 0, so a rewrite that removes a divisor has to carry the condition with
// it, or the result would claim more than the input did.
TEST_F(Rules, CancellingADivisorRecordsItsNonZeroCondition) {
  auto r = apply_collect_mul_factors(mul({x, pw(x, I(-1))}), p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, I(1));
  EXPECT_EQ(r->step.side_conditions, std::vector{SideCondition::non_zero(x)});
  // The counterpart: x·x becomes x^2 without any divisor disappearing, so no condition may be
  // added.
  auto merged = apply_collect_mul_factors(raw_mul({x, x}), p);
  EXPECT_TRUE(merged->step.side_conditions.empty());
  // Dropping a quotient by y along with a zero factor or a cancelled term needs y ≠ 0 too.
  ExprId inv = pw(y, I(-1));
  // In 0·x·y^-1 only y is noted. x is dropped as well, but it divides nothing.
  auto z = apply_mul_zero(mul({I(0), x, inv}), p);
  EXPECT_EQ(z->step.side_conditions, std::vector{SideCondition::non_zero(y)});
  // The same product with a second number goes through constant folding, which has its own path to
  // 0 and must record the condition there too.
  auto zc = apply_const_fold(mul({I(0), I(2), inv}), p);
  EXPECT_EQ(zc->step.side_conditions, std::vector{SideCondition::non_zero(y)});
  // x/y - x/y + a loses both quotients at once, and y is noted a single time although it divides
  // two terms.
  auto cancel = apply_collect_add_terms(add({mul({x, inv}), mul({I(-1), x, inv}), a}), p);
  EXPECT_EQ(cancel->value, a);
  EXPECT_EQ(cancel->step.side_conditions, std::vector{SideCondition::non_zero(y)});
  EXPECT_TRUE(apply_mul_zero(mul({I(0), x}), p)->step.side_conditions.empty());
}

// Compares the whole list of conditions, so a missing one, a superfluous one, a duplicate or
// another order all fail.
TEST_F(Rules, AZeroFactorNotesTheDivisorsOfTheFactorsItDrops) {
  // Each factor is a divisor (a power with a negative exponent), a product
  // stored unflattened whose factors are looked at in turn, or neither; a
  // divisor inside a call or a sum is no factor.
  using Conditions = std::vector<SideCondition>;
  // Shared by the rows so that the same divisor can appear as a direct factor, inside a nested
  // product, inside a call and inside a sum.
  const ExprId inv_y = pw(y, I(-1));
  // The sign of the exponent decides: y^(-1/2) is a divisor, y^2 is not. In 0·y^-1·(x·y^-1)·x^-3,
  // y is met twice but noted once, and it comes before x because it is met first.
  const std::vector<std::pair<ExprId, Conditions>> rows = {
      {mul({I(0), x, inv_y}), {SideCondition::non_zero(y)}},
      {mul({I(0), pw(y, R(-1, 2))}), {SideCondition::non_zero(y)}},
      {mul({I(0), pw(y, I(2))}), {}},
      {raw_mul({I(0), raw_mul({x, inv_y})}), {SideCondition::non_zero(y)}},
      {raw_mul({I(0), inv_y, raw_mul({x, inv_y}), pw(x, I(-3))}),
       {SideCondition::non_zero(y), SideCondition::non_zero(x)}},
      {mul({I(0), f("sin", inv_y), add({x, inv_y})}), {}},
  };
  for (const auto& [input, conditions] : rows) {
    RuleResult r = apply_mul_zero(input, p);
    ASSERT_TRUE(r) << text(input);
    EXPECT_EQ(r->value, I(0)) << text(input);
    EXPECT_EQ(r->step.side_conditions, conditions) << text(input);
  }
}

// Each row checks the value and the conditions together, since either could be right while the
// other is wrong.
TEST_F(Rules, CollectingFactorsMergesExponentsAndNotesCancelledBases) {
  // Commuting factors merge by base wherever they stand, non-commuting ones
  // only beside each other; a base left with exponent 0 goes, noted non-zero
  // in the order the bases first appear; 0^(-k) and infinity stop the rule.
  const ExprId A = NC("A"), B = NC("B");
  // Interns the power node as it stands, so the row holds a factor that already has exponent 0
  // before any merging.
  auto zeroth = [&](ExprId base) { return p.intern(node::Pow{base, I(0)}); };
  using Conditions = std::vector<SideCondition>;
  struct Row {
    const char* what;
    ExprId input;
    std::optional<ExprId> value;  // nothing: the rule declines
    Conditions conditions;
  };
  // In x^2·y^3·x^-2·y, x has 2 - 2 = 0 and leaves with a condition, and y has 3 + 1 = 4. In
  // y·x^-1·y^-1·x both go: nothing is left, which is 1, and y is noted first because it appears
  // first. A factor x^0 is enough for the rule to fire without a repeat. x·x beside 0^-1 is not
  // merged at all: one such factor stops the rule for the whole product.
  const std::vector<Row> rows = {
      {"x·y·x^-1", raw_mul({x, y, pw(x, I(-1))}), y, {SideCondition::non_zero(x)}},
      {"x^0·y, nothing repeated", raw_mul({zeroth(x), y}), y, {SideCondition::non_zero(x)}},
      {"x^2·y^3·x^-2·y", raw_mul({pw(x, I(2)), pw(y, I(3)), pw(x, I(-2)), y}), pw(y, I(4)),
       {SideCondition::non_zero(x)}},
      {"y·x^-1·y^-1·x", raw_mul({y, pw(x, I(-1)), pw(y, I(-1)), x}), I(1),
       {SideCondition::non_zero(y), SideCondition::non_zero(x)}},
      {"A·A^-1·B", raw_mul({A, pw(A, I(-1)), B}), B, {SideCondition::non_zero(A)}},
      {"A·B^0", raw_mul({A, zeroth(B)}), A, {SideCondition::non_zero(B)}},
      {"A·B·A·x^0: A apart stays apart", raw_mul({A, B, A, zeroth(x)}), raw_mul({A, B, A}),
       {SideCondition::non_zero(x)}},
      {"x·x·0^-1", raw_mul({x, x, pw(I(0), I(-1))}), no, {}},
      {"∞·∞^-1", raw_mul({inf, pw(inf, I(-1))}), no, {}},
  };
  for (const Row& r : rows) {
    RuleResult got = apply_collect_mul_factors(r.input, p);
    if (!r.value) {
      EXPECT_FALSE(got) << r.what << ": rewrote into " << text(got->value);
      // A declined row has no value or step to read, so it has to leave the loop body here.
      continue;
    }
    ASSERT_TRUE(got) << r.what << ": declined";
    EXPECT_EQ(got->value, *r.value) << r.what << ": got " << text(got->value) << ", want " << text(*r.value);
    EXPECT_EQ(got->step.side_conditions, r.conditions) << r.what;
  }
}

// Undoing an even power with a root needs to know the sign of what is left, so the same shape is
// tried with symbols of different domains.
TEST_F(Rules, PowerRules) {
  // The three domains separate the cases: for a real x, sqrt(x^2) is |x| and is left alone, while
  // sqrt(x^4) = x^2 holds because x^2 cannot be negative. For a complex base even that is
  // declined, and for a non-negative n the odd result n^3 is fine.
  ExprId xr = x, xc = cx, xn = S("n", Domain::NonNegative);
  // Three and four nested sines probe how deep the rule looks to learn that its base is real: with
  // three it still rewrites, with four it declines.
  ExprId s3 = f("sin", f("sin", f("sin", xr)));
  ExprId s4 = f("sin", s3);
  check({
      {"sqrt(x^2) real", apply_sqrt_of_even_power, f("sqrt", pw(xr, I(2))), no},
      {"sqrt(p^2) positive", apply_sqrt_of_even_power, f("sqrt", pw(pos, I(2))), pos},
      {"sqrt(x^4) real", apply_sqrt_of_even_power, f("sqrt", pw(xr, I(4))), pw(xr, I(2))},
      {"sqrt(z^4) complex", apply_sqrt_of_even_power, f("sqrt", pw(xc, I(4))), no},
      {"(n^6)^(1/2)", apply_sqrt_of_even_power, pw(pw(xn, I(6)), R(1, 2)), pw(xn, I(3))},
      {"sqrt(x^-2)", apply_sqrt_of_even_power, f("sqrt", pw(xr, I(-2))), no},
      {"sqrt(x^3)", apply_sqrt_of_even_power, f("sqrt", pw(xr, I(3))), no},
      {"(x^2)^(1/3)", apply_sqrt_of_even_power, pw(pw(xr, I(2)), R(1, 3)), no},
      {"sqrt(sin³(x)^4)", apply_sqrt_of_even_power, f("sqrt", pw(s3, I(4))), pw(s3, I(2))},
      {"sqrt(sin⁴(x)^4)", apply_sqrt_of_even_power, f("sqrt", pw(s4, I(4))), no},
      {"sqrt(float^2)", apply_sqrt_of_even_power, f("sqrt", pw(F(2.0), I(2))), no},
      {"exp(x)^-3", apply_exp_pow, pw(f("exp", x), I(-3)), f("exp", mul({I(-3), x}))},
      {"exp(x)^(1/2)", apply_exp_pow, pw(f("exp", x), R(1, 2)), no},
      {"exp(a)exp(b)c", apply_collect_exp, mul({f("exp", a), f("exp", b), c}), mul({c, f("exp", add({a, b}))})},
      {"exp(a)c", apply_collect_exp, mul({f("exp", a), c}), no},
      {"(a+b)^1", apply_expand_pow, pw(add({a, b}), I(1)), no},
      {"(a+b)^-2", apply_expand_pow, pw(add({a, b}), I(-2)), no},
  });
  // The positive symbol is recorded as required to be non-negative, which is the weakest fact that
  // makes sqrt(p^2) = p true.
  auto r = apply_sqrt_of_even_power(f("sqrt", pw(pos, I(2))), p);
  EXPECT_EQ(r->step.side_conditions, std::vector{SideCondition::in_domain(pos, Domain::NonNegative)});
  // One application multiplies out one sum only: a·(b + c)·(x + y) gives two terms, not the four
  // of a full expansion, and the remaining sum waits for a later application.
  auto e = run(apply_expand_mul, mul({a, add({b, c}), add({x, y})}));
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<node::Add>(p.node(*e)).children.size(), 2u);
}

// For (2a + 1/2)^3 the weights are 1, 3, 3, 1, so the terms are 8a^3, 3·4·(1/2) = 6a^2, 3·2·(1/4)
// = 3/2·a and 1/8. A term that is a plain number is folded into the coefficient and leaves no
// factor behind.
TEST_F(Rules, PowerOfCommutingSumExpandsByMultinomialWeights) {
  // One product per exponent vector, weighted by n!/(a1!·…·ak!) times the
  // terms' coefficients; a symbol's copies form its power.
  check({
      {"(a+b)^2", apply_expand_pow, pw(add({a, b}), I(2)),
       add({pw(a, I(2)), mul({I(2), a, b}), pw(b, I(2))})},
      {"(2a+1/2)^3", apply_expand_pow, pw(add({mul({I(2), a}), R(1, 2)}), I(3)),
       add({mul({I(8), pw(a, I(3))}), mul({I(6), pw(a, I(2))}), mul({R(3, 2), a}), R(1, 8)})},
      {"(a+b+1)^2", apply_expand_pow, pw(add({a, b, I(1)}), I(2)),
       add({pw(a, I(2)), mul({I(2), a, b}), mul({I(2), a}), pw(b, I(2)), mul({I(2), b}), I(1)})},
      // Copies of a call or a product stay factors for the rules that merge them.
      {"(sin a + ab)^2", apply_expand_pow, pw(add({f("sin", a), mul({a, b})}), I(2)),
       add({mul({f("sin", a), f("sin", a)}), mul({I(2), f("sin", a), a, b}), mul({a, b, a, b})})},
  });
  // Terms that do not commute keep every ordered product: AB and BA differ.
  const ExprId A = NC("A"), B = NC("B");
  // Two terms squared give 2^2 = 4 ordered products. Weighting by multinomials would merge AB and
  // BA into 2AB, which is wrong when they differ.
  auto nc = run(apply_expand_pow, pw(add({A, B}), I(2)));
  ASSERT_TRUE(nc);
  EXPECT_EQ(*nc, add({mul({A, A}), mul({A, B}), mul({B, A}), mul({B, B})}));
}

// Refusing an expansion has to be visible to the caller, so the rule both declines and records the
// node it would not expand.
TEST_F(Rules, ExpansionStopsAtItsLimitAndSaysSo) {
  // The record outlives a single rule call, so it is emptied first to keep refusals from elsewhere
  // out of the counts below.
  expand_limit_hits().clear();
  // 2^12 = 4096 products are still allowed. They collapse to 13 terms, a^12 through b^12.
  auto twelve = run(apply_expand_pow, pw(add({a, b}), I(12)));
  ASSERT_TRUE(twelve);
  // The limit counts the k^n products of the expansion, whatever form it takes.
  EXPECT_EQ(std::get<node::Add>(p.node(*twelve)).children.size(), 13u);
  EXPECT_TRUE(expand_limit_hits().empty());
  // 2^13 = 8192 products are too many, although only 14 terms would remain. Asking twice shows
  // that a repeated refusal of the same node is recorded once.
  ExprId thirteen = pw(add({a, b}), I(13));
  EXPECT_FALSE(run(apply_expand_pow, thirteen));
  EXPECT_FALSE(run(apply_expand_pow, thirteen));
  // The count depends on the terms as well as the exponent: 3^4 = 81 products pass, while 3^8 =
  // 6561 are refused even though 8 is a smaller exponent than 12.
  EXPECT_TRUE(run(apply_expand_pow, pw(add({a, b, c}), I(4))));
  EXPECT_FALSE(run(apply_expand_pow, pw(add({a, b, c}), I(8))));
  // Three refusals so far but two entries: the 13th power once and the 8th power of the three-term
  // sum. The first entry is the earlier refusal.
  ASSERT_EQ(expand_limit_hits().size(), 2u);
  EXPECT_EQ(expand_limit_hits()[0].node, thirteen);
  // A wide sum squared or a product of many sums would not fit either.
  std::vector<ExprId> wide;
  // Squaring a sum of 1000 terms means 1000^2 = 1,000,000 products, so even the smallest real
  // power can go past the limit.
  for (int k = 0; k < 1000; ++k) wide.push_back(Sk("w", k));
  EXPECT_FALSE(run(apply_expand_pow, pw(add(wide), I(2))));
  std::vector<ExprId> sums;
  // Twenty sums of two terms each would multiply out to 2^20 = 1,048,576 products.
  for (int k = 0; k < 20; ++k) sums.push_back(add({Sk("u", k), I(1)}));
  EXPECT_FALSE(run(apply_expand_mul, mul(sums)));
  // Leaves the record empty, so the refusals provoked here are not seen by whatever reads it next.
  expand_limit_hits().clear();
}

// exp(A)·exp(B) equals exp(A + B) only when A and B commute, so both rules that merge exponentials
// decline there. With commuting exponents, exp(a) and exp(b) may move past A and B, but A and B
// themselves keep their order.
TEST_F(Rules, NonCommutativeProductsKeepTheirOrder) {
  ExprId A = NC("A"), B = NC("B"), C = NC("C");
  // A·(B + C) is A·B + A·C, never B·A + C·A.
  check({
      {"A(B+C)", apply_expand_mul, mul({A, add({B, C})}), add({mul({A, B}), mul({A, C})})},
      {"(B+C)A", apply_expand_mul, mul({add({B, C}), A}), add({mul({B, A}), mul({C, A})})},
      {"exp(A)exp(B)", apply_collect_exp, mul({f("exp", A), f("exp", B)}), no},
      {"exp(A)exp(B) log/exp", apply_product_of_exps, mul({f("exp", A), f("exp", B)}), no},
      {"A exp(a) B exp(b)", apply_collect_exp, mul({A, f("exp", a), B, f("exp", b)}),
       mul({A, B, f("exp", add({a, b}))})},
  });
  // A·B·sin² + B·A·cos² is no Pythagorean pair.
  ExprId s2 = pw(f("sin", x), I(2)), c2 = pw(f("cos", x), I(2));
  EXPECT_FALSE(run(apply_pythagorean_multi_angle, add({mul({A, B, s2}), mul({B, A, c2})})));
  // With the same order A·B in front of both squares the pair is genuine, which shows that the
  // refusal before it is due to the order alone.
  EXPECT_TRUE(run(apply_pythagorean_multi_angle, add({mul({A, B, s2}), mul({A, B, c2})})));
}

// These identities match exact shapes, so most of them are shown with a near miss: a wrong sign, a
// wrong coefficient or different arguments.
TEST_F(Rules, Trigonometric) {
  // Builds the square of a call, the form in which the Pythagorean and double-angle rules expect
  // sin², cos², sinh² and cosh².
  auto sq = [&](const char* fn, ExprId arg) { return pw(f(fn, arg), I(2)); };
  ExprId two_x = mul({I(2), x});
  // A shared coefficient is carried through: 3sin² + 3cos² + 2 gives 3 + 2 = 5, and with a symbol
  // a it gives a + b. The double-angle rules are stricter: 2·sin·cos is rewritten but 4·sin·cos is
  // not, and 2cos² - 2sin² is left alone. The negative-argument rule needs a coefficient of
  // exactly -1, so sin(-2x) and sin(-1) stay as they are.
  check({
      {"sin(-x)", apply_sin_neg, f("sin", neg(x)), mul({I(-1), f("sin", x)})},
      {"cos(-x)", apply_cos_neg, f("cos", neg(x)), f("cos", x)},
      {"sin(-2x)", apply_sin_neg, f("sin", mul({I(-2), x})), no},
      {"sin(-1)", apply_sin_neg, f("sin", I(-1)), no},
      {"tan(x)", apply_tan_expand, f("tan", x), mul({f("sin", x), pw(f("cos", x), I(-1))})},
      {"tan(x,y)", apply_tan_expand, p.func("tan", {x, y}), no},
      {"sin²+cos²", apply_sin_sq_plus_cos_sq, add({sq("sin", x), sq("cos", x)}), I(1)},
      {"3sin²+3cos²+2", apply_sin_sq_plus_cos_sq, add({mul({I(3), sq("sin", x)}), mul({I(3), sq("cos", x)}), I(2)}),
       I(5)},
      {"a sin²+a cos²+b", apply_sin_sq_plus_cos_sq, add({mul({a, sq("sin", x)}), mul({a, sq("cos", x)}), b}),
       add({b, a})},
      {"sin²x+cos²y", apply_sin_sq_plus_cos_sq, add({sq("sin", x), sq("cos", y)}), no},
      {"sin²(2x)+cos²(2x)", apply_pythagorean_multi_angle, add({sq("sin", two_x), sq("cos", two_x)}), I(1)},
      {"multi angle", apply_pythagorean_multi_angle,
       add({mul({sq("sin", y), sq("sin", x)}), mul({sq("sin", y), sq("cos", x)})}), sq("sin", y)},
      {"cosh²-sinh²", apply_cosh_sq_minus_sinh_sq, add({sq("cosh", x), neg(sq("sinh", x))}), I(1)},
      {"-cosh²+sinh²", apply_cosh_sq_minus_sinh_sq, add({neg(sq("cosh", x)), sq("sinh", x)}), no},
      {"cosh²+sinh²", apply_cosh_sq_minus_sinh_sq, add({sq("cosh", x), sq("sinh", x)}), no},
      {"2 sin cos", apply_sin_double_angle, mul({I(2), f("sin", x), f("cos", x)}), f("sin", two_x)},
      {"2a sin cos", apply_sin_double_angle, mul({I(2), a, f("sin", x), f("cos", x)}), mul({a, f("sin", two_x)})},
      {"4 sin cos", apply_sin_double_angle, mul({I(4), f("sin", x), f("cos", x)}), no},
      {"sin cos", apply_sin_double_angle, mul({f("sin", x), f("cos", x)}), no},
      {"cos²-sin²", apply_cos_double_angle, add({sq("cos", x), neg(sq("sin", x))}), f("cos", two_x)},
      {"2cos²-2sin²", apply_cos_double_angle, add({mul({I(2), sq("cos", x)}), mul({I(-2), sq("sin", x)})}), no},
      {"sin(a)cos(b)-cos(a)sin(b)", apply_sin_angle_sub,
       add({mul({f("sin", a), f("cos", b)}), mul({I(-1), f("cos", a), f("sin", b)})}),
       f("sin", add({a, mul({I(-1), b})}))},
      {"only one partner", apply_sin_angle_sub, add({mul({f("sin", a), f("cos", b)}), x}), no},
  });
  // cos(a)cos(b) + sin(b)sin(a): the cos factors' stored order picks the sign of the difference.
  ExprId ca = f("cos", a), cb = f("cos", b);
  // cos(a - b) and cos(b - a) are equal in value but are different nodes, so the expected result
  // cannot simply be written down as a - b.
  auto r = run(apply_cos_angle_sub, add({mul({ca, cb}), mul({f("sin", b), f("sin", a)})}));
  ASSERT_TRUE(r);
  // Reads the order in which the product stores its two cosines, which is the order the rule goes
  // by.
  const auto& cc = std::get<node::Mul>(p.node(mul({ca, cb}))).children;
  // The two arguments are copied out here, before the expected expression is built and adds nodes
  // to the pool.
  ExprId u = std::get<node::Func>(p.node(cc[0])).args[0], v = std::get<node::Func>(p.node(cc[1])).args[0];
  EXPECT_EQ(*r, f("cos", add({u, mul({I(-1), v})})));
}

// log(exp(u)) = u holds on the principal branch when u is real, so the rule has to establish from
// domains and known functions that u is real, and declines when it cannot.
TEST_F(Rules, LogarithmsAndExponentials) {
  // A non-negative symbol makes its square root real, and a non-zero one is accepted as real too,
  // while the plain real x under a root or logarithm may give a complex value.
  ExprId n = S("n", Domain::NonNegative), nz = S("w", Domain::NonZero);
  auto le = [&](ExprId e) { return f("log", f("exp", e)); };
  // The exponent's form counts along with the domain: x^3 is real for a real x, but x^(1/2) is not
  // for a negative one. asin(x) leaves the reals outside [-1, 1], whereas erf(x) never does. Only
  // the head `log` is matched here, so the same expression with `ln` is declined. A fractional
  // power of exp(x) is not pulled inside either.
  check({
      {"log(exp(x)) real", apply_log_of_exp, le(x), x},
      {"log(exp(p))", apply_log_of_exp, le(pos), pos},
      {"log(exp(w)) nonzero", apply_log_of_exp, le(nz), nz},
      {"log(exp(z)) complex", apply_log_of_exp, le(cx), no},
      {"log(exp(2x+1))", apply_log_of_exp, le(add({mul({I(2), x}), I(1)})), add({mul({I(2), x}), I(1)})},
      {"ln(exp(x))", apply_log_of_exp, f("ln", f("exp", x)), no},
      {"log(exp(sqrt(n)))", apply_log_of_exp, le(f("sqrt", n)), f("sqrt", n)},
      {"log(exp(sqrt(x)))", apply_log_of_exp, le(f("sqrt", x)), no},
      {"log(exp(p^(1/2)))", apply_log_of_exp, le(pw(pos, R(1, 2))), pw(pos, R(1, 2))},
      {"log(exp(x^(1/2)))", apply_log_of_exp, le(pw(x, R(1, 2))), no},
      {"log(exp(x^3))", apply_log_of_exp, le(pw(x, I(3))), pw(x, I(3))},
      {"log(exp(log(p)))", apply_log_of_exp, le(f("log", pos)), f("log", pos)},
      {"log(exp(log(x)))", apply_log_of_exp, le(f("log", x)), no},
      {"log(exp(asin(x)))", apply_log_of_exp, le(f("asin", x)), no},
      {"log(exp(erf(x)))", apply_log_of_exp, le(f("erf", x)), f("erf", x)},
      // Complex for some real x (li below 0, dilog past 1, W below −1/e, Ci below 0), or unknown.
      {"log(exp(li(x)))", apply_log_of_exp, le(f("li", x)), no},
      {"log(exp(dilog(x)))", apply_log_of_exp, le(f("dilog", x)), no},
      {"log(exp(W(x)))", apply_log_of_exp, le(f("lambert_w", x)), no},
      {"log(exp(Ci(x)))", apply_log_of_exp, le(f("Ci", x)), no},
      {"log(exp(f(x)))", apply_log_of_exp, le(f("f", x)), no},
      {"exp(a)exp(b)", apply_product_of_exps, mul({f("exp", a), f("exp", b)}), f("exp", add({a, b}))},
      {"exp(a)c", apply_product_of_exps, mul({f("exp", a), c}), no},
      {"exp(x)^3", apply_pow_of_exp, pw(f("exp", x), I(3)), f("exp", mul({I(3), x}))},
      {"exp(x)^(1/2)", apply_pow_of_exp, pw(f("exp", x), R(1, 2)), no},
  });
}

// Both rules act on a product of exactly two generators; a third factor or a numeric coefficient
// makes the Pauli rule decline.
TEST_F(Rules, PauliAndClifford) {
  // Declared Complex to match the generators that the rule puts into its results; a symbol of the
  // same name in another domain is a different node.
  ExprId sx = NC("sx", Domain::Complex), sy = NC("sy", Domain::Complex), sz = NC("sz", Domain::Complex);
  // Has to be the same node as the unit in the rule's results, or the rows with a factor of i
  // would not compare equal.
  ExprId i = S("ImagUnit", Domain::Complex);
  ExprId e1 = NC("cliff_e1"), e2 = NC("cliff_e2");
  // Swapping two different Pauli generators flips the sign: sx·sy = i·sz but sy·sx = -i·sz. For
  // the Clifford pair only e1·e2 is rewritten, to -e2·e1, and e2·e1 is declined; rewriting both
  // ways would go back and forth without end. Generators of the two families do not mix.
  check({
      {"sx·sx", apply_pauli_algebra, mul({sx, sx}), I(1)},
      {"sx·sy", apply_pauli_algebra, mul({sx, sy}), mul({i, sz})},
      {"sy·sx", apply_pauli_algebra, mul({sy, sx}), mul({I(-1), i, sz})},
      {"sz·sy", apply_pauli_algebra, mul({sz, sy}), mul({I(-1), i, sx})},
      {"three generators", apply_pauli_algebra, mul({sx, sy, sz}), no},
      {"with coefficient", apply_pauli_algebra, mul({I(2), sx, sy}), no},
      {"commutative names", apply_pauli_algebra, mul({S("sx"), S("sy")}), no},
      {"e1·e2", apply_clifford_orthogonal, mul({e1, e2}), mul({I(-1), e2, e1})},
      {"e2·e1", apply_clifford_orthogonal, mul({e2, e1}), no},
      {"e1·e1", apply_clifford_orthogonal, mul({e1, e1}), I(1)},
      {"e1·sx", apply_clifford_orthogonal, mul({e1, sx}), no},
  });
  // A Real user symbol "sz" is not the Complex generator the table builds.
  ExprId rx = NC("sx"), ry = NC("sy");
  // The rule still fires on these Real symbols, since its answer is read here without a check.
  // What differs is the sz inside the answer, which is the Complex one.
  EXPECT_NE(*run(apply_pauli_algebra, mul({rx, ry})), mul({i, NC("sz")}));
}

}  // namespace
