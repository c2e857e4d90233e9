/*
 * Checks the text handed to an e-graph engine and the term syntax that carries expressions to it
 * and back. The first half builds programs from an EgraphConfig and a root term, compares the
 * default one whole, and then looks at selected fragments as options change. The second half
 * prints an expression as a term and parses it again with the name-to-id map filled in during
 * printing, which the parser needs to resolve variables. It also feeds the parser a very deep sum
 * and a set of malformed terms it must refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "simplify/egraph_program.hpp"
#include "simplify/egraph_term.hpp"

using namespace quorvane;

namespace {

// The default program, line by line: the disjoint layout, every rule, no option line.
const char* const kDefaultProgram = R"(
(datatype Expr
  (Num i64)
  (Var String)
  (Add Expr Expr)
  (Mul Expr Expr)
  (Pow Expr Expr)
  (Sin Expr)
  (Cos Expr)
  (Exp Expr)
  (Log Expr)
  (Sqrt Expr)
  (Fn String Expr))

; ── match-disjoint shrink groups (distinct LHS root symbols) ────────────────
(ruleset shrink-add)
(rewrite (Add ?x (Num 0)) ?x :ruleset shrink-add)
(rewrite (Add (Num 0) ?x) ?x :ruleset shrink-add)
(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink-add)
(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink-add)

(ruleset shrink-mul)
(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink-mul)
(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink-mul)
(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink-mul)
(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink-mul)
(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink-mul)
(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink-mul)

(ruleset shrink-pow)
(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink-pow)
(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink-pow)

(ruleset explore-trig)
(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset explore-trig)
(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset explore-trig)
(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore-trig)
(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore-trig)

(ruleset explore-log)


(ruleset explore-mul)
(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore-mul)

; ── constant folding ──────────────────────────────────────────────────────────
(ruleset const-fold)
(rule ((= e (Add (Num ?a) (Num ?b))))
      ((union e (Num (+ ?a ?b))))
      :ruleset const-fold)
(rule ((= e (Mul (Num ?a) (Num ?b))))
      ((union e (Num (* ?a ?b))))
      :ruleset const-fold)
; Integer powers are folded after extraction: the engine's 64-bit ^ is exclusive or.

; ── phased schedule ───────────────────────────────────────────────────────────
(let __expr (Var "a0"))
(run shrink-add 5)
(run shrink-mul 5)
(run shrink-pow 5)
(run const-fold 3)
(run explore-trig 3)
(run explore-log 3)
(run explore-mul 3)
(run shrink-add 5)
(run shrink-mul 5)
(run shrink-pow 5)
(run const-fold 3)
(extract __expr)

)";

// Returns the text from the start of `from`, included, up to the next `to`, excluded. `from` must
// occur: otherwise `a` is npos and substr throws std::out_of_range. If only `to` is absent, the
// result runs to the end of the text.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find(from);
  const size_t b = text.find(to, a);
  return text.substr(a, b - a);
}

TEST(EgraphProgram, DefaultTextIsExact) {
  // The comparison covers whitespace too: the raw literal opens with a newline, and the empty
  // explore-log group leaves two blank lines. Any change to a rule, its order or the spacing must
  // be repeated in kDefaultProgram.
  EXPECT_EQ(egraph_program_text(EgraphConfig{}, "(Var \"a0\")"), kDefaultProgram);
}

TEST(EgraphProgram, LayoutsAndOptions) {
  EgraphConfig combined;
  combined.disjoint_schedule = false;
  combined.include_trig_rules = false;
  const std::string text = egraph_program_text(combined, "(Num 1)");
  // With the trig rules off, their place stays as an empty line, hence three newlines before the
  // one remaining explore rule.
  EXPECT_NE(text.find("(ruleset explore)\n\n\n(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)\n"),
            std::string::npos);
  // One shrink group and one explore group replace the per-operator ones, so each round has a
  // single run line for them.
  EXPECT_EQ(between(text, "(let __expr", "(extract"),
            "(let __expr (Num 1))\n(run shrink 5)\n(run const-fold 3)\n(run explore 3)\n(run shrink 5)\n"
            "(run const-fold 3)\n");
  // The log/exp switch changes nothing in the combined layout.
  combined.include_log_exp_rules = false;
  EXPECT_EQ(egraph_program_text(combined, "(Num 1)"), text);

  EgraphConfig disjoint;
  disjoint.include_log_exp_rules = false;
  disjoint.include_trig_rules = false;
  // A zero count tells two cases apart below: explore-mul is still scheduled, with 0, while the
  // trig and log runs vanish because their switches are off. Their rulesets are declared all the
  // same, only empty.
  disjoint.explore_iters = 0;
  disjoint.iter_limit = 7;
  const std::string d = egraph_program_text(disjoint, "(Num 1)");
  // The option line must come before the datatype; without a limit the text keeps its leading
  // newline and goes straight to the datatype.
  EXPECT_TRUE(d.starts_with("\n(set-option iteration_limit 7)\n(datatype Expr\n"));
  EXPECT_NE(d.find("(ruleset explore-trig)\n\n\n(ruleset explore-log)\n\n\n(ruleset explore-mul)\n"), std::string::npos);
  EXPECT_EQ(d.find("(run explore-trig"), std::string::npos);
  EXPECT_EQ(d.find("(run explore-log"), std::string::npos);
  EXPECT_NE(d.find("(run explore-mul 0)\n"), std::string::npos);
  EXPECT_TRUE(egraph_program_text(EgraphConfig{}, "x").starts_with("\n(datatype Expr\n"));
}

}  // namespace

namespace {

TEST(EgraphTerm, RoundTripAndDeepSums) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  // Mixes node shapes on purpose: erf has no constructor of its own in the datatype, unlike sin,
  // and 1/2 is not an integer that Num could hold.
  const ExprId e = p.add({p.func("sin", {p.pow(x, p.integer_i64(2))}), p.mul({p.integer_i64(-3), y}),
                          p.func("erf", {x}), p.rational_i32(1, 2)});
  EgraphTermContext context;
  const auto text = expr_to_term(context, e, p, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bindings, "");
  // Comparing ids asks for the very same pool node, not merely an equal value.
  EXPECT_EQ(term_to_expr(text->root, p, context.ids), e);
  // A left-nested sum as deep as the engine may print reads back in one pass.
  const int n = 100000;
  // For n = 2 this spells (Add (Add (Num 0) (Var "a0")) (Var "a0")); a parser recursing once per
  // level would need 100000 frames.
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "(Add ";
  deep += "(Num 0)";
  for (int i = 0; i < n; ++i) deep += " (Var \"a0\"))";
  absl::flat_hash_map<std::string, ExprId> ids{{"a0", x}};
  const auto sum = term_to_expr(deep, p, ids);
  ASSERT_TRUE(sum);
  // The nested pairs become one flat sum: n copies of x plus the 0, which the parser neither drops
  // nor folds.
  EXPECT_EQ(std::get<node::Add>(p.node(*sum)).children.size(), size_t(n + 1));
  // Covers empty input, too few and too many arguments, a name not in `ids`, a missing
  // parenthesis, a number beyond 64 bits, an unknown constructor and trailing text.
  for (std::string_view bad : {"", "(Add (Num 1))", "(Var \"zz\")", "(Num 1", "(Pow (Num 1) (Num 2) (Num 3))",
                               "(Num 99999999999999999999)", "(Bogus (Num 1))", "(Num 1) extra"})
    EXPECT_FALSE(term_to_expr(bad, p, ids)) << bad;
}

}  // namespace
