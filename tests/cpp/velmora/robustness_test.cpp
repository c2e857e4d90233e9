// Mutated program texts never end the process: every failure comes back as an error.
#include <gtest/gtest.h>

#include <random>

#include "velmora/engine/egraph.hpp"

namespace velmora {
namespace {

// Starting text for every mutation round. It mixes declarations, rewrites, a merge function,
// queries and push/pop, so a few random edits can land in many different commands.
const char* kSeed = R"((datatype M (Num i64) (Var String) (Add M M) (Mul M M))
(ruleset s)
(rewrite (Add a b) (Add b a) :ruleset s)
(rewrite (Mul a (Add b c)) (Add (Mul a b) (Mul a c)) :ruleset s)
(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))) :ruleset s)
(function best (M) i64 :merge (min old new))
(relation edge (i64 i64))
(let t (Mul (Var "x") (Add (Num 1) (Num 2))))
(set (best t) 4)
(edge 1 2)
(run s 3)
(check (= t t))
(query-extract :variants 2 t)
(push)
(union t (Num 3))
(pop)
(print-function best 3)
(extract t)
)";

TEST(VelmoraRobustness, MutatedProgramsFailCleanly) {
  // The fixed seed, with plain modulo instead of library distributions, gives the same mutations
  // on every run, so a failing round can be reproduced.
  std::mt19937 rng(3);
  const std::string alphabet = "()\"; \n:=+-*0123456789abcdefxyzNumAddsetletrunpushpopunion";
  const std::string seed = kSeed;
  for (int round = 0; round < 400; ++round) {
    std::string text = seed;
    // Makes one to four edits: a draw of 3 starts k at 4 and the body runs four times.
    for (int k = 1 + int(rng() % 4); k-- > 0;) {
      // May equal text.size(), which the insertions accept as an append; the erase and overwrite
      // cases skip it.
      size_t pos = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          if (pos < text.size()) text.erase(pos, 1 + rng() % 6);
          break;
        case 1: text.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        case 2: {
          // The modulus cannot be zero: four edits remove at most 24 characters, far fewer than
          // the seed holds.
          size_t from = rng() % text.size();
          text.insert(pos, text.substr(from, rng() % 12));
          break;
        }
        default:
          if (pos < text.size()) text[pos] = alphabet[rng() % alphabet.size()];
      }
    }
    EGraph eg;
    int polls = 0;
    // Limits work by poll count, not time: the 2001st poll in a round is the first to request a
    // stop.
    eg.set_stop_callback([&] { return ++polls > 2000; });
    // Either outcome passes, since mutated text may still be valid. Rendering the error is inside
    // the check too, so it must not throw either.
    EXPECT_NO_THROW({
      auto r = eg.run_program_text(std::nullopt, text);
      if (!r) (void)r.error().text();
    }) << text;
  }
}

TEST(VelmoraRobustness, HostileInputs) {
  // Covers unbalanced parentheses, a negative count, and an integer one above the signed 64-bit
  // maximum. No stop callback is set, so each case must end by itself.
  const std::string cases[] = {
      std::string(100000, '('),
      std::string(100000, ')'),
      "(datatype E (Num i64))\n(subsume (Num 1))\n",
      "(datatype E (Num i64))\n(delete (Num 1))\n(extract (Num 1) -1)",
      "(query-extract :variants 9223372036854775808 x)",
      "(datatype E (A E))\n(extract (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A (A))))))))))))))))))))))))))",
      "(rule ((< x 1)) ())\n(run 1)",
      "(include \"/dev/null\")\n(check (= 1 1))",
      "(datatype E (Num i64))\n(function f () E :no-merge)\n(let g (f))\n(extract g)",
  };
  for (const auto& text : cases) {
    EGraph eg;
    EXPECT_NO_THROW({
      auto r = eg.run_program_text(std::nullopt, text);
      if (!r) (void)r.error().text();
    }) << text.substr(0, 200);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Nesting far past what an ordinary stack holds runs through every stage, including a
// failed check whose error carries the deep term back to the caller.
TEST(VelmoraRobustness, DeepNestingIsBoundedByMemoryOnly) {
  const size_t depth = 15000;
  std::string chain;
  for (size_t i = 0; i < depth; ++i) chain += "(S ";
  chain += "(Z)" + std::string(depth, ')');
  // Nests to the left: depth 3 would give (Add (Add (Var "x0") (Var "x1")) (Var "x2")). Spacing
  // matters because the extracted text is compared exactly.
  std::string sum;
  for (size_t i = 1; i < depth; ++i) sum += "(Add ";
  sum += "(Var \"x0\")";
  for (size_t i = 1; i < depth; ++i) sum += " (Var \"x" + std::to_string(i) + "\"))";
  EGraph eg;
  // x is extracted before its collapsing rewrite runs, so the whole chain must come back. t is
  // extracted after its rewrite, which drops the outer (Num 0) and leaves sum.
  auto r = eg.run_program_text(std::nullopt, "(datatype N (Z) (S N))\n(let x " + chain + ")\n(extract x)\n(check (= x " +
                                                 chain + "))\n(rewrite (S (S n)) n)\n(run 1)\n"
                                                 "(datatype M (Num i64) (Var String) (Add M M))\n"
                                                 "(rewrite (Add a (Num 0)) a)\n(let t (Add " + sum + " (Num 0)))\n"
                                                 "(run 1)\n(extract t)");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at(0), chain);
  EXPECT_EQ(r->at(1), sum);
  // Reuses the same EGraph because t must still be bound.
  auto failed = eg.run_program_text(std::nullopt, "(check (= t (Add " + sum + " (Num 1))))");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, EngineError::Kind::CheckError);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A rule body far longer than any fixed join depth runs and finds its match.
TEST(VelmoraRobustness, HugeFlatRuleBodyRuns) {
  std::string body;
  const int atoms = 1100;  // 2,201 join steps
  // Neighbouring atoms share a variable, and the single row (1, 1) satisfies them all by binding
  // every variable to 1, hence Hit 1.
  for (int i = 0; i < atoms; ++i) body += "(R x" + std::to_string(i) + " x" + std::to_string(i + 1) + ") ";
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, "(relation R (i64 i64))\n(relation Hit (i64))\n(R 1 1)\n(rule (" + body +
                                                 ") ((Hit x" + std::to_string(atoms) + ")))\n(run 1)\n(check (Hit 1))");
  ASSERT_TRUE(r) << r.error().text();
}

}  // namespace
}  // namespace velmora
