#include "velmora/db/function.hpp"

#include <algorithm>

namespace velmora {

namespace {
// Columns whose values always fit 32 bits: e-class ids and the unit value.
bool narrow_sort(const ArcSort& s) { return s->is_eq_sort() || s->name() == Symbol("Unit"); }
bool narrow_columns(const std::vector<ArcSort>& input, const ArcSort& output) {
  return narrow_sort(output) && std::ranges::all_of(input, narrow_sort);
}
// Rebuilding's list of rows to visit keeps its storage up to this many entries.
constexpr size_t kKeptScratch = size_t(1) << 16;
[[noreturn]] void ts_assert() { fatal("assertion failed: ts >= self.max_ts"); }
}  // namespace

Function::Function(FunctionDecl decl, std::vector<ArcSort> input, ArcSort output, MergeKind merge,
                   std::shared_ptr<const ActionProgram> program)
    : decl_(std::move(decl)), input_(std::move(input)), output_(std::move(output)), merge_(merge),
      program_(std::move(program)), rows_(input_.size(), narrow_columns(input_, output_)) {
  pairs_ = rows_.narrow() && input_.size() == 2;
  all_eq_ = output_->is_eq_sort() && std::ranges::all_of(input_, [](const ArcSort& s) { return s->is_eq_sort(); });
  column_sorts_.insert(output_->name());
  for (auto& s : input_) column_sorts_.insert(s->name());
  for (size_t c = 0; c <= input_.size(); ++c)
    columns_.push_back(std::make_shared<ColumnIndex>(c < input_.size() ? input_[c]->name() : output_->name()));
}

void Function::move_ts(uint32_t ts) {
  if (ts < max_ts_) ts_assert();
  if (ts > kMaxTs) fatal("timestamp beyond the range of table rows");
  max_ts_ = ts;
}

void Function::append_new(std::span<const Value> inputs, uint64_t hash, Value v, uint32_t ts) {
  reserve_index();
  rows_.push(inputs, v, ts, false);
  index_.add(hash, uint32_t(rows_.size() - 1));
}

std::optional<Value> Function::insert(std::span<const Value> inputs, Value v, uint32_t ts) {
  bump_ts(ts);
  reserve_index();
  std::optional<Value> previous;
  const uint64_t hash = hash_tuple(inputs);
  if (auto pos = find(inputs, hash)) {
    const RowView r = rows_[*pos];
    previous = r.output();
    if (r.output() == v && !r.subsumed()) return previous;
    rows_.mark_stale(*pos);
    ++stale_count_;
    // The stale row keeps its words; the new one repeats its inputs.
    rows_.push(inputs, v, ts, r.subsumed());
    index_.replace(hash, uint32_t(*pos), uint32_t(rows_.size() - 1));
  } else {
    append_new(inputs, hash, v, ts);
  }
  compact_if_stale();
  return previous;
}

bool Function::remove(std::span<const Value> inputs, uint32_t ts) {
  auto pos = find(inputs);
  if (!pos) return false;
  index_.erase(hash_tuple(inputs), uint32_t(*pos), hash_at());
  rows_.mark_stale(*pos);
  ++stale_count_;
  return true;
}

void Function::subsume(std::span<const Value> inputs) {
  auto pos = find(inputs);
  if (!pos) fatal("subsumed a tuple that has no live row in " + name().str());
  rows_.mark_subsumed(*pos);
}

namespace {
// Files rows in the row index in the order given, each row's slot fetched a few rows
// before it is filed (rows land in random slots), its hash kept until then.
class AheadFiler {
 public:
  explicit AheadFiler(RowIndex& index) : index_(index) {}
  void file(uint64_t hash, uint32_t pos) {
    Pending& slot = pending_[count_ % kAhead];
    if (count_ >= kAhead) index_.add(slot.hash, slot.pos);
    slot = {hash, pos};
    index_.prefetch(hash);
    ++count_;
  }
  // Files the rows still held.
  void finish() {
    for (size_t i = count_ > kAhead ? count_ - kAhead : 0; i < count_; ++i)
      index_.add(pending_[i % kAhead].hash, pending_[i % kAhead].pos);
    count_ = 0;
  }

 private:
  static constexpr size_t kAhead = 8;
  struct Pending {
    uint64_t hash;
    uint32_t pos;
  };
  RowIndex& index_;
  Pending pending_[kAhead];
  size_t count_ = 0;
};
}  // namespace

void Function::compact() {
  for (auto& c : columns_) c = std::make_shared<ColumnIndex>(c->sort);
  const size_t kept = rows_.size() - stale_count_;
  // The old slots, sized for the table before compaction, far outnumber the rows kept:
  // filing those rows again reads less than moving the slots would. Each is filed as it
  // moves down (in place: no second copy of the table), so the rows are walked once.
  index_.reset(kept, 2 * kept + 16);
  AheadFiler filer(index_);
  rows_.keep_live([&](size_t p, RowView r) { filer.file(hash_row(r), uint32_t(p)); });
  filer.finish();
  if (rows_.size() != kept) fatal("compaction kept other than the table's live rows");
  stale_count_ = 0;
  ++compactions_;
  indexed_through_ = rebuilt_through_ = 0;
  if (!rows_.empty()) index_new_rows(rows_.size());
}

void Function::grow_index() {
  const size_t expected = index_.size() + 1;
  if (!index_.relayout(expected, 2 * rows_.size() + 16, hash_at())) reindex(expected);
}

void Function::reindex(size_t expected) {
  // Room for positions up to twice the rows there are, so appending rows lays the index
  // out again only as often as it doubles.
  index_.reset(expected, 2 * rows_.size() + 16);
  AheadFiler filer(index_);
  rows_.for_each(0, rows_.size(), [&](size_t p, RowView r) {
    if (r.live()) filer.file(hash_row(r), uint32_t(p));
  });
  filer.finish();
}

std::optional<size_t> Function::lower_bound(uint32_t t) const {
  if (rows_.empty() || max_ts_ < t) return std::nullopt;
  size_t lo = 0, hi = rows_.size();  // rows are in timestamp order
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (rows_[mid].ts() < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::pair<size_t, size_t> Function::position_range(uint32_t lo, uint32_t hi) const {
  if (rows_.empty() || max_ts_ < lo) return {0, 0};
  size_t start = *lower_bound(lo);
  size_t end = max_ts_ < hi ? rows_.size() : *lower_bound(hi);
  return {start, std::max(start, end)};
}

ColumnIndex& Function::own_column(size_t c) {
  auto& idx = columns_.at(c);
  if (idx.use_count() > 1) idx = std::make_shared<ColumnIndex>(*idx);
  return *idx;
}

void Function::index_new_rows(size_t through) {
  index_rows(through, false);
  rebuilt_through_ = std::max(rebuilt_through_, through);
}

void Function::index_rows(size_t through, bool marked) {
  size_t from = indexed_through_;
  if (through > rows_.size()) fatal("column index range beyond the rows");
  if (from > through) return;  // nothing new
  auto takes = [marked](RowView r) { return r.live() || (marked && r.visit_marked()); };
  // An empty column index (all of them, after a compaction) notes each row's value
  // number as it counts, rather than finding it again as it files.
  LargeVector<uint32_t> numbers;
  if (std::ranges::any_of(columns_, [](const auto& c) { return c->empty(); })) numbers.reserve(through - from);
  // Column c is at most the arity (the output's), so rows are read without a check.
  for (size_t c = 0; c < columns_.size(); ++c)
    own_column(c).file(
        [&](auto&& file) {
          rows_.for_each(from, through, [&](size_t p, RowView r) {
            if (takes(r)) file(r.column(c), uint32_t(p));
          });
        },
        numbers);
  // Every column has read the marks.
  if (marked)
    rows_.for_each(from, through, [&](size_t p, RowView r) {
      if (!r.live()) rows_.unmark_visited(p);
    });
  indexed_through_ = std::max(indexed_through_, through);
}

std::shared_ptr<const ColumnIndex> Function::borrow_column_index(size_t column, uint32_t lo, uint32_t hi,
                                                                   uint32_t end_ts, bool file_rows) {
  size_t start = 0, end = 0;
  if (!rows_.empty() && max_ts_ >= lo) {
    start = *lower_bound(lo);
    end = max_ts_ < hi ? rows_.size() : *lower_bound(hi);
  }
  size_t size = end > start ? end - start : 0;
  const size_t table = max_ts_ < end_ts ? rows_.size() : *lower_bound(end_ts);
  if (table - size > size / 8) return nullptr;
  if (end > rebuilt_through_) {
    if (!file_rows) return nullptr;
    if (end > indexed_through_) index_rows(end, false);
  }
  return columns_.at(column);
}

std::expected<Function::RebuildResult, EngineError> Function::rebuild(UnionFind& uf, uint32_t ts) {
  bool any_eq = output_->is_eq_sort() || output_->is_eq_container_sort();
  bool any_container = output_->is_eq_container_sort();
  for (auto& s : input_) {
    any_eq = any_eq || s->is_eq_sort() || s->is_eq_container_sort();
    any_container = any_container || s->is_eq_container_sort();
  }
  if (!any_eq) {
    index_new_rows(rows_.size());
    return RebuildResult{};
  }
  // A pair's tuple lies in the same heap scratch: without this small allocation the heap
  // lays out differently and the peak at 11 variables rose by 11 bytes per e-node.
  std::vector<Value> tuple(input_.size());
  if (pairs_) return rebuild_rows(uf, ts, any_container, std::span<Value, 2>(tuple.data(), 2));
  return rebuild_rows(uf, ts, any_container, std::span<Value>(tuple));
}

template <size_t N>
std::expected<Function::RebuildResult, EngineError> Function::rebuild_rows(UnionFind& uf, uint32_t ts, bool any_container,
                                                                           std::span<Value, N> tuple) {
  const uint64_t u0 = uf.union_count();
  size_t k = 0;
  for (auto& [sort, ids] : uf.recent_ids())
    if (column_sorts_.contains(sort)) k += ids.size();
  RebuildResult result;
  // A container column is not indexed by the ids it holds, so its rows are all visited
  // once any union happened.
  bool any_recent = false;
  for (auto& [sort, ids] : uf.recent_ids()) any_recent = any_recent || !ids.empty();
  if (k > rows_.size() / 2 || (any_container && any_recent)) {
    // Visiting every row needs no column index. The rows not yet indexed are indexed
    // after the visit as they stood before it, which a compaction right after makes
    // unnecessary: their stale copies keep their values meanwhile.
    const size_t n = rows_.size();
    scan_end_ = n;
    std::expected<void, EngineError> visited;
    constexpr size_t kAhead = 8;
    for (size_t p = 0; p < n && visited; ++p) {
      if (all_eq_ && p + 2 * kAhead < n) prefetch_parents(row_at<N>(p + 2 * kAhead), uf);
      if (all_eq_ && p + kAhead < n) prefetch_slots(row_at<N>(p + kAhead), uf);
      if (row_at<N>(p).live()) visited = rebuild_row(p, ts, uf, tuple, result.deferred);
    }
    scan_end_ = 0;
    // Otherwise the compaction below drops the marked rows.
    if (!visited || rows_.size() / 2 >= stale_count_) {
      index_rows(n, true);
      rebuilt_through_ = std::max(rebuilt_through_, n);
    }
    if (!visited) return std::unexpected(visited.error());
  } else {
    index_new_rows(rows_.size());
    // The rows holding a recent id, each once, in the order found.
    LargeVector<uint32_t> found = std::move(scratch_);
    found.clear();
    std::vector<uint64_t> listed((indexed_through_ + 63) / 64);
    for (size_t c = 0; c < columns_.size(); ++c) {
      const ArcSort& sort = c < input_.size() ? input_[c] : output_;
      if (!sort->is_eq_sort()) continue;
      auto ids = uf.recent_ids().find(sort->name());
      if (ids == uf.recent_ids().end()) continue;
      const ColumnIndex& idx = *columns_[c];
      for (uint64_t id : ids->second) {
        const auto k = idx.find(Value{id});
        if (!k) continue;
        idx.for_each_row(*k, [&](uint32_t p) {
          if (p / 64 >= listed.size()) fatal("column index lists a row it has not indexed");
          uint64_t& word = listed[p / 64];
          const uint64_t bit = uint64_t(1) << (p % 64);
          if (word & bit) return;
          word |= bit;
          found.push_back(p);
        });
      }
    }
    for (uint32_t p : found) {
      if (auto r = rebuild_row(p, ts, uf, tuple, result.deferred); !r) {
        keep_scratch(std::move(found));
        return std::unexpected(r.error());
      }
    }
    keep_scratch(std::move(found));
  }
  compact_if_stale();
  result.unions = uf.union_count() - u0;
  return result;
}

void Function::keep_scratch(LargeVector<uint32_t> found) {
  // A large list would sit unused until the next rebuild, beside the rows the next step
  // adds: only a small one keeps its storage.
  if (found.capacity() >= kKeptScratch) found = LargeVector<uint32_t>();
  found.clear();
  scratch_ = std::move(found);
}

// Both hints are inline in the visit's loop: as calls, each fetched its row, checked it
// and reloaded the union-find on its own, which cost as much again as the hints.
inline void Function::prefetch_parents(RowView row, const UnionFind& uf) const {
  if (!row.live()) return;
  for (size_t c = 0; c <= row.arity(); ++c) uf.prefetch(row.column(c).bits);
}

inline void Function::prefetch_slots(RowView row, const UnionFind& uf) const {
  if (!row.live()) return;
  if (row.arity() == 2) {
    // Most rows are e-nodes of two children: their hashes without a loop.
    const uint64_t a = row.input(0).bits, b = row.input(1).bits;
    const uint64_t ra = uf.peek_root(a), rb = uf.peek_root(b);
    index_.prefetch(hash_word(hash_word(0, ra), rb));
    if (ra != a || rb != b) index_.prefetch(hash_word(hash_word(0, a), b));
    return;
  }
  uint64_t h = 0;
  bool changed = false;
  for (size_t i = 0; i < row.arity(); ++i) {
    const uint64_t root = uf.peek_root(row.input(i).bits);
    changed |= root != row.input(i).bits;
    h = hash_word(h, root);
  }
  index_.prefetch(h);
  if (changed) index_.prefetch(hash_row(row));
}

// Inline in both of rebuild's loops, which call it for nearly every row they visit: as a
// call, its prologue and the error value it returns through memory cost 15 M
// instructions at 10 variables.
template <size_t N>
[[gnu::always_inline]] inline std::expected<void, EngineError> Function::rebuild_row(size_t p, uint32_t ts, UnionFind& uf, std::span<Value, N> tuple,
                                                       std::vector<DeferredMerge>& deferred) {
  if (p >= rows_.size()) return {};
  const RowView row = row_at<N>(p);  // appending rows never moves it
  if (!row.live()) return {};
  for (size_t i = 0; i < tuple.size(); ++i) tuple[i] = row.input(i);
  Value o = row.output();
  bool inputs_changed = false, output_changed;
  if (all_eq_) {
    // Every column holds e-class ids: canonical means the root.
    for (Value& v : tuple) inputs_changed |= uf.find_mut(v);
    output_changed = uf.find_mut(o);
  } else {
    for (size_t i = 0; i < tuple.size(); ++i) inputs_changed |= input_[i]->canonicalize(tuple[i], uf);
    output_changed = output_->canonicalize(o, uf);
  }
  if (!inputs_changed && !output_changed) return {};
  bump_ts(ts);
  reserve_index();
  const bool s = row.subsumed();
  const uint64_t hash = hash_tuple(tuple);
  if (!inputs_changed) {
    // Row p is the live row of its inputs, so nothing merges: a copy with the canonical
    // output replaces it.
    rows_.mark_stale(p);
    ++stale_count_;
    unindexed_in_scan(p);
    rows_.push(tuple, o, ts, s);
    index_.replace(hash, uint32_t(p), uint32_t(rows_.size() - 1));
    return {};
  }
  if (auto q = N == 2 ? find_pair(tuple[0], tuple[1], hash) : find(tuple, hash)) {
    // Merging changes no row, so the view of row q holds until it is replaced.
    const RowView qr = row_at<N>(*q);
    Value m = qr.output();
    if (all_eq_) uf.find_mut(m);
    else output_->canonicalize(m, uf);
    switch (merge_) {
      case MergeKind::Union:
        // Most rows meeting an existing one already share its class.
        if (m != o) m = Value{uf.union_values(m.bits, o.bits, output_->name())};
        break;
      case MergeKind::Program:
        if (m != o) deferred.push_back(DeferredMerge{std::vector<Value>(tuple.begin(), tuple.end()), m, o});
        break;
      case MergeKind::AssertEqual:
        if (m != o) {
          EngineError e = EngineError::with_name(EngineError::Kind::MergeError, name());
          e.old_value = m;
          e.new_value = o;
          return std::unexpected(e);
        }
        break;
    }
    if (qr.subsumed() != s || m != qr.output()) {
      const bool subsumed = s || qr.subsumed();
      rows_.mark_stale(*q);
      ++stale_count_;
      unindexed_in_scan(*q);
      rows_.push(tuple, m, ts, subsumed);
      index_.replace(hash, uint32_t(*q), uint32_t(rows_.size() - 1));
    }
  } else {
    rows_.push(tuple, o, ts, s);
    index_.add(hash, uint32_t(rows_.size() - 1));
  }
  // Row p still holds its old inputs, so it is the live row the index lists for them.
  if (row.live()) {
    index_.erase(hash_row(row), uint32_t(p), hash_at());
    rows_.mark_stale(p);
    ++stale_count_;
    unindexed_in_scan(p);
  }
  return {};
}

inline std::optional<size_t> Function::find_pair(Value a, Value b, uint64_t hash) const {
  return index_.find(hash, [&](uint32_t p) {
    if (p >= rows_.size()) [[unlikely]] fatal("row position out of range in the table index");
    const RowView r = rows_.pair_row(p);
    return r.live() && r.input(0) == a && r.input(1) == b;
  });
}

uint64_t Function::estimated_bytes() const {
  // Polled during rule application, so it reads container sizes only, never the rows.
  uint64_t bytes = rows_.bytes();
  bytes += index_.bytes();
  for (const auto& column : columns_)
    if (column) bytes += column->bytes();
  return bytes;
}

}  // namespace velmora
