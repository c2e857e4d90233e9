// Pattern matching, instantiation and user rules.
#include "../simplify/fixture.hpp"
#include "pattern/matcher.hpp"
#include "pattern/pattern_rule.hpp"
#include "simplify/entry_points.hpp"

using namespace quorvane;

namespace {

class Pattern : public qtest::ExprFixture {
 protected:
  ExprId X = S("X"), Y = S("Y"), Z = S("Z");  // literal symbols
};

TEST_F(Pattern, WildcardNames) {
  for (const char* w : {"a", "x1", "\u00aa", "\u03b1bc", "\u0430"}) EXPECT_TRUE(is_wildcard_name(w)) << w;
  for (const char* l : {"", "A", "1x", "_x", "$x$", "\u0391", "\u221e"}) EXPECT_FALSE(is_wildcard_name(l)) << l;
}

TEST_F(Pattern, EveryNodeMatchesAWildcard) {
  ExprId e = add({mul({X, Y}), f("sin", Z)});
  // Walk: the sum, X·Y, X, Y, sin(Z), Z.
  auto all = find_all_matches(x, e, p, true).value();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].at("x"), e);
  for (const Bindings& b : all) EXPECT_EQ(b.size(), 1u);
  // Without wildcards the pattern is the literal symbol.
  ExprId ex = add({x, f("g", x)});
  auto lit = find_all_matches(x, ex, p, false).value();
  ASSERT_EQ(lit.size(), 2u);
  EXPECT_TRUE(lit[0].empty());
}

TEST_F(Pattern, RepeatedWildcardsBindOneNode) {
  ExprId aa = raw_add({a, a});
  EXPECT_EQ(find_all_matches(aa, raw_add({Y, Y}), p, true).value().size(), 1u);
  EXPECT_EQ(find_all_matches(aa, add({Y, Z}), p, true).value().size(), 0u);
}

TEST_F(Pattern, TrailingWildcardTakesTheRest) {
  ExprId pat = raw_add({a, b});
  auto m = find_all_matches(pat, raw_add({X, Y, Z}), p, true).value();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].at("a"), X);
  EXPECT_EQ(m[0].at("b"), add({Y, Z}));
  EXPECT_TRUE(find_all_matches(raw_add({a, I(2)}), add({X, Y, Z}), p, true).value().empty());
}

TEST_F(Pattern, ReorderingOnlyInTheSearch) {
  ExprId pat = raw_mul({I(2), a});
  ExprId e = raw_mul({X, I(2)});
  EXPECT_EQ(find_all_matches(pat, e, p, true).value().size(), 1u);
  EXPECT_FALSE(match_rule_pattern(pat, e, {}, p));
  // Deeper than five levels the operands match in order only.
  ExprId deep_pat = raw_mul({I(2), a}), deep_e = raw_mul({X, I(2)});
  for (int i = 0; i < 6; ++i) {
    deep_pat = f("g", deep_pat);
    deep_e = f("g", deep_e);
  }
  EXPECT_FALSE(match_pattern_at(deep_pat, deep_e, {}, p, 0, true));
}

TEST_F(Pattern, LiteralsAndOpaqueNodes) {
  ExprId big = p.integer(BigInt(mpz_class("123456789012345678901234567890")));
  EXPECT_TRUE(match_rule_pattern(big, p.integer(BigInt(mpz_class("123456789012345678901234567890"))), {}, p));
  EXPECT_FALSE(match_rule_pattern(big, I(5), {}, p));
  EXPECT_TRUE(match_rule_pattern(X, S("X", Domain::Positive), {}, p));  // names only
  EXPECT_TRUE(match_rule_pattern(R(1, 2), R(1, 2), {}, p));
  EXPECT_FALSE(match_rule_pattern(F(1.0), F(2.0), {}, p));
}

TEST_F(Pattern, PermutationSearchIsBounded) {
  // Twelve distinct wildcards against twelve operands of which one never fits:
  // an exhaustive search would try 12! assignments.
  std::vector<ExprId> ws, es;
  for (int i = 0; i < 11; ++i) ws.push_back(f("h", Sk("w", i)));
  ws.push_back(f("k", a));
  for (int i = 0; i < 12; ++i) es.push_back(f("h", Sk("E", i)));
  ExprId pat = add(ws), e = add(es);
  EXPECT_TRUE(find_all_matches(pat, e, p, true).value().empty());
}

TEST_F(Pattern, InstantiationAndUserRules) {
  Bindings bound{{"a", X}};
  EXPECT_EQ(instantiate_pattern(add({a, b}), bound, p), add({X, b}));  // unbound b stays a symbol
  EXPECT_EQ(instantiate_pattern(pw(f("g", a), I(2)), bound, p), pw(f("g", X), I(2)));
  // g(a) → h(a, a): every step is named after the user rule.
  RuleList rules = pattern_rule_list({{f("g", a), p.func("h", {a, a})}});
  DerivedExpr d = simplify_with_rules(f("g", f("g", X)), p, rules);
  ExprId hx = p.func("h", {X, X});
  EXPECT_EQ(d.value, p.func("h", {hx, hx}));
  ASSERT_EQ(d.steps.size(), 2u);
  for (const RewriteStep& s : d.steps) EXPECT_EQ(s.rule, "pattern_rule");
  // A rule whose sides coincide never fires.
  RuleList same = pattern_rule_list({{f("g", a), f("g", a)}});
  EXPECT_TRUE(simplify_with_rules(f("g", X), p, same).steps.empty());
}

TEST_F(Pattern, NonTerminatingUserRuleStops) {
  RuleList rules = pattern_rule_list({{f("f", a), f("f", f("f", a))}});
  DerivedExpr d = simplify_with_rules(f("f", X), p, rules);
  EXPECT_NE(d.value, f("f", X));
}

}  // namespace
