#pragma once
// Row tries of one join pass: each node is a slice of row positions, split lazily by one
// column into children kept in first-appearance order. Nodes, positions and child lists
// live in arenas owned by the pass, so a pass allocates a handful of growing buffers
// instead of a container per node.
#include <absl/container/flat_hash_map.h>

#include <deque>
#include <memory>
#include <vector>

#include "velmora/db/function.hpp"

namespace velmora {

struct ColumnCheck {
  bool same_column = false;
  size_t earlier = 0, later = 0;  // same_column
  size_t column = 0;              // constant
  Value value;
};

// How one atom reads its table: the timestamp range, the column that keys the next split
// and the checks of repeated variables and constants.
struct RowAccess {
  const Function* function = nullptr;
  uint32_t lo = 0, hi = kAllTs;
  size_t column = 0;
  std::vector<ColumnCheck> checks;
  bool include_subsumed = false;

  bool admits(RowView r) const {
    if (r.ts() < lo || r.ts() >= hi) return false;
    for (auto& c : checks) {
      if (c.same_column) {
        if (function->column_value(r, c.earlier) != function->column_value(r, c.later)) return false;
      } else if (function->column_value(r, c.column) != c.value) {
        return false;
      }
    }
    return true;
  }
  bool usable(RowView r) const { return r.live() && (include_subsumed || !r.subsumed()); }
};

struct RowTrie;
using TrieLookup = absl::flat_hash_map<Value, RowTrie*, ValueHash>;

struct RowTrie {
  // One: a slice of a single row, which is its own only child whatever the column.
  enum class Kind : uint8_t { Rows, One, Indexed, Partitioned };
  Kind kind = Kind::Rows;
  bool whole_range = false;  // a root without an index: every row in range
  // A whole-range root whose children are found through a column index, as an Indexed
  // root's are, until it is split.
  bool finds_by_index = false;
  // Rows, One: a slice of the arena's positions; Partitioned: a slice of its children;
  // Indexed, or a root that finds by index: `begin` numbers the borrowed column index.
  uint32_t begin = 0, count = 0;
  // The arena's number of the children by value (Partitioned), or of the memo of an
  // Indexed root or a root that finds by index: a number rather than a pointer keeps a
  // node at 16 bytes.
  uint32_t lookup = kNoLookup;
  static constexpr uint32_t kNoLookup = 0xFFFFFFFFu;
};
static_assert(sizeof(RowTrie) == 16, "a join pass makes about one trie node per row");

class TrieArena {
 public:
  RowTrie* root(std::shared_ptr<const ColumnIndex> index);
  // Makes a whole-range root not split yet find the child of a value through `index`
  // (which holds every row in range) rather than by splitting every row to reach it; it
  // is still sized and split as a root without an index.
  void find_children_by(RowTrie& root, std::shared_ptr<const ColumnIndex> index);
  // The size the join compares to pick the trie it iterates (0 for a whole-range root).
  size_t size(const RowTrie& t) const {
    switch (t.kind) {
      case RowTrie::Kind::Rows:
      case RowTrie::Kind::Partitioned: return t.count;
      case RowTrie::Kind::One: return 1;
      case RowTrie::Kind::Indexed: return held_[t.begin]->size();
    }
    return 0;
  }
  // Splits a Rows or Indexed node into its children; a node of one row, or one split
  // already, stays as it is (the join's last level asks that of every single row).
  void expand(RowTrie& t, const RowAccess& a) {
    if (t.kind == RowTrie::Kind::Rows) expand_rows(t, a);
    else if (t.kind == RowTrie::Kind::Indexed) expand_indexed(t, a);
  }
  // Appends to `out` the pairs of values of the matches below `t` when its last two
  // levels read `upper`'s column and then `last`'s: its children by `upper`'s column in
  // order, and below each its children by `last`'s column in order.
  void pairs_below(RowTrie& t, const RowAccess& upper, const RowAccess& last, LargeVector<std::pair<Value, Value>>& out);
  // The child of `t` for value v, or null when no usable row has it.
  RowTrie* child_of(RowTrie& t, const RowAccess& a, Value v);
  // Whether `t` is a slice of rows not split yet (not a root, not a single row).
  static bool is_slice(const RowTrie& t) { return t.kind == RowTrie::Kind::Rows && !t.whole_range; }
  // The children of an expanded node: their number, and child i with its value.
  uint32_t kids_count(const RowTrie& t) const { return t.kind == RowTrie::Kind::One ? 1 : t.count; }
  std::pair<Value, RowTrie*> kid(RowTrie& t, const RowAccess& a, uint32_t i) {
    if (t.kind == RowTrie::Kind::One) return {a.function->column_value(a.function->rows()[positions_[t.begin]], a.column), &t};
    return kids_[t.begin + i];
  }

  // The arena's extent, to give back what was cut after it once nothing made since can be
  // reached again.
  struct Mark {
    size_t nodes = 0, lookups = 0, positions = 0, kids = 0;
  };
  Mark mark() const { return {nodes_.size(), lookups_.size(), positions_.size(), kids_.size()}; }
  // Drops every node, lookup, position and child made after `m`. The nodes made before it
  // that were split after it point past the arena from then on: the caller never reads
  // them again.
  void release_to(const Mark& m) {
    nodes_.resize(m.nodes);
    lookups_.resize(m.lookups);
    positions_.resize(m.positions);
    kids_.resize(m.kids);
  }

 private:
  void expand_rows(RowTrie& t, const RowAccess& a);
  // Places the positions of t's rows (those the atom takes, for a whole-range root)
  // grouped by a's column at the end of the arena's positions, groups in order of first
  // appearance and rows in order inside each: group g's keys in group_key_[g], its rows
  // ending at group_start_[g]. A slice whose rows are each a group of its own stays where
  // it is (kept_in_place), and group_start_ then holds each group's count (1), not its
  // end. Returns where the first group starts.
  uint32_t group_rows(const RowTrie& t, const RowAccess& a);
  // Whether group_rows, just run on t, left its rows where they are: group g is then the
  // single row at position t.begin + g.
  bool kept_in_place(const RowTrie& t) const { return !t.whole_range && group_key_.size() == t.count; }
  void expand_indexed(RowTrie& t, const RowAccess& a);
  // Appends the usable admitted rows of value k of `index` to the positions; the new
  // node, or null.
  RowTrie* filtered_node(const ColumnIndex& index, uint32_t k, const RowAccess& a);
  // A node over positions [begin, begin + count), a One node when count is 1.
  RowTrie& slice_node(uint32_t begin, uint32_t count);
  // A new lookup for `t`, numbered in t.lookup.
  TrieLookup& new_lookup(RowTrie& t);

  std::deque<RowTrie> nodes_;
  std::deque<TrieLookup> lookups_;
  std::vector<std::shared_ptr<const ColumnIndex>> held_;
  LargeVector<uint32_t> positions_;
  LargeVector<std::pair<Value, RowTrie*>> kids_;
  // Scratch of group_rows.
  LargeVector<uint32_t> group_of_, group_start_, group_slots_;
  LargeVector<Value> group_key_;
};

}  // namespace velmora
