// Union-find, function tables, the term DAG and run reports.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <random>

#include "velmora/db/function.hpp"
#include "velmora/db/row_index.hpp"
#include "velmora/db/termdag.hpp"
#include "velmora/db/unionfind.hpp"
#include "velmora/engine/egraph.hpp"
#include "velmora/util/grow_array.hpp"
#include "velmora/util/large_alloc.hpp"

namespace velmora {
namespace {

std::vector<uint32_t> ids_of(const GrowArray<uint32_t>& ids) { return {ids.begin(), ids.end()}; }

TEST(VelmoraUnionFind, PathHalvingFollowsTheWorkedExample) {
  UnionFind uf;
  for (int i = 0; i < 6; ++i) uf.make_set();
  for (uint64_t i = 0; i < 5; ++i) uf.unite(i + 1, i);  // i -> i+1, 5 is the root
  EXPECT_EQ(uf.find(0), 5u);
  EXPECT_EQ(ids_of(uf.parents()), (std::vector<uint32_t>{3, 2, 5, 4, 5, 5}));
  EXPECT_EQ(uf.union_count(), 5u);
}

// A grow array keeps its values as it grows from the heap into pages of its own and on
// through remapped pages, for values of 4 and 8 bytes; a copy is its own, and a cleared
// array refills in the room it had.
TEST(VelmoraGrowArray, ValuesSurviveGrowingCopiesAndClearing) {
  auto check = []<class T>(T, size_t n) {
    SCOPED_TRACE(testing::Message() << sizeof(T) << " " << n);
    auto value = [](size_t i) { return T(i * 7 + 1); };
    auto holds = [&](const GrowArray<T>& a, size_t count) {
      if (a.size() != count || size_t(a.end() - a.begin()) != count) return false;
      for (size_t i = 0; i < count; ++i)
        if (a[i] != value(i)) return false;
      return true;
    };
    GrowArray<T> a;
    for (size_t i = 0; i < n; ++i) a.push_back(value(i));
    EXPECT_TRUE(holds(a, n));
    EXPECT_GE(a.capacity(), n);
    GrowArray<T> copy = a;
    for (size_t i = n; i < n + 1000; ++i) a.push_back(value(i));
    EXPECT_TRUE(holds(copy, n));
    EXPECT_TRUE(holds(a, n + 1000));
    copy = a;
    EXPECT_TRUE(holds(copy, n + 1000));
    const size_t room = a.capacity();
    a.clear();
    EXPECT_TRUE(a.empty());
    for (size_t i = 0; i < n; ++i) a.push_back(value(i));
    EXPECT_EQ(a.capacity(), room);
    EXPECT_TRUE(holds(a, n));
    GrowArray<T> moved = std::move(a);
    EXPECT_TRUE(holds(moved, n));
  };
  // 2^18 values of 4 bytes fill 1 MiB: the first array with pages of its own.
  for (size_t n : {size_t(0), size_t(1), size_t(16), size_t(17), size_t(1) << 18, (size_t(1) << 18) + 1,
                   size_t(3) << 20}) {
    check(uint32_t{}, n);
    check(uint64_t{}, n);
  }
}

// Bringing in the pages of a buffer of its own, whole or from an unaligned start, leaves
// every value as it was (written or still zero) and, where the kernel offers it, every
// page whole within the range resident.
TEST(VelmoraLargeAlloc, PrefaultKeepsValuesAndBringsPagesIn) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE)), bytes = 2 * kLargeBytes;
  struct Case {
    size_t written, from;  // bytes written from the start; where the range brought in starts
  };
  for (const Case c : {Case{0, 0}, Case{3 * page + 100, 0}, Case{bytes, 0}, Case{page, 5 * page + 7}}) {
    SCOPED_TRACE(testing::Message() << c.written << " " << c.from);
    auto* p = static_cast<unsigned char*>(large_allocate(bytes));
    for (size_t i = 0; i < c.written; ++i) p[i] = static_cast<unsigned char>(i % 251 + 1);
    if (large_prefault(p + c.from, bytes - c.from)) {
      std::vector<unsigned char> resident(bytes / page);
      ASSERT_EQ(mincore(p, bytes, resident.data()), 0);
      for (size_t k = (c.from + page - 1) / page; k < bytes / page; ++k) ASSERT_TRUE(resident[k] & 1) << k;
    }
    for (size_t i = 0; i < bytes; ++i)
      ASSERT_EQ(p[i], i < c.written ? static_cast<unsigned char>(i % 251 + 1) : 0) << i;
    large_free(p, bytes);
  }
}

TEST(VelmoraUnionFind, StagingAndPromotion) {
  UnionFind uf;
  uint64_t a = uf.make_set(), b = uf.make_set();
  Symbol sort("E");
  EXPECT_EQ(uf.union_values(a, a, sort), a);
  EXPECT_TRUE(uf.staged_ids().empty());
  EXPECT_EQ(uf.union_values(a, b, sort), a);
  EXPECT_EQ(uf.find(b), a);
  EXPECT_EQ(ids_of(uf.staged_ids().at(sort)), (std::vector<uint32_t>{uint32_t(b)}));
  EXPECT_EQ(uf.union_values(b, a, sort), a);
  EXPECT_EQ(uf.union_count(), 1u);
  uf.promote_staged_ids();
  EXPECT_EQ(ids_of(uf.recent_ids().at(sort)), (std::vector<uint32_t>{uint32_t(b)}));
  uf.promote_staged_ids();
  // The maps swap wholesale: the key moves with its (now empty) list.
  EXPECT_FALSE(uf.recent_ids().contains(sort));
  EXPECT_TRUE(uf.staged_ids().at(sort).empty());
  EXPECT_THROW(uf.find(7), FatalError);
}

// Unions of several sorts in turn, and a copy of the union-find taken between them, each
// list the ids that stopped being roots under their own sort.
TEST(VelmoraUnionFind, UnionAllStagesIdsUnderTheirSorts) {
  UnionFind uf;
  for (int i = 0; i < 10; ++i) uf.make_set();
  const Symbol a("A"), b("B");
  const Value first[] = {Value{0}, Value{1}, Value{2}, Value{1}};
  EXPECT_EQ(uf.union_all(first, a), 0u);
  const Value second[] = {Value{3}, Value{4}};
  EXPECT_EQ(uf.union_all(second, b), 3u);
  UnionFind copy = uf;
  for (UnionFind* u : {&uf, &copy}) {
    const Value third[] = {Value{2}, Value{5}, Value{0}};  // 2's root 0 survives
    EXPECT_EQ(u->union_all(third, a), 0u);
    EXPECT_EQ(u->union_values(6, 4, b), 6u);  // 4's root 3 joins 6
    EXPECT_EQ(ids_of(u->staged_ids().at(a)), (std::vector<uint32_t>{1, 2, 5}));
    EXPECT_EQ(ids_of(u->staged_ids().at(b)), (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(u->union_count(), 5u);
    EXPECT_EQ(u->find(5), 0u);
    EXPECT_EQ(u->find(4), 6u);
  }
  uf.promote_staged_ids();
  EXPECT_EQ(uf.union_values(7, 8, b), 7u);
  EXPECT_EQ(ids_of(uf.staged_ids().at(b)), (std::vector<uint32_t>{8}));
  EXPECT_FALSE(uf.staged_ids().contains(a));
  EXPECT_EQ(ids_of(uf.recent_ids().at(b)), (std::vector<uint32_t>{4, 3}));
}

// A copy, constructed or assigned, taken right after a union goes on listing that sort's
// ids in its own lists, leaving the original's as they were.
TEST(VelmoraUnionFind, CopyTakenMidRunListsIdsInItsOwnLists) {
  UnionFind uf;
  for (int i = 0; i < 4; ++i) uf.make_set();
  const Symbol sort("E");
  uf.union_values(0, 1, sort);
  UnionFind constructed = uf;
  UnionFind assigned;
  assigned = uf;
  for (UnionFind* u : {&constructed, &assigned}) {
    EXPECT_EQ(u->union_values(2, 3, sort), 2u);
    EXPECT_EQ(ids_of(u->staged_ids().at(sort)), (std::vector<uint32_t>{1, 3}));
  }
  EXPECT_EQ(ids_of(uf.staged_ids().at(sort)), (std::vector<uint32_t>{1}));
}

// Random unions against a naive labelling of the classes.
TEST(VelmoraUnionFind, AgreesWithNaiveClasses) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const size_t n = 40;
    UnionFind uf;
    std::vector<size_t> label(n);
    for (size_t i = 0; i < n; ++i) {
      uf.make_set();
      label[i] = i;
    }
    for (int k = 0; k < 60; ++k) {
      size_t a = rng() % n, b = rng() % n;
      auto r = uf.unite(a, b);
      size_t la = label[a], lb = label[b];
      EXPECT_EQ(r.changed, la != lb);
      for (auto& l : label)
        if (l == lb) l = la;
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) ASSERT_EQ(uf.find(i) == uf.find(j), label[i] == label[j]);
    }
  }
}

Function make_table(size_t inputs, const ArcSort& sort, MergeKind merge = MergeKind::AssertEqual) {
  FunctionDecl d;
  d.name = Symbol("f");
  return Function(d, std::vector<ArcSort>(inputs, sort), sort, merge, nullptr);
}

// The rows a column index lists for value v, in the order it gives them; v must be listed.
std::vector<uint32_t> rows_of(const ColumnIndex& index, uint64_t v) {
  std::vector<uint32_t> out;
  index.for_each_row(*index.find(Value{v}), [&](uint32_t p) { out.push_back(p); });
  return out;
}

// A union-find holding the ids 0 to n - 1, each its own root.
UnionFind singletons(int n) {
  UnionFind uf;
  for (int i = 0; i < n; ++i) uf.make_set();
  return uf;
}

TEST(VelmoraFunctionTable, InsertUpdateAndCompaction) {
  auto i64 = std::make_shared<I64Sort>();
  Function f = make_table(1, i64);
  const Value k1[] = {Value{1}}, k2[] = {Value{2}}, k3[] = {Value{3}};
  EXPECT_FALSE(f.insert(k1, Value{10}, 1));
  EXPECT_EQ(f.insert(k1, Value{10}, 2), Value{10});
  EXPECT_EQ(f.rows().size(), 1u);
  EXPECT_EQ(f.rows()[0].ts(), 1u);
  EXPECT_EQ(f.max_ts(), 2u);
  EXPECT_EQ(f.insert(k1, Value{11}, 2), Value{10});
  ASSERT_EQ(f.rows().size(), 2u);
  EXPECT_FALSE(f.rows()[0].live());
  EXPECT_EQ(f.rows()[1].input(0), Value{1});
  EXPECT_EQ(f.get(k1)->output, Value{11});
  EXPECT_THROW(f.insert(k1, Value{1}, 1), FatalError);
  // Four rows, two stale: no compaction yet; a third stale row compacts.
  f.insert(k2, Value{20}, 3);
  f.insert(k2, Value{21}, 3);
  EXPECT_EQ(f.rows().size(), 4u);
  EXPECT_FALSE(f.remove(k3, 3));
  EXPECT_TRUE(f.remove(k2, 3));
  EXPECT_EQ(f.rows().size(), 4u);
  f.insert(k3, Value{30}, 4);
  EXPECT_EQ(f.rows().size(), 2u);
  EXPECT_EQ(f.rows()[0].output(), Value{11});
  EXPECT_EQ(f.get(k3)->output, Value{30});
  EXPECT_FALSE(f.get(k2));
}

// A compaction of a table whose index slots have pages of their own keeps them to grow
// back into; rows and lookups stay right through it, growing back, and once the room is
// released, when only the table's own room remains.
TEST(VelmoraFunctionTable, CompactionKeepsRoomToGrowBackUntilReleased) {
  auto i64 = std::make_shared<I64Sort>();
  Function f = make_table(1, i64);
  const uint64_t n = 100000;
  auto key = [](uint64_t k) { return std::vector<Value>{Value{k}}; };
  for (uint64_t k = 0; k < n; ++k) f.insert(key(k), Value{k * 3}, 1);
  for (uint64_t k = 0; k < n / 2 + 1; ++k) ASSERT_TRUE(f.remove(key(k), 2));
  f.insert(key(n), Value{n * 3}, 2);  // inserting compacts a table more than half stale
  ASSERT_EQ(f.compactions(), 1u);
  auto holds = [&](uint64_t through) {
    for (uint64_t k = 0; k < through; ++k) {
      auto row = f.get(key(k));
      if (k <= n / 2 ? row.has_value() : !row || row->output != Value{k * 3}) return false;
    }
    return true;
  };
  EXPECT_TRUE(holds(n + 1));
  const uint64_t held = f.estimated_bytes();
  f.release_spare_room();
  EXPECT_LT(f.estimated_bytes(), held);
  const size_t row_bytes = 24;  // a header and two 64-bit words
  EXPECT_LE(f.rows().bytes(), (2 * f.rows().size() + 16) * row_bytes);
  EXPECT_TRUE(holds(n + 1));
  for (uint64_t k = n + 1; k < 2 * n; ++k) f.insert(key(k), Value{k * 3}, 3);
  EXPECT_TRUE(holds(2 * n));
}

// Inserts, updates, removals and subsumptions (compacting the table now and then) against
// a map, in tables of every row shape: 64-bit words, and 32-bit words with two inputs (the
// e-nodes lookups of rewrites meet) or another number. A key past 32 bits whose low bits
// are those of a row's input finds nothing.
TEST(VelmoraFunctionTable, LookupsAgreeWithAMapInTablesOfEveryShape) {
  auto e = std::make_shared<EqSort>(Symbol("E"));
  auto i64 = std::make_shared<I64Sort>();
  struct Case {
    size_t inputs;
    ArcSort sort;
  };
  for (const Case& c : {Case{1, i64}, Case{2, i64}, Case{1, e}, Case{2, e}, Case{3, e}}) {
    SCOPED_TRACE(testing::Message() << c.inputs << " inputs of " << c.sort->name().str());
    Function f = make_table(c.inputs, c.sort);
    struct Entry {
      uint64_t output;
      uint32_t ts;
      bool subsumed;
    };
    std::map<std::vector<uint64_t>, Entry> live;
    std::mt19937 rng(5);
    auto key_of = [&](const std::vector<uint64_t>& k) {
      std::vector<Value> values;
      for (uint64_t w : k) values.push_back(Value{w});
      return values;
    };
    auto random_key = [&] {
      std::vector<uint64_t> k(c.inputs);
      for (auto& w : k) w = rng() % 6;
      return k;
    };
    for (uint32_t ts = 1; ts < 400; ++ts) {
      const std::vector<uint64_t> k = random_key();
      const std::vector<Value> key = key_of(k);
      const unsigned op = rng() % 8;
      auto it = live.find(k);
      if (op < 5) {
        const uint64_t out = rng() % 50;
        f.insert(key, Value{out}, ts);
        if (it == live.end() || it->second.output != out || it->second.subsumed)
          live[k] = Entry{out, ts, it != live.end() && it->second.subsumed};
      } else if (op < 7) {
        EXPECT_EQ(f.remove(key, ts), it != live.end());
        if (it != live.end()) live.erase(it);
      } else if (it != live.end()) {
        f.subsume(key);
        it->second.subsumed = true;
      }
      EXPECT_EQ(f.live_rows(), live.size());
      for (int probe = 0; probe < 8; ++probe) {
        const std::vector<uint64_t> q = random_key();
        const auto found = f.get(key_of(q));
        const auto want = live.find(q);
        ASSERT_EQ(found.has_value(), want != live.end()) << "at " << ts;
        if (!found) continue;
        EXPECT_EQ(found->output, Value{want->second.output});
        EXPECT_EQ(found->ts, want->second.ts);
        EXPECT_EQ(found->subsumed, want->second.subsumed);
      }
    }
    EXPECT_GT(f.compactions(), 0u);
    ASSERT_FALSE(live.empty());
    std::vector<Value> past = key_of(live.begin()->first);
    past[0].bits |= uint64_t(1) << 32;
    EXPECT_FALSE(f.get(past));
  }
}

TEST(VelmoraFunctionTable, LowerBoundAndBorrowedIndexes) {
  auto i64 = std::make_shared<I64Sort>();
  Function f = make_table(1, i64);
  const uint32_t stamps[] = {1, 1, 3, 3, 3, 7};
  for (size_t i = 0; i < 6; ++i) {
    const Value k[] = {Value{i}};
    f.insert(k, Value{i}, stamps[i]);
  }
  EXPECT_EQ(f.lower_bound(3), 2u);
  EXPECT_EQ(f.lower_bound(2), 2u);
  EXPECT_EQ(f.lower_bound(0), 0u);
  EXPECT_EQ(f.lower_bound(7), 5u);
  EXPECT_FALSE(f.lower_bound(8));
  Function g = make_table(1, i64);
  for (uint64_t i = 0; i < 100; ++i) {
    const Value k[] = {Value{i}};
    g.insert(k, Value{i}, i < 10 ? 1 : 2);
  }
  g.index_new_rows(100);
  EXPECT_FALSE(g.borrow_column_index(0, 2, 0xFFFFFFFFu) == nullptr);  // 90 of 100
  Function h = make_table(1, i64);
  for (uint64_t i = 0; i < 100; ++i) {
    const Value k[] = {Value{i}};
    h.insert(k, Value{i}, i < 20 ? 1 : 2);
  }
  h.index_new_rows(100);
  EXPECT_TRUE(h.borrow_column_index(0, 2, 0xFFFFFFFFu) == nullptr);  // 80 of 100
}

// A search may index rows ahead of the next rebuild to find a value's rows, but the index is
// offered whole, for a join to iterate, only once a rebuild indexed them: otherwise the rows
// one search indexed would decide how the next one iterates.
TEST(VelmoraFunctionTable, RowsIndexedAheadServeLookupsOnly) {
  auto i64 = std::make_shared<I64Sort>();
  Function f = make_table(1, i64);
  for (uint64_t i = 0; i < 100; ++i) {
    const Value k[] = {Value{i}};
    f.insert(k, Value{i % 40}, 1);
  }
  f.index_new_rows(90);
  EXPECT_TRUE(f.borrow_column_index(1, 0, kAllTs) == nullptr);
  auto ahead = f.borrow_column_index(1, 0, kAllTs, kAllTs, true);
  ASSERT_TRUE(ahead);
  EXPECT_EQ(rows_of(*ahead, 15), (std::vector<uint32_t>{15, 55, 95}));
  EXPECT_TRUE(f.borrow_column_index(1, 0, kAllTs) == nullptr);
  f.index_new_rows(100);
  auto whole = f.borrow_column_index(1, 0, kAllTs);
  ASSERT_TRUE(whole);
  EXPECT_EQ(rows_of(*whole, 15), (std::vector<uint32_t>{15, 55, 95}));  // filed once
}

// A rebuild that visits every row (more recent ids than half the rows) but ends without
// compacting indexes the rows not yet indexed as they stood before the visit: the row it
// made stale keeps its place in the column index, and its rebuilt copy follows.
TEST(VelmoraFunctionTable, RebuildVisitingEveryRowIndexesRowsAsTheyStood) {
  auto e = std::make_shared<EqSort>(Symbol("E"));
  UnionFind uf = singletons(64);
  Function f = make_table(1, e, MergeKind::Union);
  for (uint64_t i = 0; i < 10; ++i) {
    const Value k[] = {Value{i}};
    f.insert(k, Value{10 + i}, 1);
  }
  uf.union_values(40, 3, Symbol("E"));  // row f(3) moves to f(40)
  for (uint64_t i = 0; i < 5; ++i) uf.union_values(20 + i, 30 + i, Symbol("E"));  // ids no row holds
  uf.promote_staged_ids();
  ASSERT_TRUE(f.rebuild(uf, 2));
  ASSERT_EQ(f.rows().size(), 11u);  // one stale row of eleven: no compaction
  EXPECT_FALSE(f.rows()[3].live());
  f.index_new_rows(f.rows().size());
  auto index = f.borrow_column_index(0, 0, 0xFFFFFFFFu);
  ASSERT_TRUE(index);
  std::vector<uint64_t> keys;
  for (uint32_t k = 0; k < index->size(); ++k) keys.push_back(index->key(k).bits);
  EXPECT_EQ(keys, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 40}));
  EXPECT_EQ(rows_of(*index, 3), (std::vector<uint32_t>{3}));
  // The marks of the visit are gone: the next visit indexes its own stale rows only.
  EXPECT_FALSE(f.rows()[3].visit_marked());
}

// A row whose inputs stay canonical while its output stops being a root is replaced by a
// copy stamped with the rebuild's timestamp that keeps its subsumed mark, in tables of
// e-class ids and in tables with other columns, by both kinds of rebuild.
TEST(VelmoraFunctionTable, RebuildCopiesRowsWhoseOutputAloneMoves) {
  auto e = std::make_shared<EqSort>(Symbol("E"));
  auto i64 = std::make_shared<I64Sort>();
  struct Case {
    bool eq_input, subsumed, every_row;
  };
  for (Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.eq_input << c.subsumed << c.every_row);
    UnionFind uf;
    for (int i = 0; i < 8; ++i) uf.make_set();
    FunctionDecl d;
    d.name = Symbol("f");
    Function f(d, {c.eq_input ? ArcSort(e) : ArcSort(i64)}, e, MergeKind::AssertEqual, nullptr);
    const Value k1[] = {Value{1}}, k2[] = {Value{2}};
    f.insert(k1, Value{5}, 1);
    f.insert(k2, Value{6}, 1);
    if (c.subsumed) f.subsume(k1);
    uf.union_values(7, 5, Symbol("E"));
    // More ids that stopped being roots than half the rows: every row is visited.
    if (c.every_row) uf.union_values(4, 3, Symbol("E"));
    uf.promote_staged_ids();
    auto r = f.rebuild(uf, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->unions, 0u);
    ASSERT_EQ(f.rows().size(), 3u);
    EXPECT_FALSE(f.rows()[0].live());
    EXPECT_EQ(f.live_rows(), 2u);
    const RowView copy = f.rows()[2];
    EXPECT_EQ(copy.input(0), Value{1});
    EXPECT_EQ(copy.output(), Value{7});
    EXPECT_EQ(copy.ts(), 2u);
    EXPECT_EQ(copy.subsumed(), c.subsumed);
    auto found = f.get(k1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->output, Value{7});
    EXPECT_EQ(found->ts, 2u);
    EXPECT_EQ(f.get(k2)->ts, 1u);
    EXPECT_EQ(f.max_ts(), 2u);
  }
}

// With few recent ids a rebuild visits only the rows holding one: each once, the rows of
// the first column's ids first, so the rebuilt copies follow in that order.
TEST(VelmoraFunctionTable, RebuildOfFewIdsVisitsTheirRowsOnceInTheOrderFound) {
  auto e = std::make_shared<EqSort>(Symbol("E"));
  UnionFind uf = singletons(400);
  Function f = make_table(2, e, MergeKind::Union);
  // Rows past the first 64 positions; the ones rebuilt hold ids below 10.
  for (uint64_t i = 0; i < 70; ++i) {
    const Value k[] = {Value{100 + i}, Value{200 + i}};
    f.insert(k, Value{300 + i}, 1);
  }
  const Value r70[] = {Value{1}, Value{2}}, r71[] = {Value{3}, Value{4}}, r72[] = {Value{5}, Value{1}};
  f.insert(r70, Value{10}, 1);
  f.insert(r71, Value{11}, 1);
  f.insert(r72, Value{12}, 1);
  f.index_new_rows(f.rows().size());
  for (auto [root, id] : {std::pair{6, 2}, {7, 5}, {8, 4}, {9, 3}}) uf.union_values(root, id, Symbol("E"));
  uf.promote_staged_ids();
  ASSERT_TRUE(f.rebuild(uf, 2));
  ASSERT_EQ(f.rows().size(), 76u);
  EXPECT_EQ(f.live_rows(), 73u);
  // Column 0 lists row 72 (id 5) and row 71 (id 3); column 1 row 70 (id 2) and row 71 again.
  const uint64_t expected[3][3] = {{7, 1, 12}, {9, 8, 11}, {1, 6, 10}};
  for (size_t i = 0; i < 3; ++i) {
    const RowView row = f.rows()[73 + i];
    EXPECT_EQ(row.input(0).bits, expected[i][0]) << i;
    EXPECT_EQ(row.input(1).bits, expected[i][1]) << i;
    EXPECT_EQ(row.output().bits, expected[i][2]) << i;
    EXPECT_EQ(row.ts(), 2u);
  }
}

// In tables of one input and of two (narrow rows of two inputs are rebuilt in a shape of
// their own), the row whose inputs become those of another merges into it, whether the
// rebuild visits every row or only those holding a recent id: its output joins the other's
// class, unless an earlier step put them in one class already, when nothing merges.
TEST(VelmoraFunctionTable, RebuildMergesRowsThatMeet) {
  auto e = std::make_shared<EqSort>(Symbol("E"));
  UnionFind uf;
  uint64_t a = uf.make_set(), b = uf.make_set(), x = uf.make_set(), y = uf.make_set(), c = uf.make_set();
  const uint64_t p = uf.make_set(), q = uf.make_set();
  for (auto [arity, every_row] : {std::pair<size_t, bool>{1, false}, {1, true}, {2, false}, {2, true}}) {
    for (MergeKind kind : {MergeKind::Union, MergeKind::AssertEqual, MergeKind::Program}) {
      for (bool one_class : {false, true}) {
        SCOPED_TRACE(testing::Message() << arity << " " << every_row << " " << int(kind) << " " << one_class);
        UnionFind u = uf;
        if (one_class) {
          u.union_values(x, y, Symbol("E"));
          u.promote_staged_ids();  // in an earlier step: y is not among the rebuild's ids
        }
        FunctionDecl d;
        d.name = Symbol("f");
        Function f(d, std::vector<ArcSort>(arity, e), e, kind, nullptr);
        std::vector<Value> kb{Value{b}}, ka{Value{a}};
        if (arity == 2) {
          kb.insert(kb.begin(), Value{c});
          ka.insert(ka.begin(), Value{c});
        }
        f.insert(kb, Value{x}, 1);
        f.insert(ka, Value{y}, 1);
        u.union_values(a, b, Symbol("E"));
        // More ids that stopped being roots than half the rows: every row is visited.
        if (every_row) u.union_values(p, q, Symbol("E"));
        u.promote_staged_ids();
        auto r = f.rebuild(u, 2);
        if (kind == MergeKind::AssertEqual && !one_class) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error().text(), "Illegal merge attempted for function f, Value { bits: 3 } != Value { bits: 2 }");
          continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(f.live_rows(), 1u);
        EXPECT_EQ(f.get(ka)->output, Value{u.find(y)});
        EXPECT_EQ(r->unions, kind == MergeKind::Union && !one_class ? 1u : 0u);
        if (kind == MergeKind::Union) {
          EXPECT_EQ(u.find(x), u.find(y));
        }
        if (kind == MergeKind::Program) {
          ASSERT_EQ(r->deferred.size(), one_class ? 0u : 1u);
          if (one_class) continue;
          EXPECT_EQ(r->deferred[0].old_value, Value{y});
          EXPECT_EQ(r->deferred[0].new_value, Value{x});
        }
      }
    }
  }
}

// Few distinct hashes with home slots near the end of the table make long runs that wrap
// around, where backward-shift deletion is easiest to get wrong.
// Rows sit in segments of 16, 32, 64, ... rows: sizes on both sides of the segment
// boundaries keep every row at its position through growth, copies and truncation, in
// both layouts (32-bit words for e-class ids, 64-bit words otherwise).
// Runs of rows filed into a column index, the first into the empty index (counted into
// slices), the later ones appended: its values come in the order of the rows that first
// hold them and each value's rows in position order, as a join iterates them, whatever
// mix of slices and appended rows holds them. One scratch of value numbers serves every
// case, as a table's columns share one: a longer run leaves it full for a shorter one.
TEST(VelmoraColumnIndex, FiledRunsKeepFirstAppearanceAndPositionOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint64_t>> runs;  // the values of consecutive rows, per run
  };
  std::vector<uint64_t> many, spread;
  for (uint64_t i = 0; i < 300; ++i) many.push_back(i * 7919 % 1000);  // past the first table size
  for (uint64_t i = 0; i < 200; ++i) spread.push_back(uint64_t(1) << (i % 40));
  const Case cases[] = {
      {"one counted run", {{5, 3, 5, 5, 9, 3}}},
      {"neighbours sharing a value", {{1, 1, 1, 2, 2, 1, 1}}},
      {"appended runs with old and new values", {{4, 2}, {2, 8, 4}, {}, {8, 8, 1, 2}}},
      {"an empty first run", {{}, {6, 6, 7}, {7, 6}}},
      {"many values", {many, many}},
      {"values differing in high bits", {spread, {uint64_t(1) << 39, 3}}},
  };
  LargeVector<uint32_t> numbers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnIndex index(Symbol("E"));
    std::vector<uint64_t> order;
    std::map<uint64_t, std::vector<uint32_t>> rows;
    uint32_t p = 0;
    for (const auto& run : c.runs) {
      const uint32_t first = p;
      index.file(
          [&](auto&& file) {
            for (size_t i = 0; i < run.size(); ++i) file(Value{run[i]}, first + uint32_t(i));
          },
          numbers);
      for (uint64_t v : run) {
        if (!rows.contains(v)) order.push_back(v);
        rows[v].push_back(p++);
      }
    }
    std::vector<uint64_t> keys;
    for (uint32_t k = 0; k < index.size(); ++k) keys.push_back(index.key(k).bits);
    EXPECT_EQ(keys, order);
    for (const auto& [v, expected] : rows) {
      ASSERT_TRUE(index.find(Value{v})) << v;
      EXPECT_EQ(rows_of(index, v), expected) << v;
    }
    EXPECT_FALSE(index.find(Value{123456789}));
  }
}

// Compaction moves the live rows down in place: they keep their order and their words
// across segment boundaries, for rows of two and three inputs in both layouts, whichever
// rows are stale (none, all, runs spanning segments, scattered ones).
TEST(VelmoraRowStore, KeepLiveMovesLiveRowsDownInOrder) {
  struct Pattern {
    const char* name;
    bool (*stale)(size_t);
  };
  const Pattern patterns[] = {
      {"none", [](size_t) { return false; }},
      {"all", [](size_t) { return true; }},
      {"every third", [](size_t p) { return p % 3 == 1; }},
      {"first segments", [](size_t p) { return p < 40; }},
      {"a run across a boundary", [](size_t p) { return p >= 10 && p < 120; }},
      {"all but the last", [](size_t p) { return p + 1 != 300; }},
  };
  for (bool narrow : {true, false})
    for (size_t arity : {2, 3})
      for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(testing::Message() << narrow << " " << arity << " " << pattern.name);
        const uint64_t big = narrow ? 0 : uint64_t(1) << 63;
        RowStore s(arity, narrow);
        std::vector<size_t> live;
        for (size_t p = 0; p < 300; ++p) {
          std::vector<Value> in(arity);
          for (size_t i = 0; i < arity; ++i) in[i] = Value{big | (p * 10 + i)};
          s.push(in, Value{p}, uint32_t(p), p % 4 == 0);
          if (pattern.stale(p)) s.mark_stale(p);
          else live.push_back(p);
        }
        std::vector<std::pair<size_t, Value>> moved;
        s.keep_live([&](size_t q, RowView r) { moved.emplace_back(q, r.output()); });
        ASSERT_EQ(s.size(), live.size());
        ASSERT_EQ(moved.size(), live.size());
        for (size_t q = 0; q < live.size(); ++q) EXPECT_EQ(moved[q], std::pair(q, Value{live[q]})) << q;
        for (size_t q = 0; q < live.size(); ++q) {
          const RowView r = s[q];
          const size_t p = live[q];
          EXPECT_TRUE(r.live()) << q;
          EXPECT_EQ(r.output(), Value{p}) << q;
          EXPECT_EQ(r.ts(), p) << q;
          EXPECT_EQ(r.subsumed(), p % 4 == 0) << q;
          for (size_t i = 0; i < arity; ++i) EXPECT_EQ(r.input(i), Value{big | (p * 10 + i)}) << q;
        }
      }
}

TEST(VelmoraRowStore, RowsKeepTheirPositionsAcrossSegments) {
  for (bool narrow : {true, false}) {
    // Wide rows hold values past 32 bits; the top bit stays clear of the flags.
    const uint64_t big = narrow ? 0 : uint64_t(1) << 63;
    auto push = [&](RowStore& s, uint64_t i) {
      const Value in[] = {Value{i}, Value{big | (i + 1)}};
      s.push(in, Value{i * 7}, uint32_t(i % 5), i % 3 == 0);
    };
    auto holds = [&](const RowStore& s, size_t n) {
      if (s.size() != n) return false;
      size_t p = 0;
      for (const RowView r : s)
        if (s[p].output() != Value{p * 7} || r.input(1) != Value{big | (p + 1)} || r.ts() != p % 5 ||
            r.subsumed() != (p % 3 == 0) || !r.live() || p++ >= n)
          return false;
      return p == n;
    };
    for (size_t n : {0, 15, 16, 17, 47, 48, 49, 1000}) {
      RowStore s(2, narrow);
      for (size_t i = 0; i < n; ++i) push(s, i);
      const void* first = n ? s[0].front() : nullptr;
      for (size_t i = n; i < n + 100; ++i) push(s, i);
      EXPECT_TRUE(!n || first == s[0].front()) << n;  // growing moved no row
      RowStore copy = s;
      EXPECT_TRUE(holds(copy, n + 100)) << n;
      s.truncate(n);
      EXPECT_TRUE(holds(s, n)) << n;
      const size_t row_bytes = narrow ? 16 : 32;
      EXPECT_LE(s.bytes(), std::max<size_t>(2 * n, 16) * row_bytes + 16 * row_bytes) << n;
      push(s, n);
      EXPECT_TRUE(holds(s, n + 1)) << n;
    }
  }
  // A value past 32 bits in any column of a table of e-class ids is refused, and the
  // table keeps no row of it.
  const Value past{uint64_t(1) << 32}, id{3};
  struct Case {
    std::vector<Value> inputs;
    Value output;
  };
  for (const Case& c : {Case{{past}, id}, Case{{id}, past}, Case{{past, id}, id}, Case{{id, past}, id},
                        Case{{id, id}, past}, Case{{id, id, past}, id}, Case{{id, id, id}, past}}) {
    RowStore ids(c.inputs.size(), true);
    EXPECT_THROW(ids.push(c.inputs, c.output, 0, false), FatalError) << c.inputs.size();
    EXPECT_EQ(ids.size(), 0u);
  }
}

TEST(VelmoraRowIndex, AgreesWithAMapUnderCollidingChurn) {
  // Hashes share their top bits (the home slot and the tag) in a few groups, so runs grow
  // long and wrap around the table's end: distances saturate, and deletions shift entries
  // back by their rows' hashes. Once the index has no room it is laid out again from its
  // slots, or (every third time, or when its slots keep too few bits of the hashes) reset
  // larger and filled again as a table does. Positions near 2^32 leave a slot no bits for
  // distances or tags.
  for (const uint32_t base : {0u, 0xF0000000u}) {
    std::mt19937 rng(17);
    RowIndex index;
    std::map<uint32_t, uint64_t> live;  // position -> hash
    auto hash_of = [&](uint32_t k) { return (uint64_t(0xFFFFFFF0u + k % 24) << 32) | k; };
    auto hash_at = [&](uint32_t p) { return live.at(p); };
    uint32_t next = base;
    int layouts = 0, from_slots = 0, refused = 0;
    auto make_room = [&] {
      if (index.has_room(next)) return;
      if (++layouts % 3 != 0) {
        if (index.relayout(live.size() + 1, 2 * size_t(next) + 16, hash_at)) {
          ++from_slots;
          return;
        }
        ++refused;
      }
      index.reset(live.size() + 1, 2 * size_t(next) + 16);
      for (auto [pos, h] : live) index.add(h, pos);
    };
    for (int step = 0; step < 20000; ++step) {
      const unsigned op = rng() % 10;
      make_room();
      if (op < 5 || live.empty()) {
        const uint64_t h = hash_of(uint32_t(rng() % 1000));
        index.add(h, next);
        live[next++] = h;
      } else if (op < 8) {
        auto it = std::next(live.begin(), long(rng() % live.size()));
        const auto [pos, h] = *it;
        index.erase(h, pos, hash_at);
        live.erase(pos);
      } else {
        auto it = std::next(live.begin(), long(rng() % live.size()));
        const uint64_t h = it->second;
        index.replace(h, it->first, next);
        live.erase(it);
        live[next++] = h;
      }
      if (step % 500 == 0 && step > 0) index.reset(0, next), live.clear();
      if (step % 97 != 0) continue;
      ASSERT_EQ(index.size(), live.size()) << base << " step " << step;
      for (auto [pos, h] : live) {
        auto found = index.find(h, [&](uint32_t p) { return p == pos; });
        ASSERT_TRUE(found.has_value()) << base << " step " << step;
        EXPECT_EQ(*found, pos);
      }
      EXPECT_FALSE(index.find(hash_of(5), [&](uint32_t p) { return p == next; }).has_value());
    }
    // Slots of 32-bit positions keep no tag bits: they cannot double from their slots.
    EXPECT_GT(from_slots, 10) << base;
    EXPECT_EQ(refused > 0, base != 0) << base;
  }
  EXPECT_THROW(RowIndex().add(0, 0), FatalError);
}

// Distinct hashes for distinct keys, spread over the top bits that place them in an index.
uint64_t spread_hash(uint32_t k) { return uint64_t(k) * 0x9E3779B97F4A7C15ull; }

// Resetting an index forgets every entry, whether its slots are filled again where they
// are (the same size) or made anew; small slots keep no room beyond what the new size
// needs.
TEST(VelmoraRowIndex, ResetForgetsEveryEntryAndSmallSlotsKeepNoSpareRoom) {
  for (const size_t expected : {size_t(100), size_t(1000), size_t(3000), size_t(30000)}) {
    RowIndex index;
    index.reset(1000, 1 << 20);
    for (uint32_t p = 0; p < 1000; ++p) index.add(spread_hash(p), p);
    const size_t before = index.bytes();
    index.reset(expected, 1 << 20);
    RowIndex fresh;
    fresh.reset(expected, 1 << 20);
    EXPECT_EQ(index.bytes(), fresh.bytes()) << expected;
    EXPECT_EQ(index.bytes() == before, expected == 1000) << expected;
    EXPECT_EQ(index.size(), 0u) << expected;
    for (uint32_t p = 0; p < 1000; ++p)
      ASSERT_FALSE(index.find(spread_hash(p), [&](uint32_t q) { return q == p; })) << expected << " " << p;
    for (uint32_t p = 2000; p < 2000 + expected; ++p) index.add(spread_hash(p), p);
    for (uint32_t p = 2000; p < 2000 + expected; ++p)
      ASSERT_EQ(index.find(spread_hash(p), [&](uint32_t q) { return q == p; }), p) << expected;
  }
}

// Slots of pages of their own that a reset to fewer lets go are kept for the index
// growing back as a table grows it (laid out again from its slots, or reset larger and
// filled when they keep too few bits of the hashes): at their size it takes them, holding
// no second array, and finds every entry; released, or copied, only the slots in use
// remain.
TEST(VelmoraRowIndex, LargeSlotsLetGoByAResetServeTheLayoutBackToTheirSize) {
  const uint32_t big = 200000;  // 2^19 slots of 4 bytes
  auto hash_at = [&](uint32_t p) { return spread_hash(p + big); };
  const size_t positions = size_t(1) << 22;
  RowIndex index;
  index.reset(big, positions);
  for (uint32_t p = 0; p < big; ++p) index.add(spread_hash(p), p);
  const size_t before = index.bytes();
  RowIndex small;
  small.reset(1000, positions);
  index.reset(1000, positions);
  EXPECT_EQ(index.bytes(), small.bytes() + before);
  const RowIndex copy = index;  // the spare is room, not entries: a copy takes none
  EXPECT_EQ(copy.bytes(), small.bytes());
  for (uint32_t p = 0; p < big; ++p) {
    if (!index.has_room(p) && !index.relayout(index.size() + 1, 2 * size_t(p) + 16, hash_at)) {
      index.reset(index.size() + 1, 2 * size_t(p) + 16);
      for (uint32_t q = 0; q < p; ++q) index.add(hash_at(q), q);
    }
    index.add(hash_at(p), p);
  }
  EXPECT_EQ(index.bytes(), before);
  for (uint32_t p = 0; p < big; ++p) {
    ASSERT_EQ(index.find(hash_at(p), [&](uint32_t q) { return q == p; }), p) << p;
    ASSERT_FALSE(index.find(spread_hash(p), [&](uint32_t q) { return q == p; })) << p;
  }
  index.reset(1000, positions);
  index.release_spare();
  EXPECT_EQ(index.bytes(), small.bytes());
}

TEST(VelmoraTermDag, SharingAndTexts) {
  TermDag dag;
  Term one = dag.lit(Literal::of_int(1));
  Term num = dag.app(Symbol("Num"), {one});
  dag.insert_term(Term::variable(Symbol("x")));
  Term add = dag.app(Symbol("Add"), {num, Term::variable(Symbol("x"))});
  EXPECT_EQ(dag.term_text(add), "(Add (Num 1) x)");
  size_t before = dag.size();
  dag.app(Symbol("Add"), {num, Term::variable(Symbol("x"))});
  EXPECT_EQ(dag.size(), before);
  Term twice = dag.app(Symbol("Pair"), {add, add});
  EXPECT_EQ(dag.term_text(twice), "(Pair (Add (Num 1) x) (Add (Num 1) x))");
  EXPECT_EQ(dag.term_text(dag.app(Symbol("Nil"), {})), "(Nil)");
  auto text = [&](double d) { return dag.term_text(dag.lit(Literal::of_float(d))); };
  EXPECT_EQ(text(3.0), "3.0");
  EXPECT_EQ(text(0.1), "0.1");
  EXPECT_EQ(text(1e21), "1000000000000000000000");
  EXPECT_EQ(text(1e18), "1000000000000000000.0");
  EXPECT_EQ(text(-0.0), "-0.0");
  EXPECT_EQ(text(std::nan("")), "NaN");
  EXPECT_EQ(dag.term_text(dag.lit(Literal::of_string(Symbol("a\"b")))), "\"a\"b\"");
  EXPECT_THROW(dag.term_text(Term::variable(Symbol("absent"))), FatalError);
}

// Extraction's tie-break: terms ordered by tree size, then kind, then the text of a string
// literal or a name (never the order names were interned in: "zz" is interned first
// here), then arity and the first differing argument; compare_app agrees with
// compare_ids for the application it describes.
TEST(VelmoraTermDag, OrderComparesStructureThenTexts) {
  TermDag dag;
  const Symbol zz("zz-order"), aa("aa-order");
  auto lit = [&](const char* s) { return dag.lookup(dag.lit(Literal::of_string(Symbol(s)))); };
  const TermId s_zz = lit("zz-order"), s_aa = lit("aa-order"), s_ab = lit("ab-order");
  const TermId i1 = dag.lookup(dag.lit(Literal::of_int(1))), i2 = dag.lookup(dag.lit(Literal::of_int(2)));
  auto app = [&](Symbol head, std::vector<TermId> children) { return dag.app_ids(head, std::move(children)).second; };
  dag.insert_term(Term::variable(zz));
  dag.insert_term(Term::variable(aa));
  const TermId v_zz = dag.lookup(Term::variable(zz)), v_aa = dag.lookup(Term::variable(aa));
  struct Case {
    const char* name;
    TermId smaller, larger;
  };
  const Case cases[] = {
      {"string literals by text", s_aa, s_zz},
      {"string literals by text, common prefix", s_aa, s_ab},
      {"int literals by value", i1, i2},
      {"variables by name", v_aa, v_zz},
      {"literal before variable", s_zz, v_aa},
      {"heads by name", app(aa, {s_zz}), app(zz, {s_aa})},
      {"size before name", app(zz, {s_aa}), app(aa, {s_aa, s_aa})},
      {"first differing argument", app(zz, {s_aa, s_zz}), app(zz, {s_ab, s_aa})},
      {"argument deep down", app(zz, {app(aa, {s_aa}), i1}), app(zz, {app(aa, {s_ab}), i1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(dag.compare_ids(c.smaller, c.larger), 0);
    EXPECT_GT(dag.compare_ids(c.larger, c.smaller), 0);
    EXPECT_EQ(dag.compare_ids(c.smaller, c.smaller), 0);
    const Term& t = dag.get(c.smaller);
    if (t.kind == Term::Kind::App) {
      EXPECT_LT(dag.compare_app(t.name, t.children, c.larger), 0);
      EXPECT_EQ(dag.compare_app(t.name, t.children, c.smaller), 0);
    }
  }
}

TEST(VelmoraRunReport, MergeAndText) {
  using namespace std::chrono;
  RunReport a, b;
  Symbol r("r"), s("s"), set("rs");
  a.rule_search_time[r] = duration_cast<Duration>(milliseconds(700));
  b.rule_search_time[r] = duration_cast<Duration>(milliseconds(400));
  b.rule_search_time[s] = duration_cast<Duration>(microseconds(1234560));
  b.rule_match_count[s] = 5;
  b.ruleset_rebuild_time[set] = Duration(0);
  RunReport m = a;
  m.merge(b);
  EXPECT_EQ(m.rule_search_time.at(r), duration_cast<Duration>(milliseconds(1100)));
  EXPECT_EQ(m.text(),
            "Rule r: search 1.100s, apply 0.000s, num matches 0\n"
            "Rule s: search 1.235s, apply 0.000s, num matches 5\n"
            "Ruleset rs: search 0.000s, apply 0.000s, rebuild 0.000s\n");
  EXPECT_EQ(RunReport().text(), "");
  RunReport longname;
  longname.rule_search_time[Symbol(std::string(50, 'a') + "\n" + std::string(49, 'b'))] = Duration(0);
  EXPECT_EQ(longname.text(), "Rule " + std::string(50, 'a') + " " + std::string(29, 'b') +
                                 "...: search 0.000s, apply 0.000s, num matches 0\n");
}

}  // namespace
}  // namespace velmora
