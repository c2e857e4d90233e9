// Generic join against naive nested loops, and semi-naive against naive evaluation.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "velmora/engine/egraph.hpp"

namespace velmora {
namespace {

using Tuple = std::vector<int64_t>;

std::set<Tuple> rows_of(EGraph& eg, const char* table) {
  std::set<Tuple> out;
  const Function& f = eg.functions().at(Symbol(table));
  for (const RowView r : f.rows()) {
    if (!r.live()) continue;
    Tuple t;
    for (size_t i = 0; i < r.arity(); ++i) t.push_back(as_i64(r.input(i)));
    out.insert(t);
  }
  return out;
}

struct Db {
  std::vector<std::pair<int64_t, int64_t>> r, s, t;
};

std::string facts(const Db& db) {
  std::string out;
  for (auto [a, b] : db.r) out += "(R " + std::to_string(a) + " " + std::to_string(b) + ")\n";
  for (auto [a, b] : db.s) out += "(S " + std::to_string(a) + " " + std::to_string(b) + ")\n";
  for (auto [a, b] : db.t) out += "(T " + std::to_string(a) + " " + std::to_string(b) + ")\n";
  return out;
}

TEST(VelmoraGenericJoin, AgreesWithNestedLoopsOnRandomDatabases) {
  std::mt19937 rng(11);
  for (int round = 0; round < 25; ++round) {
    Db db;
    const int domain = 2 + int(rng() % 5);
    auto pick = [&](auto& rel) {
      for (int i = int(rng() % 15); i-- > 0;) rel.emplace_back(int64_t(rng() % domain), int64_t(rng() % domain));
    };
    pick(db.r);
    pick(db.s);
    pick(db.t);
    EGraph eg;
    std::string program =
        "(relation R (i64 i64))\n(relation S (i64 i64))\n(relation T (i64 i64))\n"
        "(relation Tri (i64 i64 i64))\n(relation Const (i64 i64))\n(relation Diag (i64))\n(relation Sum (i64 i64 i64))\n"
        "(rule ((R a b) (S b c) (T a c)) ((Tri a b c)))\n"
        "(rule ((R a 1) (S a b)) ((Const a b)))\n"
        "(rule ((R a a) (T a b) (< a b)) ((Diag a)))\n"
        "(rule ((R a b) (= c (+ a b)) (S b c)) ((Sum a b c)))\n" +
        facts(db) + "(run 1)\n";
    auto r = eg.run_program_text(std::nullopt, program);
    ASSERT_TRUE(r) << r.error().text();
    std::set<Tuple> tri, cst, diag, sum;
    for (auto [a, b] : db.r) {
      for (auto [b2, c] : db.s) {
        if (b2 != b) continue;
        for (auto [a2, c2] : db.t)
          if (a2 == a && c2 == c) tri.insert({a, b, c});
        if (c == a + b) sum.insert({a, b, c});
      }
      if (b == 1)
        for (auto [a2, c] : db.s)
          if (a2 == a) cst.insert({a, c});
      if (a == b)
        for (auto [a2, c] : db.t)
          if (a2 == a && a < c) diag.insert({a});
    }
    EXPECT_EQ(rows_of(eg, "Tri"), tri);
    EXPECT_EQ(rows_of(eg, "Const"), cst);
    EXPECT_EQ(rows_of(eg, "Diag"), diag);
    EXPECT_EQ(rows_of(eg, "Sum"), sum);
  }
}

// Saturated databases are the same with and without semi-naive evaluation.
TEST(VelmoraSemiNaive, ReachesTheSameSaturatedTables) {
  std::mt19937 rng(5);
  for (int round = 0; round < 10; ++round) {
    std::string edges;
    for (int i = 0; i < 14; ++i) edges += "(edge " + std::to_string(rng() % 9) + " " + std::to_string(rng() % 9) + ")\n";
    const std::string program =
        "(relation edge (i64 i64))\n(relation path (i64 i64))\n"
        "(rule ((edge a b)) ((path a b)))\n(rule ((path a b) (edge b c)) ((path a c)))\n" +
        edges + "(run-schedule (saturate (run)))\n";
    EGraph on, off;
    off.set_seminaive(false);
    ASSERT_TRUE(on.run_program_text(std::nullopt, program));
    ASSERT_TRUE(off.run_program_text(std::nullopt, program));
    EXPECT_EQ(rows_of(on, "path"), rows_of(off, "path"));
  }
  const char* rewrites = R"(
(datatype M (Num i64) (Var String) (Add M M) (Mul M M))
(rewrite (Add a b) (Add b a))
(rewrite (Mul a b) (Mul b a))
(rewrite (Add a (Add b c)) (Add (Add a b) c))
(rewrite (Mul a (Add b c)) (Add (Mul a b) (Mul a c)))
(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))))
(let t (Mul (Var "x") (Add (Num 1) (Add (Var "y") (Num 2)))))
(run-schedule (saturate (run)))
(print-size)
(extract t)
)";
  EGraph on, off;
  off.set_seminaive(false);
  auto a = on.run_program_text(std::nullopt, rewrites);
  auto b = off.run_program_text(std::nullopt, rewrites);
  ASSERT_TRUE(a) << a.error().text();
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(VelmoraGenericJoin, PlanTextListsOneInstructionPerLine) {
  EGraph eg;
  ASSERT_TRUE(eg.run_program_text(std::nullopt,
                                  "(relation R (i64 i64))\n(relation Out (i64))\n"
                                  "(rule ((R a 1) (R a b) (= c (+ a b))) ((Out c)) :name \"r\")\n(R 1 1)"));
  EXPECT_EQ(eg.rule_plans_text(),
            "r:\n"
            " ConstrainConstant 0 R.1 = Value { bits: 1 }\n"
            " Intersect @ 0 sg=2 a  0: R.0  1: R.0\n"
            // Ties go to the name interned last; the unit outputs of R are variables too.
            " Intersect @ 3 sg=1 $R5  1: R.2\n"
            " Intersect @ 2 sg=1 b  1: R.1\n"
            " Intersect @ 1 sg=1 $R4  0: R.2\n"
            " Call Prim(+)(i64 i64 -> i64) [a, b, $+6] false\n");
}

}  // namespace
}  // namespace velmora
