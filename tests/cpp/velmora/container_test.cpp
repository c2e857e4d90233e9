// Container sorts: the content store, canonicalisation after unions, and vector programs
// run end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "velmora/db/unionfind.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/sort/container.hpp"
#include "velmora/sort/container_sorts.hpp"
#include "velmora/typecheck/type_info.hpp"

namespace velmora {
namespace {

TEST(VelmoraContainers, StoreGivesOneIndexPerContentInOrderOfFirstInsertion) {
  ContentStore s;
  EXPECT_EQ(s.store({}), Value{0});
  EXPECT_EQ(s.store({Value{1}, Value{2}}), Value{1});
  EXPECT_EQ(s.store({}), Value{0});
  // The same values in another order are another content: the store compares element by element
  // and sorts nothing.
  EXPECT_EQ(s.store({Value{2}, Value{1}}), Value{2});
  EXPECT_EQ(s.store({Value{1}, Value{2}}), Value{1});
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.load(Value{2}), (Content{Value{2}, Value{1}}));
  // Three distinct contents hold the indexes 0 to 2, so 3 is the first index past the end and must
  // throw.
  EXPECT_THROW(s.load(Value{3}), FatalError);
}

// A vector sort over an e-class sort, with ids a = 0 and b = 1 united under root a.
struct VelmoraEqVector : ::testing::Test {
  TypeInfo info;
  ArcSort expr = std::make_shared<EqSort>(Symbol("Expr"));
  // The pointer is to const, yet the tests call store and canonicalize through it: both are const
  // members that can still add contents to the sort's store.
  std::shared_ptr<const ContainerSort> vec;
  UnionFind uf;
  void SetUp() override {
    // Expr is registered first because make_vec_sort is handed its element sort by name.
    // GoogleTest skips the test body if one of these assertions fails.
    ASSERT_TRUE(info.add_sort(expr, Span::internal("test", 1, 1)));
    auto made = make_vec_sort(info, Symbol("EV"), {Expr::var_(Span::internal("test", 1, 1), Symbol("Expr"))},
                              Span::internal("test", 1, 1));
    ASSERT_TRUE(made);
    vec = std::dynamic_pointer_cast<const ContainerSort>(*made);
    // The two calls hand out the ids 0 and 1; unite keeps its first argument as the root, so from
    // here on 1 stands for 0.
    uf.make_set();
    uf.make_set();
    uf.unite(0, 1);
  }
};

TEST_F(VelmoraEqVector, CanonicalizeReplacesIdsByRootsAndIsStableAfterwards) {
  EXPECT_TRUE(vec->is_eq_container_sort());
  // GoogleTest makes a new fixture for each test, so this is the first content of the store and
  // gets index 0, which the load further down relies on.
  Value v = vec->store({Value{1}, Value{0}});
  // Changes v in place and returns whether it changed: {1, 0} becomes {0, 0}, a new content with
  // an index of its own. Asking the store for {0, 0} afterwards must give that same index.
  EXPECT_TRUE(vec->canonicalize(v, uf));
  EXPECT_EQ(v, vec->store({Value{0}, Value{0}}));
  const Value again = v;
  // With roots alone in the vector there is nothing to replace, so the second call must report no
  // change and leave v as it is.
  EXPECT_FALSE(vec->canonicalize(v, uf));
  EXPECT_EQ(v, again);
  // The old content keeps its index: values issued earlier stay valid.
  EXPECT_EQ(vec->load(Value{0}), (Content{Value{1}, Value{0}}));
  int tracked = 0;
  // Each position is reported, repeated ids included: {0, 0} gives two calls, and is_eq_sort adds
  // 1 for each.
  vec->foreach_tracked_values(v, [&](const ArcSort& s, Value) { tracked += s->is_eq_sort(); });
  EXPECT_EQ(tracked, 2);
  // Unlike canonicalize, rebuild hands back the new value, so it can be given a temporary: {1}
  // comes back as the index of {0}.
  EXPECT_EQ(vec->rebuild(vec->store({Value{1}}), uf), vec->store({Value{0}}));
}

struct Case {
  const char* program;
  // One entry for each extract or print-size in the program, in program order; not looked at when
  // an error is expected.
  std::vector<std::string> outputs;
  const char* error;  // the start of the error text, or empty
};

// Runs each program in an e-graph of its own, so sorts and functions declared by one case cannot
// clash with those of the next. An empty error string demands success and exactly the listed
// outputs; otherwise the run must fail with that string somewhere in its error text. A failed
// ASSERT leaves this helper, which skips the remaining cases of the table but not the rest of the
// calling test.
void expect_cases(const std::vector<Case>& cases) {
  for (auto& c : cases) {
    EGraph eg;
    auto r = eg.run_program_text(std::nullopt, c.program);
    if (*c.error) {
      ASSERT_FALSE(r) << c.program;
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    } else {
      ASSERT_TRUE(r) << c.program << "\n" << r.error().text();
      EXPECT_EQ(*r, c.outputs) << c.program;
    }
  }
}

TEST(VelmoraContainers, VectorPrimitives) {
  // Popping an empty vector gives the empty vector, while vec-get and vec-remove have no value for
  // an index outside the vector. The checks that compare a vec-get with itself rely on this: the
  // two sides are the same expression, so such a check can fail only because the expression has no
  // value. Extraction prints the contents and not the way they were built, so a push of 7 onto
  // (vec-of 1) prints as (vec-of 1 7).
  expect_cases({
      {"(sort IV (Vec i64))\n(let v (vec-of 1 2 1))\n(check (= (vec-length v) 3))\n"
       "(check (= (vec-of) (vec-empty)))\n(check (= (vec-append) (vec-empty)))\n"
       "(check (= (vec-append (vec-of 1) (vec-of 2 1)) v))\n(check (!= (vec-of 1 2) (vec-of 2 1)))\n"
       "(check (= (vec-pop (vec-empty)) (vec-empty)))\n(check (= (vec-pop (vec-of 1 2)) (vec-of 1)))\n"
       "(check (= (vec-pop (vec-push (vec-of 1) 5)) (vec-of 1)))\n"
       "(check (= (vec-remove (vec-of 1 2 3) 0) (vec-of 2 3)))\n"
       "(check (= (vec-set (vec-of 1 2 3) 1 9) (vec-of 1 9 3)))\n(check (= (vec-get v 0) 1))\n"
       "(check (vec-contains v 2))\n(check (vec-not-contains v 5))\n"
       "(extract (vec-of 3 1))\n(extract (vec-empty))\n(extract (vec-push (vec-of 1) 7))",
       {"(vec-of 3 1)", "(vec-empty)", "(vec-of 1 7)"}, ""},
      // Failed tests and indexes outside the vector give no value.
      {"(sort IV (Vec i64))\n(check (vec-contains (vec-of 1) 5))", {}, "Check failed"},
      {"(sort IV (Vec i64))\n(check (vec-not-contains (vec-of 1) 1))", {}, "Check failed"},
      {"(sort IV (Vec i64))\n(check (= (vec-get (vec-of 1) -1) (vec-get (vec-of 1) -1)))", {}, "Check failed"},
      {"(sort IV (Vec i64))\n(check (= (vec-get (vec-of 1) 1) (vec-get (vec-of 1) 1)))", {}, "Check failed"},
      {"(sort IV (Vec i64))\n(let x (vec-remove (vec-of 1) 1))", {}, "Evaluating primitive Prim(vec-remove) failed."},
  });
}

TEST(VelmoraContainers, VectorsOfEClassesFollowUnions) {
  // In the first program Sum is applied to [b, a]. Once a and b are united the stored vector has
  // to become [a, a], or the lookup of (Sum (vec-of a a)) would miss its row. In the last one the
  // row for [Num 1, Num 2] holds 1; the rule writes 1 + 1 = 2 under the rebuilt vector, and the
  // merge keeps max(1, 2) = 2.
  expect_cases({
      {"(datatype E (Num i64) (Add E E))\n(sort EV (Vec E))\n(constructor Sum (EV) E)\n"
       "(let a (Num 1))\n(let b (Num 2))\n(union (Sum (vec-of b a)) (Num 5))\n(union a b)\n(run 1)\n"
       "(check (= (Sum (vec-of a a)) (Num 5)))\n(extract (vec-of a (Add a b)))\n(print-size Sum)",
       {"(vec-of (Num 1) (Add (Num 1) (Num 1)))", "1"}, ""},
      // The cheaper form of x is found only through a vector, after x's other form was
      // settled: what reads x must follow.
      {"(datatype E (Num i64) (Big E E E E) (Wrap E))\n(sort EV (Vec E))\n(constructor Pack (EV) E)\n"
       "(let x (Big (Num 1) (Num 1) (Num 1) (Num 1)))\n(union x (Pack (vec-of (Wrap (Num 2)))))\n"
       "(extract (Wrap x))",
       {"(Wrap (Pack (vec-of (Wrap (Num 2)))))"}, ""},
      // A rule builds vectors and reads them back with "rebuild" after unions.
      {"(datatype E (Num i64))\n(sort EV (Vec E))\n(function holds (EV) i64 :merge (max old new))\n"
       "(set (holds (vec-of (Num 1) (Num 2))) 1)\n(union (Num 1) (Num 2))\n"
       "(rule ((= n (holds v))) ((set (holds (rebuild v)) (+ n 1))))\n(run 1)\n"
       "(check (= (holds (vec-of (Num 1) (Num 1))) 2))",
       {}, ""},
  });
}

TEST(VelmoraContainers, VectorDeclarations) {
  // Nesting depends on what the inner vector holds: a vector of vectors of e-classes is refused, a
  // vector of vectors of i64 is accepted and prints back nested. The last program declares no
  // vector sort at all, and the name vec-get is still taken.
  expect_cases({
      {"(datatype E (Num i64))\n(sort EV (Vec E))\n(sort W (Vec EV))", {}, "Sort W definition is disallowed"},
      {"(sort U (Vec Missing))", {}, "Undefined sort Missing"},
      {"(sort IV (Vec i64))\n(sort IVV (Vec IV))\n(extract (vec-of (vec-of 1) (vec-empty)))",
       {"(vec-of (vec-of 1) (vec-empty))"}, ""},
      {"(function vec-get (i64) i64 :no-merge)", {}, "Primitive vec-get already declared."},
  });
}


TEST(VelmoraContainers, SetAndMapPrimitives) {
  // Sets are compared by sorted, distinct elements, so (set-of 2 1 2) has length 2 and set-get 0
  // of (set-of 2 1) is 1. Removing an absent element or key changes nothing, and inserting a
  // present key replaces its value. Maps print with the smallest key outermost. After x and y are
  // united, the set of both has one element, and the map entries x to 1 and y to 2 fall under one
  // key, where the 2 remains.
  expect_cases({
      {
       "(sort IS (Set i64))\n"
       "(check (= (set-of) (set-empty)))\n"
       "(check (= (set-of 2 1 2) (set-of 1 2)))\n"
       "(check (= (set-length (set-of 2 1 2)) 2))\n"
       "(check (= (set-get (set-of 2 1) 0) 1))\n"
       "(check (= (set-insert (set-of 1 2) 2) (set-of 1 2)))\n"
       "(check (= (set-remove (set-of 1 2) 3) (set-of 1 2)))\n"
       "(check (= (set-remove (set-of 1 2) 1) (set-of 2)))\n"
       "(check (= (set-diff (set-of 1 2) (set-of 1 2)) (set-empty)))\n"
       "(check (= (set-diff (set-of 1 2 3) (set-of 2)) (set-of 1 3)))\n"
       "(check (= (set-intersect (set-of 1 2) (set-empty)) (set-empty)))\n"
       "(check (= (set-intersect (set-of 1 2 5) (set-of 5 2 7)) (set-of 2 5)))\n"
       "(check (= (set-union (set-of 1 2) (set-empty)) (set-of 1 2)))\n"
       "(check (= (set-union (set-of 1 2) (set-of 3 2)) (set-of 1 2 3)))\n"
       "(check (set-contains (set-of 1 2) 2))\n"
       "(check (set-not-contains (set-of 1 2) 3))\n"
       "(extract (set-of 3 1))\n"
       "(extract (set-empty))\n"
       "(sort IM (Map i64 String))\n"
       "(check (= (map-insert (map-insert (map-empty) 1 \"a\") 1 \"b\") (map-insert (map-empty) 1 \"b\")))\n"
       "(check (= (map-length (map-insert (map-insert (map-empty) 1 \"a\") 1 \"b\")) 1))\n"
       "(check (= (map-insert (map-insert (map-empty) 2 \"b\") 1 \"a\") (map-insert (map-insert (map-empty) 1 \"a\") 2 \"b\")))\n"
       "(check (= (map-get (map-insert (map-empty) 1 \"a\") 1) \"a\"))\n"
       "(check (= (map-remove (map-insert (map-empty) 1 \"a\") 2) (map-insert (map-empty) 1 \"a\")))\n"
       "(check (= (map-remove (map-insert (map-empty) 1 \"a\") 1) (map-empty)))\n"
       "(check (map-contains (map-insert (map-empty) 1 \"a\") 1))\n"
       "(check (map-not-contains (map-insert (map-empty) 1 \"a\") 2))\n"
       "(extract (map-insert (map-insert (map-empty) 1 \"a\") 2 \"b\"))\n"
       "(extract (map-empty))\n"
       "(datatype E (Num i64))\n"
       "(sort ES (Set E))\n"
       "(sort EM (Map E i64))\n"
       "(let x (Num 1))\n"
       "(let y (Num 2))\n"
       "(let s (set-of x y))\n"
       "(let m (map-insert (map-insert (map-empty) x 1) y 2))\n"
       "(union x y)\n"
       "(run 1)\n"
       "(extract (set-length (rebuild s)))\n"
       "(extract (rebuild m))\n",
       {"(set-of 1 3)", "(set-of)", "(map-insert (map-insert (map-empty) 2 \"b\") 1 \"a\")", "(map-empty)", "1",
        "(map-insert (map-empty) (Num 1) 2)"},
       ""},
      {"(sort IS (Set i64))\n(check (set-contains (set-of 1) 5))", {}, "Check failed"},
      {"(sort IS (Set i64))\n(check (= (set-get (set-of 1) -1) (set-get (set-of 1) -1)))", {}, "Check failed"},
      {"(sort IM (Map i64 i64))\n(check (map-contains (map-empty) 1))", {}, "Check failed"},
      {"(sort IM (Map i64 i64))\n(check (= (map-get (map-empty) 1) (map-get (map-empty) 1)))", {}, "Check failed"},
  });
}

// Table rows keyed by sets and maps of e-classes merge when their keys become equal.
TEST(VelmoraContainers, SetAndMapRowsFollowUnions) {
  // Uniting x and y turns {x, y} into {x}, so the two size rows meet and the merge keeps max(2, 1)
  // = 2. The map {x: 1, y: 2} becomes {x: 2}, which is why the second weight row is keyed by x
  // with value 2: the rows then meet and min(7, 9) = 7 stays. Both tables must end with one row.
  expect_cases({
      {"(datatype E (Num i64))\n(sort ES (Set E))\n(sort EM (Map E i64))\n"
       "(function size (ES) i64 :merge (max old new))\n(function weight (EM) i64 :merge (min old new))\n"
       "(let x (Num 1))\n(let y (Num 2))\n(set (size (set-of x y)) 2)\n(set (size (set-of x)) 1)\n"
       "(set (weight (map-insert (map-insert (map-empty) x 1) y 2)) 7)\n(set (weight (map-insert (map-empty) x 2)) 9)\n"
       "(union x y)\n(run 1)\n(print-size size)\n(check (= (size (set-of x)) 2))\n"
       "(print-size weight)\n(check (= (weight (map-insert (map-empty) x 2)) 7))",
       {"1", "1"}, ""},
  });
}

TEST(VelmoraContainers, SetAndMapDeclarations) {
  // Keys and values of a map follow different rules. A vector of i64 is accepted as a key but
  // refused as a value, although it holds no e-classes; a set of e-classes is refused as a key
  // too. With two unknown sorts, the error names the key sort.
  expect_cases({
      {"(datatype E (Num i64))\n(sort ES (Set E))\n(sort T (Set ES))",
       {}, "Sort T definition is disallowed: Sets nested with other EqSort containers are not allowed"},
      {"(sort IV (Vec i64))\n(sort M (Map i64 IV))",
       {}, "Sort M definition is disallowed: Maps nested with other EqSort containers are not allowed"},
      {"(datatype E (Num i64))\n(sort ES (Set E))\n(sort M (Map ES i64))", {}, "Sort M definition is disallowed"},
      {"(sort M (Map Nope Nada))", {}, "Undefined sort Nope"},
      {"(sort IV (Vec i64))\n(sort M (Map IV i64))\n(extract (map-insert (map-empty) (vec-of 1) 2))",
       {"(map-insert (map-empty) (vec-of 1) 2)"}, ""},
  });
}

TEST(VelmoraContainers, Multisets) {
  // Order is ignored but copies count: (multiset-of 1 2 1) has length 3, and removing 1 takes out
  // a single copy. Removing an absent element fails, where set-remove would return the set
  // unchanged. When x and y are united, {x, y} must become {x, x} with both copies kept, or the
  // row of count could not be found under (multiset-of x x).
  expect_cases({
      {
       "(sort IM (MultiSet i64))\n"
       "(check (= (multiset-length (multiset-of)) 0))\n"
       "(check (= (multiset-of 1 2 1) (multiset-of 1 1 2)))\n"
       "(check (= (multiset-length (multiset-of 1 2 1)) 3))\n"
       "(check (= (multiset-remove (multiset-of 1 2 1) 1) (multiset-of 1 2)))\n"
       "(check (= (multiset-insert (multiset-of 2 1) 1) (multiset-of 1 2 1)))\n"
       "(check (= (multiset-sum (multiset-of 1 2) (multiset-of 1 2)) (multiset-of 1 1 2 2)))\n"
       "(check (= (multiset-pick (multiset-of 5 3)) 3))\n"
       "(check (multiset-contains (multiset-of 1) 1))\n"
       "(check (multiset-not-contains (multiset-of 1) 2))\n"
       "(extract (multiset-of 3 1 1))\n"
       "(datatype E (Num i64))\n"
       "(sort EM (MultiSet E))\n"
       "(function count (EM) i64 :merge (max old new))\n"
       "(let x (Num 1))\n"
       "(let y (Num 2))\n"
       "(set (count (multiset-of x y)) 1)\n"
       "(union x y)\n"
       "(run 1)\n"
       "(check (= (count (multiset-of x x)) 1))\n",
       {"(multiset-of 1 1 3)"}, ""},
      {"(sort IM (MultiSet i64))\n(let x (multiset-remove (multiset-of 1) 2))", {},
       "Evaluating primitive Prim(multiset-remove) failed."},
      {"(sort IM (MultiSet i64))\n(check (multiset-contains (multiset-of 1) 2))", {}, "Check failed"},
      {"(sort IM (MultiSet i64))\n(let x (multiset-pick (multiset-of)))", {}, "Cannot pick from an empty multiset"},
      {"(datatype E (Num i64))\n(sort ES (Set E))\n(sort B (MultiSet ES))", {},
       "Sort B definition is disallowed: Multisets nested with other EqSort containers are not allowed"},
      // Without a function sort from the element sort to itself there is no mapping primitive.
      {"(sort IM (MultiSet i64))\n(let x (unstable-multiset-map 1 (multiset-of 1)))", {}, "unstable-multiset-map"},
  });
}

TEST(VelmoraContainers, FunctionValues) {
  // A function value is a name with its first arguments already filled in; its sort lists the
  // arguments still to come. (unstable-fn "add" 1) applied to 2 looks up (add 1 2) = 3, and with
  // both arguments filled in the input list is empty. The result is bound with let before it is
  // checked because unstable-app is refused inside facts, as a later case shows. Tables,
  // primitives such as + and constructors such as Neg can all be named.
  expect_cases({
      {
       "(function add (i64 i64) i64 :no-merge)\n"
       "(set (add 1 2) 3)\n"
       "(sort F (UnstableFn (i64) i64))\n"
       "(let f (unstable-fn \"add\" 1))\n"
       "(check (= f (unstable-fn \"add\" 1)))\n"
       "(let r (unstable-app f 2))\n"
       "(check (= r 3))\n"
       "(extract (unstable-fn \"add\" 1))\n"
       "(sort G (UnstableFn (i64 i64) i64))\n"
       "(extract (unstable-app (unstable-fn \"+\") 4 5))\n"
       "(sort U (UnstableFn () i64))\n"
       "(extract (unstable-app (unstable-fn \"add\" 1 2)))\n"
       "(datatype E (Num i64) (Neg E))\n"
       "(sort EF (UnstableFn (E) E))\n"
       "(sort EM (MultiSet E))\n"
       "(extract (unstable-multiset-map (unstable-fn \"Neg\") (multiset-of (Num 1) (Num 1) (Num 2))))\n"
       "(let x (Num 1))\n"
       "(let g (unstable-fn \"Neg\"))\n"
       "(extract (unstable-app g x))\n",
       {"(unstable-fn \"add\" 1)", "9", "3", "(multiset-of (Neg (Num 1)) (Neg (Num 1)) (Neg (Num 2)))", "(Neg (Num 1))"},
       ""},
      // Two elements mapped to one value merge, multiplicities added.
      {"(sort F (UnstableFn (i64) i64))\n(sort B (MultiSet i64))\n(function half (i64) i64 :no-merge)\n"
       "(set (half 2) 1)\n(set (half 3) 1)\n(let m (unstable-multiset-map (unstable-fn \"half\") (multiset-of 2 3)))\n"
       "(check (= m (multiset-of 1 1)))",
       {}, ""},
      // A captured e-class follows unions: rows keyed by the two values merge.
      {"(datatype E (Num i64) (Pair E E))\n(sort PF (UnstableFn (E) E))\n(function w (PF) i64 :merge (min old new))\n"
       "(let a (Num 1))\n(let b (Num 2))\n(set (w (unstable-fn \"Pair\" a)) 4)\n(set (w (unstable-fn \"Pair\" b)) 6)\n"
       "(union a b)\n(run 1)\n(print-size w)\n(extract (unstable-fn \"Pair\" b))",
       {"1", "(unstable-fn \"Pair\" (Num 1))"}, ""},
      {"(function add (i64 i64) i64 :no-merge)\n(sort F (UnstableFn (i64) i64))\n(let f (unstable-fn \"add\"))", {},
       "Arity mismatch, expected 2 args: (unstable-fn \"add\")"},
      {"(function add (i64 i64) String :no-merge)\n(sort F (UnstableFn (i64) i64))\n(let f (unstable-fn \"add\" 1))", {},
       "Function type mismatch"},
      {"(sort F (UnstableFn (i64) i64))\n(check (= 1 (unstable-app (unstable-fn \"+\" 1) 2)))", {},
       "`unstable-app` is not supported yet in facts."},
      {"(sort F (UnstableFn (i64 Nope) i64))", {}, "Undefined sort Nope"},
      {"(sort F (UnstableFn i64 i64))", {}, "function sort must be called with list of input sorts"},
  });
}

// Random set and multiset operations against std::set / std::multiset: each program
// checks the engine's results equal the containers built from the reference answers.
TEST(VelmoraContainers, RandomSetAlgebraMatchesTheStandardContainers) {
  // A fixed seed repeats the same 300 programs on each run, so a failing round can be reproduced.
  std::mt19937_64 rng(20261214);
  // Draws 0 to 5 values from -4 to 4. The narrow range makes duplicates within a list and overlaps
  // between two lists frequent, and empty lists turn up as well.
  auto draw = [&] {
    std::vector<int64_t> xs(rng() % 6);
    for (auto& x : xs) x = int64_t(rng() % 9) - 4;
    return xs;
  };
  // Takes a vector, a set or a multiset. The space goes before each number, so an empty container
  // adds nothing and the caller's text becomes (set-of).
  auto list = [](const auto& xs) {
    std::string out;
    for (int64_t x : xs) out += " " + std::to_string(x);
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    const auto a = draw(), b = draw();
    std::set<int64_t> sa(a.begin(), a.end()), sb(b.begin(), b.end()), u, d, i;
    // The three algorithms need sorted input, which std::set provides; the raw draws could not be
    // passed to them.
    std::set_union(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(u, u.end()));
    std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(d, d.end()));
    std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(i, i.end()));
    // Built from the raw draws and not from sa and sb, since a multiset sum keeps each copy: 2 1 2
    // and 2 give 1 2 2 2.
    std::multiset<int64_t> sum(a.begin(), a.end());
    sum.insert(b.begin(), b.end());
    // The engine gets the draws unsorted and with their duplicates, so it has to sort and merge
    // them itself to match. For a = 2 1 2 and b = 2 the program expects the union 1 2, the
    // difference 1, the intersection 2 and a set-length of 2.
    const std::string A = "(set-of" + list(a) + ")", B = "(set-of" + list(b) + ")";
    const std::string program =
        "(sort S (Set i64))\n(sort M (MultiSet i64))\n"
        "(check (= (set-union " + A + " " + B + ") (set-of" + list(u) + ")))\n"
        "(check (= (set-diff " + A + " " + B + ") (set-of" + list(d) + ")))\n"
        "(check (= (set-intersect " + A + " " + B + ") (set-of" + list(i) + ")))\n"
        "(check (= (set-length " + A + ") " + std::to_string(sa.size()) + "))\n"
        "(check (= (multiset-sum (multiset-of" + list(a) + ") (multiset-of" + list(b) + ")) (multiset-of" +
        list(sum) + ")))\n";
    // Each round declares the sorts S and M again, which needs a new e-graph.
    EGraph eg;
    auto r = eg.run_program_text(std::nullopt, program);
    // One failed check makes the whole run fail; the message then carries the program, which can
    // be run by itself.
    ASSERT_TRUE(r) << program << "\n" << r.error().text();
  }
}

}  // namespace
}  // namespace velmora
