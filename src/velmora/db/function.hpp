#pragma once
// Function tables: append-only rows with a hash index over live input tuples, column
// indexes for joins and rebuilding, and re-canonicalisation after unions.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velmora/ast/ast.hpp"
#include "velmora/db/column_index.hpp"
#include "velmora/db/row_index.hpp"
#include "velmora/db/row_store.hpp"
#include "velmora/db/unionfind.hpp"
#include "velmora/engine/error.hpp"
#include "velmora/util/large_alloc.hpp"

namespace velmora {

struct ActionProgram;

enum class MergeKind { AssertEqual, Union, Program };

struct DeferredMerge {
  std::vector<Value> inputs;
  Value old_value, new_value;
};

inline uint64_t hash_tuple(std::span<const Value> t) {
  // Most tuples are an e-node's two children: no loop for them.
  if (t.size() == 2) return hash_word(hash_word(0, t[0].bits), t[1].bits);
  uint64_t h = 0;
  for (Value v : t) h = hash_word(h, v.bits);
  return h;
}
// hash_tuple of a row's inputs.
inline uint64_t hash_row(RowView r) {
  if (r.arity() == 2) return hash_word(hash_word(0, r.input(0).bits), r.input(1).bits);
  uint64_t h = 0;
  for (size_t i = 0; i < r.arity(); ++i) h = hash_word(h, r.input(i).bits);
  return h;
}

class Function {
 public:
  Function(FunctionDecl decl, std::vector<ArcSort> input, ArcSort output, MergeKind merge,
           std::shared_ptr<const ActionProgram> program);

  std::optional<Value> insert(std::span<const Value> inputs, Value output, uint32_t ts);
  // insert for a tuple of hash `hash` known to have no live row (a get just missed),
  // without the lookup. Inline: applying a rewrite makes most of its new rows so.
  void insert_absent(std::span<const Value> inputs, uint64_t hash, Value output, uint32_t ts) {
    bump_ts(ts);
    append_new(inputs, hash, output, ts);
    compact_if_stale();
  }
  struct Found {
    Value output;
    uint32_t ts;
    bool subsumed;
  };
  std::optional<Found> get(std::span<const Value> inputs) const { return get(inputs, hash_tuple(inputs)); }
  // get for inputs whose tuple hash the caller already has; inline, as the callers that
  // make most lookups (applying matches, call_function) gain from it.
  [[gnu::always_inline]] std::optional<Found> get(std::span<const Value> inputs, uint64_t hash) const {
    if (inputs.size() == 2 && pairs_) return get_pair(inputs[0], inputs[1], hash);
    auto pos = find(inputs, hash);
    if (!pos) return std::nullopt;
    const RowView r = rows_[*pos];
    return Found{r.output(), r.ts(), r.subsumed()};
  }
  // Memory hint for a get of the inputs of tuple hash `hash` a few steps later: its
  // index slot.
  void prefetch_slot(uint64_t hash) const { index_.prefetch(hash); }
  // Lookups of two values in a table of narrow rows of two inputs (nearly every lookup of
  // a rewrite), for a run of them while the table does not change: the index's layout and
  // the rows' segments held by the reader, rows of a shape the compiler knows, read once.
  class PairReader {
   public:
    std::optional<RowView> find(Value a, Value b, uint64_t hash) const { return find_pair(index_, rows_, a, b, hash); }
    void prefetch(uint64_t hash) const { index_.prefetch(hash); }

   private:
    friend class Function;
    PairReader(RowIndex::Reader index, RowStore::PairRows rows) : index_(index), rows_(rows) {}
    RowIndex::Reader index_;
    RowStore::PairRows rows_;
  };
  // Whether the table's rows are narrow rows of two inputs, which pair_reader reads.
  bool pairs() const { return pairs_; }
  PairReader pair_reader() const {
    if (!pairs_) fatal("a pair reader of a table whose rows are not pairs");
    return PairReader(index_.reader(), rows_.pair_rows());
  }
  bool remove(std::span<const Value> inputs, uint32_t ts);
  void subsume(std::span<const Value> inputs);
  // Frees the index slots a compaction kept for the table to grow back into.
  void release_spare_room() { index_.release_spare(); }
  // Compacts once more than half the rows are stale.
  void compact_if_stale() {
    if (stale_count_ > rows_.size() / 2) [[unlikely]] compact();
  }
  // First position whose timestamp is >= t; none when no row or t above max_ts.
  std::optional<size_t> lower_bound(uint32_t t) const;
  // Rows with timestamp in [lo, hi) as a position range.
  std::pair<size_t, size_t> position_range(uint32_t lo, uint32_t hi) const;
  void index_new_rows(size_t through);
  // The column index when the rows with timestamp in [lo, hi) are nearly all the rows
  // below end_ts (the table as a search sees it) and all of them were indexed by
  // rebuilding; with `file_rows`, those not yet indexed are indexed first, but not as by
  // rebuilding: a join reads the index whole only for rows a rebuild indexed, so the
  // tries it iterates do not depend on what searches indexed ahead.
  std::shared_ptr<const ColumnIndex> borrow_column_index(size_t column, uint32_t lo, uint32_t hi,
                                                         uint32_t end_ts = kAllTs, bool file_rows = false);

  struct RebuildResult {
    uint64_t unions = 0;
    std::vector<DeferredMerge> deferred;
  };
  std::expected<RebuildResult, EngineError> rebuild(UnionFind& uf, uint32_t ts);

  const FunctionDecl& decl() const { return decl_; }
  Symbol name() const { return decl_.name; }
  const std::vector<ArcSort>& input_sorts() const { return input_; }
  const ArcSort& output_sort() const { return output_; }
  MergeKind merge_kind() const { return merge_; }
  const std::shared_ptr<const ActionProgram>& merge_program() const { return program_; }
  const RowStore& rows() const { return rows_; }
  size_t live_rows() const { return rows_.size() - stale_count_; }
  // Bytes held by the rows and their indexes, estimated from container sizes.
  uint64_t estimated_bytes() const;
  uint32_t max_ts() const { return max_ts_; }
  // Times the table moved its rows to drop stale ones.
  uint64_t compactions() const { return compactions_; }
  size_t arity() const { return input_.size(); }
  Value column_value(RowView r, size_t column) const {
    if (column > r.arity()) fatal("column beyond the row");
    return r.column(column);
  }

 private:
  std::optional<size_t> find(std::span<const Value> inputs) const { return find(inputs, hash_tuple(inputs)); }
  std::optional<size_t> find(std::span<const Value> inputs, uint64_t hash) const {
    auto pos = index_.find(hash, [&](uint32_t p) {
      if (p >= rows_.size()) fatal("row position out of range in the table index");
      const RowView r = rows_[p];
      if (!r.live()) return false;
      // Most lookups are of e-nodes with two children, in 32-bit words: two compares.
      if (inputs.size() == 2 && rows_.narrow() && r.arity() == 2) return r.input(0) == inputs[0] && r.input(1) == inputs[1];
      return r.has_inputs(inputs);
    });
    if (!pos) return std::nullopt;
    return size_t(*pos);
  }
  // get in a table of narrow rows of two inputs (e-nodes with two children, nearly every
  // lookup of a rewrite): rows of a shape the compiler knows, read once.
  std::optional<Found> get_pair(Value a, Value b, uint64_t hash) const {
    const auto r = find_pair(index_, rows_, a, b, hash);
    if (!r) return std::nullopt;
    return Found{r->output(), r->ts(), r->subsumed()};
  }
  // The live row of inputs (a, b) in `rows` (narrow rows of two inputs), found through
  // `index`: the table's own, or a pair reader's copies of them.
  template <class Index, class Rows>
  static std::optional<RowView> find_pair(const Index& index, const Rows& rows, Value a, Value b, uint64_t hash) {
    std::optional<RowView> found;
    index.find(hash, [&](uint32_t p) {
      if (p >= rows.size()) [[unlikely]] fatal("row position out of range in the table index");
      const RowView r = rows.pair_row(p);
      if (!r.live() || r.input(0) != a || r.input(1) != b) return false;
      found = r;
      return true;
    });
    return found;
  }
  void compact();
  void append_new(std::span<const Value> inputs, uint64_t hash, Value v, uint32_t ts);
  // Makes room in the row index for a row at the next position, before the rows change.
  void reserve_index() {
    if (!index_.has_room(rows_.size())) [[unlikely]] grow_index();
  }
  // Lays the row index out for one more entry, from its slots where they tell enough.
  void grow_index();
  // Empties the row index, sized for `expected` entries, and files every live row in it.
  void reindex(size_t expected);
  // The tuple hash the row at a position is filed under, for the index's deletions.
  auto hash_at() const {
    return [this](uint32_t p) { return hash_row(rows_[p]); };
  }
  ColumnIndex& own_column(size_t c);
  // rebuild of a table with e-class ids, `tuple` as for rebuild_row.
  template <size_t N>
  std::expected<RebuildResult, EngineError> rebuild_rows(UnionFind& uf, uint32_t ts, bool any_container,
                                                         std::span<Value, N> tuple);
  // Re-canonicalises row p; `tuple` is scratch of the table's arity, of extent 2 only in
  // a table of narrow rows of two inputs, whose rows are then read in a known shape.
  template <size_t N>
  std::expected<void, EngineError> rebuild_row(size_t p, uint32_t ts, UnionFind& uf, std::span<Value, N> tuple,
                                               std::vector<DeferredMerge>& deferred);
  // The live row of inputs (a, b) in a table of narrow rows of two inputs.
  std::optional<size_t> find_pair(Value a, Value b, uint64_t hash) const;
  // Rows are stamped in order: the table's timestamp only moves up.
  void bump_ts(uint32_t ts) {
    if (ts != max_ts_) [[unlikely]] move_ts(ts);
  }
  void move_ts(uint32_t ts);
  // Indexes rows up to `through` that are live, or (with `marked`) marked by a visit of
  // every row, whose marks it clears.
  void index_rows(size_t through, bool marked);
  // Notes that row p, stale from now on, awaits indexing by the current full visit;
  // true when it does. Inline: a rebuild calls it for every row it makes stale.
  [[gnu::always_inline]] bool unindexed_in_scan(size_t p) {
    if (p < indexed_through_ || p >= scan_end_) return false;
    rows_.mark_visited(p);
    return true;
  }
  // Makes an emptied list of rebuild's rows the next rebuild's scratch, unless it is large.
  void keep_scratch(LargeVector<uint32_t> found);
  // Memory hints for rebuilding a row of a table of e-class ids a few rows later: the
  // parents of its ids, then the index slots of its canonical and its current inputs.
  void prefetch_parents(RowView row, const UnionFind& uf) const;
  void prefetch_slots(RowView row, const UnionFind& uf) const;
  // Row p, in the shape a rebuild with a tuple of extent N knows.
  template <size_t N>
  RowView row_at(size_t p) const {
    if constexpr (N == 2) return rows_.pair_row(p);
    else return rows_[p];
  }

  FunctionDecl decl_;
  std::vector<ArcSort> input_;
  ArcSort output_;
  MergeKind merge_;
  std::shared_ptr<const ActionProgram> program_;
  RowStore rows_;
  bool all_eq_ = false;  // every column holds e-class ids
  bool pairs_ = false;  // rows of two inputs in 32-bit words
  RowIndex index_;
  size_t stale_count_ = 0;
  uint32_t max_ts_ = 0;
  SymbolSet column_sorts_;
  std::vector<std::shared_ptr<ColumnIndex>> columns_;
  LargeVector<uint32_t> scratch_;
  size_t indexed_through_ = 0;
  // The rows below it were indexed by rebuilding or compaction rather than by a search.
  size_t rebuilt_through_ = 0;
  uint64_t compactions_ = 0;
  // During a rebuild's visit of every row: its end. The rows it makes stale that were
  // live and not yet indexed when it began carry a mark in their header.
  size_t scan_end_ = 0;
};

}  // namespace velmora
