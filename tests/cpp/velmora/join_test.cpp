// Generic join against naive nested loops, and semi-naive against naive evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "velmora/engine/egraph.hpp"
#include "velmora/gj/query_instruction.hpp"
#include "velmora/gj/row_trie.hpp"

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
  std::vector<std::array<int64_t, 4>> q;
};

std::string facts(const Db& db) {
  std::string out;
  for (auto [a, b] : db.r) out += "(R " + std::to_string(a) + " " + std::to_string(b) + ")\n";
  for (auto [a, b] : db.s) out += "(S " + std::to_string(a) + " " + std::to_string(b) + ")\n";
  for (auto [a, b] : db.t) out += "(T " + std::to_string(a) + " " + std::to_string(b) + ")\n";
  for (auto [a, b, c, d] : db.q)
    out += "(Q " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) +
           ")\n";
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
    for (int i = int(rng() % 30); i-- > 0;)
      db.q.push_back({int64_t(rng() % domain), int64_t(rng() % domain), int64_t(rng() % domain),
                      int64_t(rng() % domain)});
    EGraph eg;
    std::string program =
        "(relation R (i64 i64))\n(relation S (i64 i64))\n(relation T (i64 i64))\n"
        "(relation Tri (i64 i64 i64))\n(relation Const (i64 i64))\n(relation Diag (i64))\n(relation Sum (i64 i64 i64))\n"
        "(rule ((R a b) (S b c) (T a c)) ((Tri a b c)))\n"
        "(rule ((R a 1) (S a b)) ((Const a b)))\n"
        "(rule ((R a a) (T a b) (< a b)) ((Diag a)))\n"
        "(rule ((R a b) (= c (+ a b)) (S b c)) ((Sum a b c)))\n"
        // `a` narrows every atom first: the tries cut below one value of it are given back
        // before the next value's.
        "(relation Star (i64 i64 i64))\n(rule ((R a b) (S a c) (T a c)) ((Star a b c)))\n"
        // `a` and `d` come last, each from one atom: the last two levels run as two loops.
        "(relation Path (i64 i64 i64 i64))\n(rule ((R a b) (S b c) (T c d)) ((Path a b c d)))\n"
        // `c` and `d` come last from Q, under a trie cut below `a` (given back before the
        // next `a`), and reached again for each value of `e`.
        "(relation Q (i64 i64 i64 i64))\n(relation Copy (i64 i64 i64 i64))\n(relation Wide (i64 i64 i64 i64 i64))\n"
        "(rule ((Q a b c d)) ((Copy a b c d)))\n(rule ((Q a b c d) (R a e)) ((Wide a b c d e)))\n" +
        facts(db) + "(run 1)\n";
    auto r = eg.run_program_text(std::nullopt, program);
    ASSERT_TRUE(r) << r.error().text();
    std::set<Tuple> tri, cst, diag, sum, star, path, copy, wide;
    for (auto [a, b, c, d] : db.q) {
      copy.insert({a, b, c, d});
      for (auto [a2, e] : db.r)
        if (a2 == a) wide.insert({a, b, c, d, e});
    }
    for (auto [a, b] : db.r) {
      for (auto [b2, c] : db.s)
        for (auto [c2, d] : db.t)
          if (b2 == b && c2 == c) path.insert({a, b, c, d});
      for (auto [a2, c] : db.s)
        for (auto [a3, c2] : db.t)
          if (a2 == a && a3 == a && c2 == c) star.insert({a, b, c});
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
    EXPECT_EQ(rows_of(eg, "Star"), star);
    EXPECT_EQ(rows_of(eg, "Path"), path);
    EXPECT_EQ(rows_of(eg, "Copy"), copy);
    EXPECT_EQ(rows_of(eg, "Wide"), wide);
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


// Each first-column value with its second-column values.
using Groups = std::vector<std::pair<int64_t, std::vector<int64_t>>>;

// Splitting rows by a column gives the values in the order they first appear, and each
// value's rows in storage order: the join's match order, which decides the e-class ids
// that rule heads make, rests on it. A slice of rows split again (the rows of one value
// split by the next column) shows the order inside each group.
struct SplitCase {
  const char* name;
  std::vector<ColumnCheck> checks;
  Groups groups;
};

// The values of the children of `t` by a's column, in order (none for a null trie).
std::vector<int64_t> values_below(TrieArena& arena, RowTrie* t, const RowAccess& a) {
  std::vector<int64_t> out;
  if (!t) return out;
  arena.expand(*t, a);
  for (uint32_t k = 0; k < arena.kids_count(*t); ++k) out.push_back(as_i64(arena.kid(*t, a, k).first));
  return out;
}

// Splits the rows of a two-column table by the first column, then each group by the
// second: each first value with the second values of its rows, in the order the trie gives.
Groups split_twice(const Function& f, const std::vector<ColumnCheck>& checks) {
  RowAccess by_first, by_second;
  by_first.function = by_second.function = &f;
  by_first.column = 0;
  by_second.column = 1;
  by_first.checks = by_second.checks = checks;
  TrieArena arena;
  RowTrie* root = arena.root(nullptr);
  arena.expand(*root, by_first);
  Groups got;
  for (uint32_t i = 0; i < arena.kids_count(*root); ++i) {
    auto [value, child] = arena.kid(*root, by_first, i);
    got.emplace_back(as_i64(value), values_below(arena, child, by_second));
  }
  return got;
}

class TrieSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TrieSplit, GroupsInOrderOfFirstAppearanceRowsInStorageOrder) {
  EGraph eg;
  // Rows in storage order; the third column is 1 on the rows a constant check keeps.
  auto r = eg.run_program_text(std::nullopt,
                               "(relation R (i64 i64 i64))\n"
                               "(R 2 1 1)\n(R 1 5 0)\n(R 2 0 1)\n(R 3 4 1)\n(R 1 3 1)\n(R 2 7 0)\n(R 1 6 1)\n");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(split_twice(eg.functions().at(Symbol("R")), GetParam().checks), GetParam().groups);
}

ColumnCheck third_is_one() {
  ColumnCheck c;
  c.column = 2;
  c.value = Value{1};
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    VelmoraGenericJoin, TrieSplit,
    ::testing::Values(SplitCase{"every_row", {}, {{2, {1, 0, 7}}, {1, {5, 3, 6}}, {3, {4}}}},
                      SplitCase{"rows_a_check_keeps", {third_is_one()}, {{2, {1, 0}}, {3, {4}}, {1, {3, 6}}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// A whole-range root that finds a value's child through a column index gives the child its
// own split gives: the rows in range that the atom takes, in storage order, whether the
// root was split before or not.
TEST(VelmoraGenericJoin, ARootFindingByIndexGivesTheChildOfItsSplit) {
  EGraph eg;
  std::string program = "(relation R (i64 i64 i64))\n";
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i)
    program += "(R " + std::to_string(rng() % 12) + " " + std::to_string(i) + " " + std::to_string(rng() % 2) + ")\n";
  ASSERT_TRUE(eg.run_program_text(std::nullopt, program));
  const Function& f = eg.functions().at(Symbol("R"));
  auto index = std::make_shared<ColumnIndex>(Symbol("i64"));
  LargeVector<uint32_t> numbers;
  index->file(
      [&](auto&& file) {
        for (size_t p = 0; p < f.rows().size(); ++p) file(f.rows()[p].input(0), uint32_t(p));
      },
      numbers);
  RowAccess by_first, by_second;
  by_first.function = by_second.function = &f;
  by_first.column = 0;
  by_second.column = 1;
  by_first.checks = by_second.checks = {third_is_one()};
  for (bool split_first : {false, true}) {
    TrieArena plain, indexed;
    RowTrie* split = plain.root(nullptr);
    RowTrie* found = indexed.root(nullptr);
    indexed.find_children_by(*found, index);
    if (split_first) indexed.expand(*found, by_first);
    for (int64_t v = 0; v < 13; ++v)
      EXPECT_EQ(values_below(indexed, indexed.child_of(*found, by_first, Value{uint64_t(v)}), by_second),
                values_below(plain, plain.child_of(*split, by_first, Value{uint64_t(v)}), by_second))
          << "value " << v << (split_first ? " after a split" : "");
  }
}

// The pairs of values below a slice, listed straight from its rows, are those its trie
// gives: its children by one column in order, and below each its distinct values of the
// next in order, for groups of one row, of a few rows and of more than a handful (where
// values repeat, as when a column neither level reads tells the rows apart).
struct PairsBelowCase {
  const char* name;
  int rows;
  int64_t uppers, lasts;  // values drawn from [0, uppers) and [0, lasts)
};

class TriePairsBelow : public ::testing::TestWithParam<PairsBelowCase> {};

TEST_P(TriePairsBelow, AreThoseOfTheSplitTrie) {
  std::mt19937 rng(5);
  const auto& c = GetParam();
  std::string program = "(relation R (i64 i64 i64 i64))\n";
  for (int i = 0; i < c.rows; ++i)
    program += "(R " + std::to_string(rng() % 2) + " " + std::to_string(int64_t(rng() % c.uppers)) + " " +
               std::to_string(int64_t(rng() % c.lasts)) + " " + std::to_string(i) + ")\n";
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, program);
  ASSERT_TRUE(r) << r.error().text();
  const Function& f = eg.functions().at(Symbol("R"));
  RowAccess by[3];
  for (size_t k = 0; k < 3; ++k) {
    by[k].function = &f;
    by[k].column = k;
  }
  for (int64_t x = 0; x < 2; ++x) {
    TrieArena arena;
    RowTrie* slice = arena.child_of(*arena.root(nullptr), by[0], Value{uint64_t(x)});
    ASSERT_NE(slice, nullptr);
    LargeVector<std::pair<Value, Value>> listed;
    arena.pairs_below(*slice, by[1], by[2], listed);
    std::vector<std::pair<int64_t, int64_t>> got, want;
    for (auto [a, b] : listed) got.emplace_back(as_i64(a), as_i64(b));
    arena.expand(*slice, by[1]);
    for (uint32_t i = 0; i < arena.kids_count(*slice); ++i) {
      auto [a, child] = arena.kid(*slice, by[1], i);
      for (int64_t b : values_below(arena, child, by[2])) want.emplace_back(as_i64(a), b);
    }
    EXPECT_EQ(got, want) << "slice of x = " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(VelmoraGenericJoin, TriePairsBelow,
                         ::testing::Values(PairsBelowCase{"single_rows", 40, 1000000, 1000000},
                                           PairsBelowCase{"few_rows_values_repeat", 40, 8, 3},
                                           PairsBelowCase{"many_rows_values_repeat", 400, 3, 40}),
                         [](const ::testing::TestParamInfo<PairsBelowCase>& info) { return std::string(info.param.name); });

// Past a handful of rows a split finds each row's group by hashing its value: values
// that share a hash slot, or wrap past the table's end, still get one group each, also
// when they come back after the table has grown for more groups than it first held.
struct WideSplitCase {
  const char* name;
  int rows;
  int64_t spread;  // values drawn from [-spread, spread]
};

class WideTrieSplit : public ::testing::TestWithParam<WideSplitCase> {};

TEST_P(WideTrieSplit, MatchesFirstAppearanceGrouping) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int64_t> value(-GetParam().spread, GetParam().spread);
  std::string program = "(relation R (i64 i64))\n";
  Groups want;
  for (int i = 0; i < GetParam().rows; ++i) {
    const int64_t v = value(rng);
    program += "(R " + std::to_string(v) + " " + std::to_string(i) + ")\n";
    auto g = std::ranges::find(want, v, &Groups::value_type::first);
    if (g == want.end()) g = want.insert(want.end(), {v, {}});
    g->second.push_back(i);
  }
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, program);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(split_twice(eg.functions().at(Symbol("R")), {}), want);
}

INSTANTIATE_TEST_SUITE_P(VelmoraGenericJoin, WideTrieSplit,
                         ::testing::Values(WideSplitCase{"nine_rows_three_values", 9, 1},
                                           WideSplitCase{"nine_distinct_values", 9, 1000000},
                                           WideSplitCase{"many_rows_few_values", 500, 6},
                                           WideSplitCase{"many_distinct_values", 4000, int64_t(1) << 40},
                                           WideSplitCase{"values_return_after_the_table_grew", 20000, 1500}),
                         [](const ::testing::TestParamInfo<WideSplitCase>& info) { return std::string(info.param.name); });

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

// Matches come in the trie's order: by the plan's first column in order of first
// appearance, inside each group by the next column likewise, and so on. Applying a rule
// that copies each row of one atom files the copies in that order, whether the levels at
// the end run as frames or as nested loops: with one input column the last two levels,
// with four a chain of loops above them, with eleven more levels than run as loops.
class SingleAtomMatchOrder : public ::testing::TestWithParam<int> {};

// Positions of `rows` (which agree on the columns before `level`) in match order.
void trie_order(const Function& f, const std::vector<size_t>& columns, size_t level, const std::vector<size_t>& rows,
                std::vector<size_t>& out) {
  if (level == columns.size()) {
    out.insert(out.end(), rows.begin(), rows.end());
    return;
  }
  std::vector<uint64_t> keys;
  std::vector<std::vector<size_t>> groups;
  for (size_t p : rows) {
    const uint64_t v = f.column_value(f.rows()[p], columns[level]).bits;
    const auto at = std::find(keys.begin(), keys.end(), v);
    if (at == keys.end()) {
      keys.push_back(v);
      groups.push_back({p});
    } else {
      groups[size_t(at - keys.begin())].push_back(p);
    }
  }
  for (auto& g : groups) trie_order(f, columns, level + 1, g, out);
}

TEST_P(SingleAtomMatchOrder, CopiesFollowTheTrie) {
  const int arity = GetParam();
  std::string cols, vars;
  for (int i = 0; i < arity; ++i) {
    cols += " i64";
    vars += " v" + std::to_string(i);
  }
  std::string program = "(relation Q (" + cols + "))\n(relation Copy (" + cols + "))\n(rule ((Q" + vars +
                        ")) ((Copy" + vars + ")) :name \"copy\")\n";
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    program += "(Q";
    // Few values in the first columns, so groups there hold many rows.
    for (int c = 0; c < arity; ++c) program += " " + std::to_string(rng() % (c < 3 ? 2 + c : 40));
    program += ")\n";
  }
  EGraph eg;
  ASSERT_TRUE(eg.run_program_text(std::nullopt, program + "(run 1)\n"));
  // The columns in the plan's order, from its text: " Intersect @ slot sg=1 name  0: Q.column".
  std::vector<size_t> columns;
  std::istringstream plans(eg.rule_plans_text());
  for (std::string line; std::getline(plans, line);)
    if (const size_t at = line.rfind("Q."); at != std::string::npos) columns.push_back(std::stoul(line.substr(at + 2)));
  ASSERT_EQ(columns.size(), size_t(arity) + 1);  // the unit output is a variable too
  const Function& q = eg.functions().at(Symbol("Q"));
  std::vector<size_t> live;
  for (size_t p = 0; p < q.rows().size(); ++p)
    if (q.rows()[p].live()) live.push_back(p);
  std::vector<size_t> order;
  trie_order(q, columns, 0, live, order);
  std::vector<Tuple> want, got;
  for (size_t p : order) {
    Tuple t;
    for (int c = 0; c < arity; ++c) t.push_back(as_i64(q.rows()[p].input(size_t(c))));
    want.push_back(t);
  }
  for (const RowView r : eg.functions().at(Symbol("Copy")).rows()) {
    Tuple t;
    for (size_t c = 0; c < r.arity(); ++c) t.push_back(as_i64(r.input(c)));
    got.push_back(t);
  }
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(VelmoraGenericJoin, SingleAtomMatchOrder, ::testing::Values(1, 4, 11));

// Two atoms joined on their first column: below each value of it the levels of one atom
// come in its trie's order, and below each of those paths the other atom's, in its trie's
// order. The last levels of the first atom are listed as pairs from its slice of rows
// (no level below reads that atom), which must keep that order, also where a group holds
// many rows (few values in a column) and values repeat across groups.
struct TwoAtomCase {
  const char* name;
  int rows;
  int64_t spread_a, spread_b;  // the first atom's second and third columns from [0, spread)
};

class TwoAtomMatchOrder : public ::testing::TestWithParam<TwoAtomCase> {};

TEST_P(TwoAtomMatchOrder, EachAtomsLevelsFollowItsTrie) {
  const auto& c = GetParam();
  std::string program =
      "(relation R (i64 i64 i64))\n(relation S (i64 i64 i64))\n(relation Out (i64 i64 i64 i64 i64))\n"
      "(rule ((R x a b) (S x d e)) ((Out x a b d e)) :name \"join\")\n";
  // Each x first appears in the same order in both tables, so the matches' order of x does
  // not depend on which table the first level iterates.
  constexpr int64_t kXs = 3;
  std::mt19937 rng(13);
  for (int64_t x = 0; x < kXs; ++x) program += "(R " + std::to_string(x) + " 0 0)\n(S " + std::to_string(x) + " 0 0)\n";
  for (int i = 0; i < c.rows; ++i) {
    program += "(R " + std::to_string(rng() % kXs) + " " + std::to_string(int64_t(rng() % c.spread_a)) + " " +
               std::to_string(int64_t(rng() % c.spread_b)) + ")\n";
    program += "(S " + std::to_string(rng() % kXs) + " " + std::to_string(rng() % 5) + " " + std::to_string(i) + ")\n";
  }
  EGraph eg;
  auto r = eg.run_program_text(std::nullopt, program + "(run 1)\n");
  ASSERT_TRUE(r) << r.error().text();
  // The levels after the first, each " Intersect @ slot sg=1 name  atom: Table.column".
  std::map<std::string, std::vector<size_t>> columns;
  std::vector<std::string> atom_order;
  std::istringstream plans(eg.rule_plans_text());
  for (std::string line; std::getline(plans, line);) {
    if (line.find("sg=1") == std::string::npos) continue;
    const size_t dot = line.rfind('.');
    const std::string table = line.substr(dot - 1, 1);
    columns[table].push_back(std::stoul(line.substr(dot + 1)));
    if (atom_order.empty() || atom_order.back() != table) atom_order.push_back(table);
  }
  // One atom's levels, then the other's: the first atom's last two are the listed pairs.
  ASSERT_EQ(atom_order.size(), 2u) << eg.rule_plans_text();
  ASSERT_EQ(columns[atom_order[0]].size(), 3u);
  auto paths = [&](const std::string& table, int64_t x) {
    const Function& f = eg.functions().at(Symbol(table));
    std::vector<size_t> rows, order;
    for (size_t p = 0; p < f.rows().size(); ++p)
      if (f.rows()[p].live() && as_i64(f.rows()[p].input(0)) == x) rows.push_back(p);
    trie_order(f, columns[table], 0, rows, order);
    std::vector<std::pair<int64_t, int64_t>> out;
    for (size_t p : order) out.emplace_back(as_i64(f.rows()[p].input(1)), as_i64(f.rows()[p].input(2)));
    return out;
  };
  std::vector<Tuple> want, got;
  const bool r_first = atom_order[0] == "R";
  for (int64_t x = 0; x < kXs; ++x)
    for (auto [u, v] : paths(atom_order[0], x))
      for (auto [y, z] : paths(atom_order[1], x))
        want.push_back(r_first ? Tuple{x, u, v, y, z} : Tuple{x, y, z, u, v});
  for (const RowView row : eg.functions().at(Symbol("Out")).rows()) {
    Tuple t;
    for (size_t k = 0; k < row.arity(); ++k) t.push_back(as_i64(row.input(k)));
    got.push_back(t);
  }
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(VelmoraGenericJoin, TwoAtomMatchOrder,
                         ::testing::Values(TwoAtomCase{"rows_of_their_own", 30, 1000000, 1000000},
                                           TwoAtomCase{"few_rows_per_group", 40, 4, 6},
                                           TwoAtomCase{"many_rows_per_group", 300, 2, 50}),
                         [](const ::testing::TestParamInfo<TwoAtomCase>& info) { return std::string(info.param.name); });

TEST(VelmoraGenericJoin, PlanTextMarksACallWhoseOutputIsAlreadyBoundAsChecked) {
  EGraph eg;
  ASSERT_TRUE(eg.run_program_text(std::nullopt,
                                  "(relation R (i64 i64))\n(relation Out (i64))\n"
                                  "(rule ((R a b) (= b (+ a a))) ((Out a)) :name \"r\")\n(R 1 2)"));
  const std::string plans = eg.rule_plans_text();
  // b is the call's output variable, bound by R before the call.
  EXPECT_NE(plans.find(" Call Prim(+)(i64 i64 -> i64) [a, a, $+4] true\n"), std::string::npos) << plans;
}

class QueryInstructionText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(eg.run_program_text(std::nullopt, "(relation R (i64 i64))\n(relation Edge (i64 i64))"));
  }
  RowAccess access(const char* table, size_t column) {
    RowAccess a;
    a.function = &eg.functions().at(Symbol(table));
    a.column = column;
    return a;
  }
  QueryInstruction constant(size_t atom, RowAccess a, uint64_t bits) {
    QueryInstruction in;
    in.kind = QueryInstruction::Kind::ConstrainConstant;
    in.atom = atom;
    in.access = std::move(a);
    in.value = Value{bits};
    return in;
  }
  QueryInstruction intersect(size_t slot, const char* name, std::vector<std::pair<size_t, RowAccess>> accesses) {
    QueryInstruction in;
    in.slot = slot;
    in.name = Symbol(name);
    in.accesses = std::move(accesses);
    return in;
  }
  EGraph eg;
};

TEST_F(QueryInstructionText, OneLinePerInstructionWithItsFixedWords) {
  const std::vector<std::pair<QueryInstruction, std::string>> cases = {
      {constant(0, access("R", 1), 7), " ConstrainConstant 0 R.1 = Value { bits: 7 }\n"},
      {constant(12, access("Edge", 0), 18446744073709551615ull),
       " ConstrainConstant 12 Edge.0 = Value { bits: 18446744073709551615 }\n"},
      {intersect(3, "x", {{0, access("R", 0)}, {2, access("Edge", 1)}}), " Intersect @ 3 sg=2 x  0: R.0  2: Edge.1\n"},
      {intersect(0, "y", {{1, access("Edge", 0)}}), " Intersect @ 0 sg=1 y  1: Edge.0\n"},
  };
  for (const auto& [in, want] : cases) {
    std::ostringstream sink;
    EXPECT_TRUE(in.fmt(sink));
    EXPECT_EQ(sink.str(), want);
    // Through a reference, as a list of instructions is written.
    const QueryInstruction& ref = in;
    std::ostringstream twice;
    twice << ref << ref;
    EXPECT_EQ(twice.str(), want + want);
  }
}

TEST_F(QueryInstructionText, AFailedSinkIsReported) {
  std::ostringstream sink;
  sink.setstate(std::ios::badbit);
  EXPECT_FALSE(constant(0, access("R", 1), 7).fmt(sink));
  EXPECT_EQ(sink.str(), "");
}

}  // namespace
}  // namespace velmora
