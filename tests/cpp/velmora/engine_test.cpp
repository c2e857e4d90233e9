// Programs run end to end on a fresh engine: output texts and error texts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <span>

#include "velmora/engine/egraph.hpp"
#include "velmora/util/log.hpp"

namespace velmora {
namespace {

struct Outcome {
  std::vector<std::string> outputs;
  std::string error;
};

Outcome run(const std::string& program) {
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, program);
  if (!r) return {{}, r.error().text()};
  return {*r, ""};
}

using Lines = std::vector<std::string>;

TEST(VelmoraEngine, SimplifierStyleProgramExtractsSimplifiedTerms) {
  const char* program = R"(
(datatype Math (Num i64) (Var String) (Add Math Math) (Mul Math Math) (Sub Math Math)
  (Sin Math) (Cos Math) (Pow Math Math))
(ruleset simp)
(ruleset const-fold)
(rewrite (Add a b) (Add b a) :ruleset simp)
(rewrite (Mul a b) (Mul b a) :ruleset simp)
(rewrite (Add a (Num 0)) a :ruleset simp)
(rewrite (Sub a a) (Num 0) :ruleset simp)
(rewrite (Add (Pow (Sin x) (Num 2)) (Pow (Cos x) (Num 2))) (Num 1) :ruleset simp)
(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))) :ruleset const-fold)
(rule ((= e (Mul (Num a) (Num b)))) ((union e (Num (* a b)))) :ruleset const-fold)
(let e1 (Add (Pow (Sin (Var "x")) (Num 2)) (Pow (Cos (Var "x")) (Num 2))))
(let e2 (Sub (Var "x") (Var "x")))
(let e3 (Add (Var "x") (Num 0)))
(let e4 (Add (Num 2) (Num 3)))
(let e5 (Mul (Add (Num 2) (Num 3)) (Sub (Var "y") (Var "y"))))
(run-schedule (saturate (seq simp const-fold)))
(extract e1)
(extract e2)
(extract e3)
(extract e4)
(extract e5)
)";
  Outcome o = run(program);
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.outputs, (Lines{"(Num 1)", "(Num 0)", "(Var \"x\")", "(Num 5)", "(Num 0)"}));
}

struct Case {
  const char* program;
  Lines outputs;
  const char* error;
};

TEST(VelmoraEngine, GoldenOutputs) {
  const Case cases[] = {
      {"", {}, ""},
      // Runs of empty texts collapse to one.
      {"(print-size)\n(print-size)\n(datatype E (Num i64))\n(let x (Num 1))\n(extract x)\n(print-size)\n(print-size)",
       {"", "(Num 1)", "Num: 1\nx: 1", "Num: 1\nx: 1"}, ""},
      // A merge program keeps the minimum when two rows meet after a union.
      {"(datatype E (Num i64) (Var String))\n(function best (E) i64 :merge (min old new))\n"
       "(set (best (Var \"a\")) 5)\n(set (best (Var \"b\")) 3)\n(union (Var \"a\") (Var \"b\"))\n(run 1)\n"
       "(print-function best 5)\n(relation edge (i64 i64))\n(edge 1 2)\n(print-function edge 5)\n(print-size edge)",
       {"(\n   (best (Var \"a\")) -> 3\n)\n", "(\n   (edge 1 2)\n)\n", "1"}, ""},
      // A subsumed row stays listed but no longer provides terms.
      {"(datatype E (Num i64) (Add E E))\n(rewrite (Add a b) (Add b a) :subsume)\n(let t (Add (Num 1) (Num 2)))\n"
       "(run 1)\n(extract t)\n(query-extract :variants 5 t)\n(print-function Add 5)",
       {"(Add (Num 2) (Num 1))", "(\n   (Add (Num 2) (Num 1))\n)",
        "(\n   (Add (Num 1) (Num 2)) -> (Add (Num 2) (Num 1))\n   (Add (Num 2) (Num 1)) -> (Add (Num 2) (Num 1))\n)\n"},
       ""},
      // Heads of lookups and unions only: literal arguments, a lookup's result read twice,
      // a lookup of a lookup's result (fetched ahead from the match), two unions.
      {"(datatype E (Num i64) (Neg E) (Add E E))\n"
       "(rule ((= e (Neg a))) ((let z (Add (Num 0) a)) (union e (Add z z)) (union (Num 7) (Add a (Num 7)))))\n"
       "(rule ((= e (Neg a))) ((union e (Add (Neg (Neg a)) (Num 0)))))\n(let n (Neg (Num 5)))\n(run 1)\n"
       "(check (= n (Add (Add (Num 0) (Num 5)) (Add (Num 0) (Num 5)))))\n(check (= (Num 7) (Add (Num 5) (Num 7))))\n"
       "(check (= n (Add (Neg (Neg (Num 5))) (Num 0))))\n(print-size)",
       {"Add: 4\nNeg: 2\nNum: 3\nn: 1"}, ""},
      // A head with no action at all is a head of lookups and unions with no step.
      {"(relation R (i64))\n(R 1)\n(R 2)\n(rule ((R a)) ())\n(run 2)\n(print-size R)", {"2"}, ""},
      // A global used in a rule head is bound by the query.
      {"(datatype E (Num i64) (Add E E))\n(let g (Num 7))\n(rule ((= a (Add x y))) ((union a g) (Add g g)))\n"
       "(Add (Num 1) (Num 2))\n(run 1)\n(check (= (Add (Num 1) (Num 2)) (Num 7)))\n(check (Add (Num 7) (Num 7)))",
       {}, ""},
      // Until-facts stop the run; saturation and simplify.
      {"(datatype N (Z) (S N))\n(relation le (N N))\n(rule ((= a (S b))) ((le b a)))\n"
       "(rule ((le a b) (le b c)) ((le a c)))\n(S (S (S (Z))))\n(run 100 :until (le (Z) (S (S (S (Z))))))\n"
       "(print-size le)\n(run-schedule (saturate (run)))\n(print-size le)\n(simplify (saturate (run)) (S (Z)))",
       {"6", "6", "(S (Z))"}, ""},
      // Costs: declared costs, literals of every primitive sort.
      {"(datatype E (Num i64) (Add E E :cost 5) (Big))\n(union (Add (Num 1) (Num 2)) (Big))\n(extract (Big))\n"
       "(extract (Add (Num 1) (Num 2)))\n(extract 3.0)\n(extract \"s\")\n(extract (bigint 42))\n"
       "(extract (bigrat (bigint 6) (bigint -8)))\n(extract true)\n(extract ())\n(extract 1e18)\n(extract NaN)",
       {"(Big)", "(Big)", "3.0", "\"s\"", "(from-string \"42\")", "(bigrat (from-string \"-3\") (from-string \"4\"))",
        "true", "()", "1000000000000000000.0", "NaN"},
       ""},
      // push/pop undo unions but keep outputs.
      {"(datatype E (Num i64))\n(push)\n(union (Num 1) (Num 2))\n(check (= (Num 1) (Num 2)))\n(extract (Num 2))\n"
       "(pop)\n(fail (check (= (Num 1) (Num 2))))\n(extract (Num 2))",
       {"(Num 1)", "(Num 2)"}, ""},
      {"(set-option interactive_mode 1)\n(ruleset r)", {"(done)", "(done)"}, ""},
      // Primitive sorts through checks.
      {"(check (= (+ 2 3) 5) (= (/ -7 2) -3) (= (% -7 2) -1) (= (<< 3 63) -9223372036854775808) (= (>> -1 63) -1))\n"
       "(check (= (log2 1024) 10) (= (min -1 1) -1) (= (ordering-min -1 1) 1) (= (ordering-max -1 1) -1))\n"
       "(check (= (to-string -42) \"-42\") (= (count-matches \"abababa\" \"aba\") 2) (= (count-matches \"abc\" \"\") 4))\n"
       "(check (= (replace \"aaaa\" \"aa\" \"b\") \"bb\") (= (replace \"ab\" \"\" \"-\") \"-a-b-\") (= (+ \"ab\" \"cd\") \"abcd\"))\n"
       "(check (= (=> true false) false) (= (xor true true) false) (= (not false) true) (= (bool-< 2 1) false))\n"
       "(check (= (to-string 1e16) \"1e16\") (= (to-string 1e15) \"1000000000000000.0\") (= (to-string 0.00001) \"1e-5\"))\n"
       "(check (= (to-i64 -1.9) -1) (= (to-i64 1e300) 9223372036854775807) (= (to-i64 NaN) 0) (= (min NaN 2.0) 2.0))\n"
       "(check (= (% -5.5 2.0) -1.5) (= (to-f64 9007199254740993) 9007199254740992.0) (= (neg 0.0) -0.0))\n"
       "(check (= (to-string (/ (bigint -7) (bigint 2))) \"-3\") (= (to-string (>> (bigint -7) 1)) \"-4\"))\n"
       "(check (= (to-string (bits (bigint -5))) \"3\") (= (to-string (from-string \"-007\")) \"-7\"))\n"
       "(check (= (to-string (from-string \"1_000\")) \"1000\") (= (to-string (& (bigint -1) (bigint 5))) \"5\"))\n"
       "(check (= (bigrat (bigint 2) (bigint 4)) (bigrat (bigint 1) (bigint 2))))\n"
       "(check (= (round (bigrat (bigint -5) (bigint 2))) (bigrat (bigint -3) (bigint 1))))\n"
       "(check (= (pow (bigrat (bigint -2) (bigint 1)) (bigrat (bigint -3) (bigint 1))) (bigrat (bigint -1) (bigint 8))))\n"
       "(check (= (sqrt (bigrat (bigint 8) (bigint 18))) (bigrat (bigint 2) (bigint 3))))\n"
       "(check (= (to-f64 (bigrat (bigint 1) (bigint 3))) 0.3333333333333333))\n"
       "(fail (check (< 2 1)))\n(fail (check (= (+ 9223372036854775807 1) 0)))\n(fail (check (/ 1.0 0.0)))\n"
       "(fail (check (from-string \" 5\")))\n(fail (check (sqrt (bigrat (bigint 2) (bigint 1)))))\n"
       "(fail (check (pow (bigrat (bigint 4) (bigint 1)) (bigrat (bigint 1) (bigint 2)))))\n"
       "(fail (check (!= \"a\" (+ \"\" \"a\"))))",
       {}, ""},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.program);
    EXPECT_EQ(o.error, c.error) << c.program;
    EXPECT_EQ(o.outputs, c.outputs) << c.program;
  }
}

struct ErrorCase {
  const char* program;
  const char* error;
};

TEST(VelmoraEngine, GoldenErrors) {
  const ErrorCase cases[] = {
      {"(constructor C () i64)", "In 1:1-22: (constructor C () i64)\nThe output type of constructor function C must be sort"},
      {"(function i64 () i64 :no-merge)", "In 1:1-31: (function i64 () i64 :no-merge)\nSort i64 already declared."},
      {"(function + (i64) i64 :no-merge)", "In 1:1-32: (function + (i64) i64 :no-merge)\nPrimitive + already declared."},
      {"(relation unstable-app (i64))", "In 1:1-29: (relation unstable-app (i64))\nPrimitive unstable-app already declared."},
      {"(function f (i64) i64 :no-merge)\n(sort f)", "In 2:1-8: (sort f)\nFunction already bound f"},
      {"(function f (Foo i64) Bar :no-merge)", "In 1:1-36: (function f (Foo i64) Bar :no-merge)\nUndefined sort Foo"},
      {"(datatype E (Num i64))\n(function g (E) E :no-merge)\n(rule ((Num x)) ((union (g (Num x)) (Num x))))",
       "In 3:25-35: (g (Num x))\nValue lookup of non-constructor function g in rule is disallowed."},
      {"(rule ((nothere x)) ((union y x)))", "In 1:8-18: (nothere x)\nUnbound function nothere"},
      {"(function f (i64) i64 :merge (+ old other))", "In 1:37-41: other\nUnbound symbol other"},
      {"(datatype E (Num i64))\n(let x (Num 1))\n(extract x \"two\")",
       "In 3:12-16: \"two\"\n Expect expression \"two\" to have type i64, but get type String"},
      {"(datatype E (Num i64))\n(Num 1 2)", "In 2:1-9: (Num 1 2)\nArity mismatch, expected 1 args: (Num 1 2)"},
      {"(rule ((= x (+ y z))) ())", "In 1:16-16: y\nFailed to infer a type for: y"},
      {"(datatype E (Num i64))\n(rule ((Num x)) ((let x 1)))", "In 2:18-26: (let x 1)\nVariable x was already defined"},
      {"(sort T (Foo i64))", "In 1:1-18: (sort T (Foo i64))\nPresort Foo not found."},
      {"(datatype E (Num i64))\n(check (= (Num 1) (Num 2)))",
       "In 2:1-27: (check (= (Num 1) (Num 2)))\nCheck failed: \n(= (Num 1) (Num 2))"},
      {"(function f (i64) i64 :no-merge)\n(set (f 1) 2)\n(set (f 1) 3)",
       "Illegal merge attempted for function f, Value { bits: 2 } != Value { bits: 3 }"},
      {"(function f (i64) i64 :no-merge)\n(f 7)", "Not found: No value found for f [Value { bits: 7 }]"},
      {"(+ 9223372036854775807 1)",
       "Evaluating primitive Prim(+) failed. (Prim(+) Value { bits: 9223372036854775807 } Value { bits: 1 })"},
      {"(function f (i64) i64 :merge (min old new))\n(set (f 1) 2)\n(subsume (f 1))", "Cannot subsume function with merge: f"},
      {"(datatype E (Num i64))\n(constructor Hidden () E :unextractable)\n(extract (Hidden))",
       "extraction failure: Value { bits: 0 }"},
      {"(datatype E (Num i64))\n(rule ((Num x)) () :ruleset nope)", "In 2:1-33: (rule ((Num x)) () :ruleset nope)\nNo such ruleset: nope"},
      {"(ruleset a)\n(unstable-combined-ruleset c a)\n(datatype E (Num i64))\n(rule ((Num x)) () :ruleset c)",
       "In 4:1-30: (rule ((Num x)) () :ruleset c)\nAttempted to add a rule to combined ruleset c. Combined rulesets may "
       "only depend on other rulesets."},
      {"(pop)", "In 1:1-5: (pop)\nTried to pop too much"},
      {"(fail (check (= 1 1)))", "In 1:1-22: (fail (check (= 1 1)))\nCommand should have failed."},
      {"(run nope 1)", "In 1:1-12: (run nope 1)\nNo such ruleset: nope"},
      {"(print-function nope 3)", "In 1:1-23: (print-function nope 3)\nUnbound function nope"},
      {"(set-option foo 1)", "Unknown option 'foo'"},
      // A stop inside `fail` is not the failure it expects: the run ends there.
      {"(fail (set-option foo 1))\n(check (= 1 2))", "Unknown option 'foo'"},
      {"(set-option interactive_mode \"x\")", "interactive_mode must be an integer"},
      {"(panic \"boom\")", "Panic: boom"},
      {"(datatype E (Num i64))\n(rule ((Num x)) ((Num (+ x 9223372036854775807))))\n(Num 1)\n(run 1)",
       "error while running actions for (rule ((Num x))\n      ((Num (+ x 9223372036854775807)))\n         ): Evaluating "
       "primitive Prim(+) failed. (Prim(+) Value { bits: 1 } Value { bits: 9223372036854775807 })"},
      {"(rewrite (Num 1) (Num 2) :subsume :when ((= 1 1)))\n", "In 1:10-16: (Num 1)\nUnbound function Num"},
      {"(datatype E (Num i64))\n(rewrite x (Num 2) :subsume)", "Subsumed rewrite must have a function call on the lhs"},
      {"(delete (+ 1 2))", "In 1:1-16: (delete (+ 1 2))\nUnbound function +"},
      {"(set (+ 1 2) 3)", "In 1:1-15: (set (+ 1 2) 3)\nUnbound function +"},
      {"(datatype E (Num i64))\n(function f (E) E :no-merge)\n(function g (E) E :no-merge)\n"
       "(rule ((Num x)) ((set (g (Num x)) (f (Num x)))))",
       "In 4:35-45: (f (Num x))\nValue lookup of non-constructor function f in rule is disallowed."},
      {"(check (= (value-eq 1 2 3) ()))", "In 1:11-26: (value-eq 1 2 3)\nArity mismatch, expected 2 args: (value-eq 1 2 3)"},
      {"(datatype E (Num i64) (Var String))\n(rule ((Num x) (Var x)) ())",
       "In 2:21-21: x\n Expect expression x to have type String, but get type i64"},
      {"(relation r (i64))\n(rule ((r x)) ((r (+ x 1.5))))",
       "All alternative definitions considered failed\n"
       "  In 2:22-22: x\n Expect expression x to have type String, but get type i64\n"
       "  In 2:24-26: 1.5\n Expect expression 1.5 to have type i64, but get type f64\n"
       "  In 2:22-22: x\n Expect expression x to have type f64, but get type i64\n"
       "  In 2:22-22: x\n Expect expression x to have type BigInt, but get type i64\n"
       "  In 2:22-22: x\n Expect expression x to have type BigRat, but get type i64\n"},
      {"(include \"/nonexistent/file.vmr\")", "In 1:1-33: (include \"/nonexistent/file.vmr\") Failed to read file /nonexistent/file.vmr"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.program).error, c.error) << c.program;
}

TEST(VelmoraEngine, FailedCommandKeepsEarlierOutputsForTheNextRun) {
  EGraph eg;
  ASSERT_FALSE(eg.run_program_text(std::nullopt, "(datatype E (Num i64))\n(extract (Num 1))\n(check (= 1 2))"));
  auto r = eg.run_program_text(std::nullopt, "(extract (Num 2))");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Lines{"(Num 1)", "(Num 2)"}));
}

TEST(VelmoraEngine, InteractiveModeMarksEachCoreCommand) {
  EGraph eg;
  ASSERT_FALSE(eg.run_program_text(std::nullopt, "(set-option interactive_mode 1)\n(datatype E (Num i64))\n(check (= 1 2))"));
  auto r = eg.run_program_text(std::nullopt, "");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Lines{"(done)", "(done)", "(done)", "(error)"}));
}

TEST(VelmoraEngine, FatalStopIsAnErrorAndTheEngineRefusesMore) {
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, "(panic \"stop here\")\n(extract 1)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineError::Kind::Stopped);
  auto again = eg.run_program_text(std::nullopt, "(extract 1)");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, EngineError::Kind::Stopped);
}

TEST(VelmoraEngine, StopCallbackEndsAnUnboundedSaturation) {
  EGraph eg;
  int polls = 0;
  eg.set_stop_callback([&] { return ++polls > 50; });
  // Every step makes a new number: saturation never ends on its own.
  auto r = eg.run_program_text(std::nullopt,
                               "(datatype N (Z) (S N))\n(rule ((= a (S b))) ((S a)))\n(S (Z))\n"
                               "(run-schedule (saturate (run)))");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "interrupted by the caller");
}

TEST(VelmoraEngine, BigNumbersPastTheCapGiveNoValue) {
  Outcome o = run("(fail (check (<< (bigint 1) 100000000)))\n"
                  "(fail (check (pow (bigrat (bigint 2) (bigint 1)) (bigrat (bigint 100000000) (bigint 1)))))\n"
                  "(check (<< (bigint 1) 1000))");
  EXPECT_EQ(o.error, "");
}

// Matches are held in 32-bit words until a value needs 64 bits: one arriving mid-search
// (a large or negative i64) widens what is already held, and every match still applies
// with its own values. Only the slots the actions read are kept (x and y, not z).
TEST(VelmoraEngine, MatchesWithWideValuesApplyUnchanged) {
  Outcome o = run("(function f (i64 i64) i64 :no-merge)\n(function g (i64) i64 :no-merge)\n"
                  "(set (f 1 9) 2)\n(set (f 5000000000 9) 7)\n(set (f -3 9) 4)\n(set (f 6 9) 5)\n"
                  "(rule ((= (f x z) y)) ((set (g x) (+ y 1))))\n(run 1)\n"
                  "(check (= (g 1) 3) (= (g 5000000000) 8) (= (g -3) 5) (= (g 6) 6))\n(print-function g 10)");
  ASSERT_EQ(o.error, "");
  ASSERT_EQ(o.outputs.size(), 1u);
  EXPECT_EQ(o.outputs[0], "(\n   (g 1) -> 3\n   (g 5000000000) -> 8\n   (g -3) -> 5\n   (g 6) -> 6\n)\n");
}

// Widening moves every match already held, over several chunks: 20,000 matches of
// small values, then one past 32 bits (a rule that sets values holds all its matches).
TEST(VelmoraEngine, MatchesWidenedAfterManyKeepTheirValues) {
  std::string program = "(function f (i64 i64) i64 :no-merge)\n(function g (i64) i64 :no-merge)\n";
  for (int i = 0; i < 20000; ++i) program += "(set (f " + std::to_string(i) + " 9) " + std::to_string(2 * i) + ")\n";
  program += "(set (f 5000000000 9) 7)\n(rule ((= (f x z) y)) ((set (g x) (+ y 1))))\n(run 1)\n(check";
  for (int i : {0, 1, 4096, 16383, 16384, 16385, 19999}) program += " (= (g " + std::to_string(i) + ") " + std::to_string(2 * i + 1) + ")";
  for (int i = 0; i < 20000; i += 97) program += " (= (g " + std::to_string(i) + ") " + std::to_string(2 * i + 1) + ")";
  Outcome o = run(program + " (= (g 5000000000) 8))\n");
  EXPECT_EQ(o.error, "");
}

TEST(VelmoraEngine, RepeatStopsAfterTheFirstStepWithoutChange) {
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt,
                               "(datatype E (Num i64))\n(rule ((Num x)) ((Num 2)))\n(Num 1)\n(run 3)\n(print-stats)");
  ASSERT_TRUE(r);
  // Two steps: the second changes nothing, so a third never runs. Each step advances
  // the clock twice.
  EXPECT_EQ(eg.timestamp(), 4u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(VelmoraEngine, ExtractionIsRecordedAsTheLastExtraction) {
  EGraph eg;
  ASSERT_TRUE(eg.run_program_text(std::nullopt, "(datatype E (Num i64) (Add E E))\n(extract (Add (Num 1) (Num 2)))"));
  const auto& last = eg.last_extraction();
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(last->variants);
  EXPECT_EQ(last->cost, 5u);  // Add 1 + two Num rows of 1 + their i64 literals of 1
  EXPECT_EQ(last->dag->term_text(last->terms.at(0)), "(Add (Num 1) (Num 2))");
  ASSERT_TRUE(eg.run_program_text(std::nullopt, "(extract (Num 1) 3)"));
  EXPECT_TRUE(eg.last_extraction()->variants);
  EXPECT_EQ(eg.last_extraction()->terms.size(), 1u);
}

TEST(VelmoraTypeConstraints, StockConstraintsAndTheirText) {
  TypeInfo info;
  auto i64 = info.get_sort_by_i64();
  auto x = AtomTerm::var(Span(), Symbol("x")), y = AtomTerm::var(Span(), Symbol("y")), r = AtomTerm::var(Span(), Symbol("r"));
  SimpleTypeConstraint simple(Symbol("f"), {i64, i64, i64}, Span());
  EXPECT_EQ(simple.get({x, y, r}, info).size(), 3u);
  auto mismatch = simple.get({x, r}, info);
  ASSERT_EQ(mismatch.size(), 1u);
  EXPECT_EQ(mismatch[0].kind, Constraint::Kind::Impossible);
  EXPECT_EQ(mismatch[0].impossible.expected, 3u);
  AllEqualTypeConstraint eq(Symbol("g"), Span(), 3, nullptr, info.get_sort_by_unit());
  auto cs = eq.get({x, y, r}, info);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].pretty(), "r = UnitSort");
  EXPECT_EQ(cs[1].pretty(), "y = x");
  EXPECT_EQ(eq.get({x, y, r, r}, info).size(), 1u);
  Constraint both;
  both.kind = Constraint::Kind::And;
  both.list = {Constraint::eq(x, y), Constraint::eq(y, r)};
  EXPECT_EQ(both.pretty(), "(x = y /\\ y = r)");
  // Float literal atoms compare as ordered floats.
  EXPECT_EQ(AtomTerm::literal(Span(), Literal::of_float(std::nan(""))), AtomTerm::literal(Span(), Literal::of_float(std::nan(""))));
}

}  // namespace
}  // namespace velmora

#include <thread>

namespace velmora {
namespace {

// Engines share only the interner and the big-number tables; separate engines may run
// on separate threads.
TEST(VelmoraEngine, EnginesRunOnSeparateThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(6);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([i, &results] {
      EGraph eg;
      auto r = eg.run_program_text(std::nullopt,
                                   "(datatype E (Num i64) (Add E E) (Big BigInt))\n"
                                   "(rewrite (Add a b) (Add b a))\n"
                                   "(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))))\n"
                                   "(let t (Add (Num " + std::to_string(i) + ") (Num 10)))\n(Big (bigint " +
                                       std::to_string(i) + "))\n(run 3)\n(extract t)");
      results[i] = r ? r->back() : r.error().text();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], "(Num " + std::to_string(i + 10) + ")");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Two equal-cost terms of one class: the chosen one must not depend on which row was
// stored first nor on the order names were interned in.
const char* kTiedClass = R"((datatype E (Var String) (Add E E))
(let a (Add (Var "beta") (Var "alpha")))
(union a (Add (Var "alpha") (Var "beta")))
(extract a)
)";
const char* kTiedClassSwapped = R"((datatype E (Var String) (Add E E))
(let a (Add (Var "alpha") (Var "beta")))
(union a (Add (Var "beta") (Var "alpha")))
(extract a)
)";

TEST(VelmoraExtraction, EqualCostsGoToTheSmallerTermWhateverTheRowOrder) {
  for (const char* program : {kTiedClass, kTiedClassSwapped}) {
    Outcome o = run(program);
    EXPECT_EQ(o.outputs, Lines{"(Add (Var \"alpha\") (Var \"beta\"))"}) << o.error;
  }
  // Smaller trees win before texts are compared, so a deep term never displaces a shallow one.
  Outcome o = run("(datatype E (Var String) (Neg E))\n(let a (Neg (Neg (Var \"a\"))))\n(union a (Var \"z\"))\n"
                  "(union (Neg (Var \"z\")) (Var \"z\"))\n(extract a)");
  EXPECT_EQ(o.outputs, Lines{"(Var \"z\")"}) << o.error;
}

// Runs the program in a child process that first interns the given names.
std::string extraction_in_child(const std::vector<std::string>& first_names, const char* program) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (auto& n : first_names) (void)Symbol(n);
    Outcome o = run(program);
    std::string text = o.outputs.empty() ? o.error : o.outputs.back();
    ssize_t w = write(fds[1], text.data(), text.size());
    _exit(w == ssize_t(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(VelmoraExtraction, SameProgramSameTermInEveryProcess) {
  // Commutativity fills the classes through the join, whose row order follows the values
  // of the interned names.
  const char* program = R"((datatype E (Var String) (Add E E) (Mul E E))
(rewrite (Add a b) (Add b a))
(rewrite (Mul a b) (Mul b a))
(rewrite (Mul a (Add b c)) (Add (Mul a b) (Mul a c)))
(let t (Mul (Var "q") (Add (Var "p") (Var "r"))))
(run 3)
(extract t)
)";
  std::string one = extraction_in_child({"r", "q", "p"}, program);
  std::string two = extraction_in_child({"p", "zz", "q", "yy", "r"}, program);
  EXPECT_EQ(one, two);
  EXPECT_EQ(one, "(Mul (Var \"q\") (Add (Var \"p\") (Var \"r\")))");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Associativity and commutativity over a sum of 8 variables would make thousands of
// nodes; a node cap or a byte cap ends the saturation early and the program goes on.
TEST(VelmoraEngine, SizeLimitsEndASaturationCleanly) {
  std::string sum = "(Var \"x0\")";
  for (int i = 1; i < 8; ++i) sum = "(Add " + sum + " (Var \"x" + std::to_string(i) + "\"))";
  const std::string program = "(datatype M (Var String) (Add M M))\n(rewrite (Add a b) (Add b a))\n"
                              "(rewrite (Add (Add a b) c) (Add a (Add b c)))\n(let t " + sum +
                              ")\n(run-schedule (saturate (run)))\n(extract t)\n(run 5)";
  EGraph unlimited;
  ASSERT_TRUE(unlimited.run_program_text(std::nullopt, program));
  EXPECT_FALSE(unlimited.size_limit_reached());
  const uint64_t full = unlimited.node_count();
  ASSERT_GT(full, 2000u);
  for (auto limits : {EGraph::SizeLimits{300, std::nullopt}, EGraph::SizeLimits{std::nullopt, 64 * 1024}}) {
    EGraph eg;
    eg.set_size_limits(limits);
    auto r = eg.run_program_text(std::nullopt, program);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(eg.size_limit_reached());
    EXPECT_LT(eg.node_count(), full / 2);
    ASSERT_EQ(r->size(), 1u);  // the extraction still answers, with a term of the same class
    EXPECT_EQ(r->at(0).size(), sum.size());
  }
}

// Applying a head of lookups checks the node cap every 256 matches, before the 256th:
// each match of this rule makes one row, so the rows made show where application stopped
// (1000 when the cap is never passed at a check).
TEST(VelmoraEngine, ApplyingLookupsChecksTheNodeCapEvery256Matches) {
  std::string program = "(datatype M (Num i64) (Wrap M))\n";
  for (int i = 0; i < 1000; ++i) program += "(Num " + std::to_string(i) + ")\n";
  program += "(rule ((= e (Num n))) ((Wrap e)))\n(run 1)\n";
  for (auto [cap, made] : {std::pair<uint64_t, size_t>{1100, 255}, {1255, 511}, {1300, 511}, {1600, 767}, {1767, 1000}}) {
    EGraph eg;
    eg.set_size_limits({cap, std::nullopt});
    auto r = eg.run_program_text(std::nullopt, program);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(eg.functions().at(Symbol("Wrap")).live_rows(), made) << "cap " << cap;
    if (made < 1000) {
      EXPECT_TRUE(eg.size_limit_reached()) << "cap " << cap;
    }
  }
}

// Associativity and commutativity saturate a sum of n variables to one e-class per
// non-empty subset of them and one e-node per ordered split of each subset:
// 3^n - 2^(n+1) + 1 sums. Saturation passes through several times as many rows, most of
// them rebuilt, compacted and re-indexed on the way, so a row lost or kept twice shows.
TEST(VelmoraEngine, AssociativityAndCommutativitySaturateToTheClosedForm) {
  for (int n : {5, 6, 7}) {
    std::string sum = "(Var \"x0\")";
    for (int i = 1; i < n; ++i) sum = "(Add " + sum + " (Var \"x" + std::to_string(i) + "\"))";
    EGraph eg;
    auto r = eg.run_program_text(std::nullopt, "(datatype M (Var String) (Add M M))\n(rewrite (Add a b) (Add b a))\n"
                                               "(rewrite (Add (Add a b) c) (Add a (Add b c)))\n(let t " + sum +
                                               ")\n(run-schedule (saturate (run)))\n(extract t)\n");
    ASSERT_TRUE(r) << r.error().text();
    uint64_t pow3 = 1, pow2 = 1;
    for (int i = 0; i < n; ++i) pow3 *= 3, pow2 *= 2;
    const Function& add = eg.functions().at(Symbol("Add"));
    EXPECT_EQ(add.live_rows(), pow3 - 2 * pow2 + 1) << n;
    std::set<uint64_t> classes;
    for (const char* table : {"Add", "Var"})
      for (const RowView row : eg.functions().at(Symbol(table)).rows())
        if (row.live()) classes.insert(eg.union_find().find(row.output().bits));
    EXPECT_EQ(classes.size(), pow2 - 1) << n;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->at(0).size(), sum.size()) << n;  // every term of the class has n leaves
  }
}

// Rules that only make e-nodes and union e-classes have their matches applied in chunks
// while the search still runs; a rule that sets a value (here one that never matches)
// makes the ruleset search everything first. Both give the same e-graph, down to
// the order of variants, with several chunks per search (tens of thousands of matches).
TEST(VelmoraEngine, MatchesAppliedDuringTheSearchGiveTheSameEGraph) {
  std::string sum = "(Var \"x0\")";
  for (int i = 1; i < 8; ++i) sum = "(Add " + sum + " (Var \"x" + std::to_string(i) + "\"))";
  const std::string rules = "(datatype M (Var String) (Add M M))\n(rewrite (Add a b) (Add b a))\n"
                            "(rewrite (Add (Add a b) c) (Add a (Add b c)))\n(relation Q (i64))\n"
                            "(function F (i64) i64 :no-merge)\n";
  const std::string rest = "(let t " + sum + ")\n(run-schedule (saturate (run)))\n(extract t)\n(extract t 5)\n" +
                           "(extract (Add (Var \"x3\") (Var \"x5\")) 3)\n(print-stats)\n";
  EGraph streamed, buffered;
  auto a = streamed.run_program_text(std::nullopt, rules + rest);
  auto b = buffered.run_program_text(std::nullopt, rules + "(rule ((Q x)) ((set (F x) 1)))\n" + rest);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a->at(i), b->at(i));
  EXPECT_EQ(streamed.node_count(), buffered.node_count());
  EXPECT_EQ(streamed.union_find().size(), buffered.union_find().size());
  uint64_t matches = 0;
  for (auto& [rule, n] : streamed.overall_report().rule_match_count) matches += n;
  uint64_t buffered_matches = 0;
  for (auto& [rule, n] : buffered.overall_report().rule_match_count) buffered_matches += n;
  EXPECT_EQ(matches, buffered_matches);
  EXPECT_GT(matches, 100000u);
}

// Applying a rule head of lookups and unions reads its first two lookups a few matches
// ahead. Here early matches make the rows that later ones look up (Leaf 1 to Leaf 40,
// but 7 and 21, do not exist until a match makes them), and the second lookup depends on the first
// one's result. The same head run by the general action machine (an added 0 makes it
// call a primitive) must make the same rows with the same e-class ids, in the same order:
// with small numbers, with numbers past 32 bits that widen the matches held, with a
// literal in the first lookup's key, and with a query variable the head never reads
// ahead of those it reads (a match keeps only the slots read).
TEST(VelmoraEngine, LookupsReadAheadGiveTheRowsOfTheGeneralMachine) {
  std::vector<int64_t> small, wide;
  for (int i = 1; i <= 40; ++i) small.push_back(i);
  for (int i = 1; i <= 40; ++i) wide.push_back(i % 3 == 0 ? 5000000000 + i : i % 3 == 1 ? -i : i);
  struct Head {
    const char* fast;
    const char* general;
    const char* query = "(R i) (R j)";
  };
  const Head heads[] = {
      {"(union (Node (Leaf i) (Leaf j)) (Node (Leaf j) (Leaf i)))",
       "(union (Node (Leaf (+ i 0)) (Leaf j)) (Node (Leaf j) (Leaf i)))"},
      {"(union (Node (Leaf 7) (Leaf j)) (Node (Leaf j) (Node (Leaf i) (Leaf 7))))",
       "(union (Node (Leaf (+ 7 0)) (Leaf j)) (Node (Leaf j) (Node (Leaf i) (Leaf 7))))"},
      {"(union (Node (Leaf j) (Leaf i)) (Node (Leaf i) (Leaf j)))",
       "(union (Node (Leaf (+ j 0)) (Leaf i)) (Node (Leaf i) (Leaf j)))", "(Z z) (R i) (R j)"},
  };
  for (const std::vector<int64_t>& numbers : {small, wide}) {
    std::string facts = "(datatype T (Leaf i64) (Node T T))\n(relation R (i64))\n(relation Z (i64))\n(Z 3)\n(Leaf " +
                        std::to_string(numbers[6]) + ")\n(Leaf " + std::to_string(numbers[20]) + ")\n";
    for (int64_t i : numbers) facts += "(R " + std::to_string(i) + ")\n";
    auto rows_after = [&](const std::string& query, const std::string& head) {
      EGraph eg;
      auto r = eg.run_program_text(std::nullopt, facts + "(rule (" + query + ") (" + head + "))\n(run 2)\n");
      EXPECT_TRUE(r) << r.error().text();
      std::vector<std::vector<uint64_t>> rows;
      for (const char* table : {"Leaf", "Node"})
        for (const RowView row : eg.functions().at(Symbol(table)).rows()) {
          if (!row.live()) continue;
          std::vector<uint64_t>& words = rows.emplace_back();
          for (size_t c = 0; c <= row.arity(); ++c) words.push_back(row.column(c).bits);
          words.push_back(eg.union_find().find(row.output().bits));
        }
      return std::pair(rows, eg.union_find().size());
    };
    for (const Head& head : heads) {
      const auto fast = rows_after(head.query, head.fast);
      EXPECT_EQ(fast, rows_after(head.query, head.general)) << head.fast;
      EXPECT_GT(fast.first.size(), 40u * 40u) << head.fast;
    }
    // One Leaf per number, one Node per ordered pair.
    EXPECT_EQ(rows_after(heads[0].query, heads[0].fast).first.size(), 40u + 40u * 40u);
  }
}

// A join can find far more matches than there are rows: every pair of 8,000 rows is
// 64 million matches, half a gigabyte held before any is applied. The search itself
// ends at the byte cap, and polls the stop callback while it runs.
TEST(VelmoraEngine, SearchesEndAtTheSizeLimitsBeforeTheirMatchesOutgrowThem) {
  std::string program = "(relation R (i64))\n(relation P (i64 i64))\n";
  for (int i = 0; i < 8000; ++i) program += "(R " + std::to_string(i) + ")\n";
  program += "(rule ((R a) (R b)) ((P a b)))\n(run 1)\n";
  auto peak_kib = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  const long before = peak_kib();
  EGraph eg;
  eg.set_size_limits({std::nullopt, 1 << 20});
  auto r = eg.run_program_text(std::nullopt, program);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(eg.size_limit_reached());
  EXPECT_LT(peak_kib() - before, 256 * 1024);
  EGraph stopped;
  int polls = 0;
  stopped.set_stop_callback([&] { return ++polls > 100; });
  auto s = stopped.run_program_text(std::nullopt, program);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "interrupted by the caller");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Records reach an installed sink only up to its level; by default none is formatted.
TEST(VelmoraLogging, RecordsGoToAnInstalledSinkUpToItsLevel) {
  std::vector<std::string> seen;
  const char* program = "(datatype E (Num i64))\n(function f (i64) i64 :no-merge)\n(set (f 1) 2)\n(push)\n(pop)\n"
                        "(check (= (f 1) 2))\n(print-size)\n(fail (check (= 1 2)))\n";
  EXPECT_FALSE(log_enabled(LogLevel::Info));
  set_log_sink(LogLevel::Info, [&](LogLevel, std::string_view target, std::string_view text) {
    seen.push_back(std::string(target) + " " + std::string(text));
  });
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, program);
  set_log_sink(LogLevel::Off, nullptr);
  ASSERT_TRUE(r) << r.error().text();
  const std::vector<std::string> expected = {
      "velmora Declared sort E.", "velmora Declared function Num.", "velmora Declared function f.",
      "velmora Pushed 1 levels.", "velmora Popped 1 levels.", "velmora Checked fact (= (f 1) 2).",
      "velmora Function Num has size 0", "velmora Function f has size 1",
      "velmora Command failed as expected: In 8:7-21: (check (= 1 2))\nCheck failed: \n(= 1 2)"};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(log_enabled(LogLevel::Error));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(VelmoraEngine, EchoModePrintsTheResolvedCommandsInsteadOfRunning) {
  EGraph eg;
  eg.set_echo_commands(true);
  auto r = eg.run_program_text(std::nullopt, "(datatype E (Num i64))\n(relation R (i64))\n(check (= 1 2))\n(push 2)\n"
                                             "(fail (pop))\n(print-size R)");
  ASSERT_TRUE(r) << r.error().text();  // the failing check was printed, not run
  EXPECT_EQ(*r, (Lines{"(sort E)", "(constructor Num (i64) E)", "(relation R (i64))", "(check (= 1 2))", "(push 2)",
                       "(fail (pop 1))", "(print-size R)"}));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A rule's matches keep only the slots its actions read, in the order given; a value past
// 32 bits moves every match held so far to 64-bit words. Unpacking must give back each
// match's kept slots whatever their number.
struct KeptSlotsCase {
  const char* name;
  std::vector<uint32_t> columns;
  bool wide_value;  // the last match holds a value past 32 bits
};

class MatchBufferKeptSlots : public ::testing::TestWithParam<KeptSlotsCase> {};

TEST_P(MatchBufferKeptSlots, UnpackGivesBackEachMatchsSlots) {
  const auto& columns = GetParam().columns;
  const size_t width = columns.size(), tuple_size = 8, count = 20000;  // past one chunk
  MatchBuffer buffer(columns);
  std::vector<std::vector<Value>> tuples;
  for (size_t i = 0; i < count; ++i) {
    std::vector<Value> t(tuple_size);
    for (size_t s = 0; s < tuple_size; ++s) t[s] = Value{i * 16 + s};
    if (GetParam().wide_value && i + 1 == count) t[columns.back()] = Value{uint64_t(1) << 40};
    buffer.push(t);
    tuples.push_back(std::move(t));
  }
  ASSERT_EQ(buffer.size(), count);
  // Unpacked in windows that start inside a chunk and cross into the next, into frames
  // wider than the kept slots, whose other words must be left alone.
  const size_t stride = width + 2, windows[] = {1, 16382, 33, 7, 16384};
  const Value untouched{~uint64_t(0)};
  for (size_t begin = 0, w = 0; begin < count; ++w) {
    const size_t n = std::min(count - begin, windows[w % std::size(windows)]);
    std::vector<Value> out(n * stride, untouched);
    buffer.unpack(begin, n, out.data(), stride);
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < width; ++k)
        ASSERT_EQ(out[i * stride + k], tuples[begin + i][columns[k]]) << "match " << begin + i << " kept slot " << k;
      for (size_t k = width; k < stride; ++k) ASSERT_EQ(out[i * stride + k], untouched) << "match " << begin + i;
    }
    begin += n;
  }
}

INSTANTIATE_TEST_SUITE_P(Velmora, MatchBufferKeptSlots,
                         ::testing::Values(KeptSlotsCase{"one", {5}, false}, KeptSlotsCase{"two", {6, 1}, false},
                                           KeptSlotsCase{"three", {0, 2, 7}, false},
                                           KeptSlotsCase{"four", {1, 3, 4, 6}, false},
                                           KeptSlotsCase{"six", {0, 1, 2, 4, 5, 7}, false},
                                           KeptSlotsCase{"four_widened", {1, 3, 4, 6}, true},
                                           KeptSlotsCase{"six_widened", {0, 1, 2, 4, 5, 7}, true}),
                         [](const ::testing::TestParamInfo<KeptSlotsCase>& info) { return std::string(info.param.name); });

// Pushing runs of pairs into two slots must store what pushing each match would: across
// chunks, with the two slots kept or not, and with a value past 32 bits in a kept slot of
// the pairs, in a slot the pairs leave as it is, or in a pair's slot the actions never read.
enum class WideAt { Nowhere, KeptPairSlot, FixedSlot, UnkeptPairSlot };
struct PairsCase {
  const char* name;
  std::vector<uint32_t> columns;
  size_t first, second;
  WideAt wide;
};

class MatchBufferPairs : public ::testing::TestWithParam<PairsCase> {};

TEST_P(MatchBufferPairs, StoresWhatPushingEachMatchStores) {
  const auto& c = GetParam();
  const size_t width = c.columns.size(), count = 40000;  // past two chunks
  const uint64_t wide = uint64_t(1) << 40;
  std::vector<Value> fixed(8);
  for (size_t s = 0; s < fixed.size(); ++s) fixed[s] = Value{100 + s};
  if (c.wide == WideAt::FixedSlot) fixed[c.columns.back()] = Value{wide};
  std::vector<std::pair<Value, Value>> pairs;
  for (uint64_t i = 0; i < count; ++i) pairs.emplace_back(Value{2 * i}, Value{2 * i + 1});
  if (c.wide == WideAt::KeptPairSlot || c.wide == WideAt::UnkeptPairSlot) pairs[30000].first = Value{wide};

  MatchBuffer each(c.columns), runs(c.columns);
  std::vector<Value> tuple = fixed;
  for (const auto& [a, b] : pairs) {
    tuple[c.first] = a;
    tuple[c.second] = b;
    each.push(tuple);
  }
  tuple = fixed;
  const size_t lengths[] = {1, 4095, 7000, 3};
  std::span<const std::pair<Value, Value>> rest(pairs);
  for (size_t k = 0; !rest.empty(); ++k) {
    const size_t n = std::min(rest.size(), lengths[k % 4]);
    uint64_t bits = 0;
    for (auto [a, b] : rest.first(n)) bits |= a.bits | b.bits;
    runs.push_pairs(tuple, c.first, c.second, rest.first(n), bits);
    rest = rest.subspan(n);
  }
  ASSERT_EQ(runs.size(), count);
  EXPECT_EQ(runs.bytes(), each.bytes());  // widened exactly when pushing each match widens
  std::vector<Value> want(count * width), got(count * width);
  each.unpack(0, count, want.data(), width);
  runs.unpack(0, count, got.data(), width);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "match " << i / width << " slot " << i % width;
}

INSTANTIATE_TEST_SUITE_P(
    Velmora, MatchBufferPairs,
    ::testing::Values(PairsCase{"none_kept", {}, 1, 2, WideAt::Nowhere},
                      PairsCase{"both_kept", {2, 0, 5, 1}, 1, 2, WideAt::Nowhere},
                      PairsCase{"second_kept", {3, 2}, 1, 2, WideAt::Nowhere},
                      PairsCase{"neither_kept", {0, 3, 4}, 1, 2, WideAt::Nowhere},
                      PairsCase{"six", {0, 1, 2, 4, 5, 7}, 4, 1, WideAt::Nowhere},
                      PairsCase{"kept_pair_widens", {2, 0, 5, 1}, 1, 2, WideAt::KeptPairSlot},
                      PairsCase{"fixed_widens", {2, 0, 5, 1}, 0, 2, WideAt::FixedSlot},
                      PairsCase{"unkept_pair_stays_narrow", {3, 2}, 1, 2, WideAt::UnkeptPairSlot}),
    [](const ::testing::TestParamInfo<PairsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
