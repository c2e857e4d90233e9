#include "velmora/gj/row_trie.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <bit>

namespace velmora {

namespace {
// Up to this many children are found by a linear scan; more get a hash lookup.
constexpr uint32_t kScanLimit = 8;
constexpr uint32_t kNoGroup = 0xFFFFFFFFu;
// The scratch of a split of this many rows or more is freed after it.
constexpr size_t kKeptScratch = size_t(1) << 16;
// The groups a split's table has room for at first.
constexpr size_t kFirstGroups = 1024;
}  // namespace

RowTrie* TrieArena::root(std::shared_ptr<const ColumnIndex> index) {
  RowTrie& t = nodes_.emplace_back();
  if (index) {
    t.kind = RowTrie::Kind::Indexed;
    t.begin = uint32_t(held_.size());
    held_.push_back(std::move(index));
  } else {
    t.whole_range = true;
  }
  return &t;
}

void TrieArena::find_children_by(RowTrie& root, std::shared_ptr<const ColumnIndex> index) {
  root.finds_by_index = true;
  root.begin = uint32_t(held_.size());
  held_.push_back(std::move(index));
}

TrieLookup& TrieArena::new_lookup(RowTrie& t) {
  t.lookup = uint32_t(lookups_.size());
  return lookups_.emplace_back();
}

RowTrie* TrieArena::filtered_node(const ColumnIndex& index, uint32_t k, const RowAccess& a) {
  const auto& rows = a.function->rows();
  const size_t base = positions_.size();
  index.for_each_row(k, [&](uint32_t p) {
    if (p < rows.size() && a.usable(rows[p]) && a.admits(rows[p])) positions_.push_back(p);
  });
  if (positions_.size() == base) return nullptr;
  return &slice_node(uint32_t(base), uint32_t(positions_.size() - base));
}

RowTrie& TrieArena::slice_node(uint32_t begin, uint32_t count) {
  RowTrie& node = nodes_.emplace_back();
  node.kind = count == 1 ? RowTrie::Kind::One : RowTrie::Kind::Rows;
  node.begin = begin;
  node.count = count;
  return node;
}

void TrieArena::expand_rows(RowTrie& t, const RowAccess& a) {
  const uint32_t base = group_rows(t, a);
  const uint32_t kids_begin = uint32_t(kids_.size());
  // A root that found children by index drops their memo: its lookup numbers its
  // children's from now on.
  t.finds_by_index = false;
  t.lookup = RowTrie::kNoLookup;
  if (kept_in_place(t)) {
    for (uint32_t g = 0; g < t.count; ++g) kids_.emplace_back(group_key_[g], &slice_node(base + g, 1));
  } else {
    for (size_t g = 0; g < group_key_.size(); ++g) {
      const uint32_t begin = g == 0 ? base : group_start_[g - 1];
      kids_.emplace_back(group_key_[g], &slice_node(begin, group_start_[g] - begin));
    }
  }
  t.kind = RowTrie::Kind::Partitioned;
  t.begin = kids_begin;
  t.count = uint32_t(group_key_.size());
}

uint32_t TrieArena::group_rows(const RowTrie& t, const RowAccess& a) {
  const auto& rows = a.function->rows();
  size_t start = 0, n = t.count;
  if (t.whole_range) {
    const auto range = a.function->position_range(a.lo, a.hi);
    start = range.first;
    n = range.second - range.first;
  }
  // Groups in order of first appearance; rows keep their order inside a group. The first
  // pass notes each row's group (none for a row the atom does not take), the second places
  // the positions, so no row is read twice and no (value, position) pair is stored.
  group_of_.resize(n);
  const bool hashed = n > kScanLimit;
  // The groups' keys and row counts are kept through local pointers and a local count
  // (the vectors' fields would be read again after every store), in room that doubles
  // as groups come, up to one per row.
  uint32_t groups = 0;
  auto room_for = [&](size_t count) {
    group_key_.resize(count);
    group_start_.resize(count);  // the new counts start at 0
  };
  group_key_.clear();
  group_start_.clear();
  room_for(std::min<size_t>(n, kFirstGroups));
  Value* keys = group_key_.data();
  uint32_t* counts = group_start_.data();
  // Open addressing over at least twice as many slots as groups, each holding its group
  // plus one (0 for empty) and found by the top bits of the key's hash. A split of many
  // rows often makes few groups (at 11 variables, 17 thousand for a quarter of a million
  // rows), so the table starts small and doubles with them, inside room reserved for
  // every row being a group of its own: pages the table never reaches are never touched,
  // and growing never frees a buffer (a freed heap mapping would raise the size the heap
  // keeps to itself, and with it the peak).
  int shift = 0;
  uint64_t mask = 0;
  uint32_t* slots = nullptr;
  auto size_slots = [&](uint64_t count) {
    shift = std::countl_zero(count - 1);
    mask = count - 1;
    group_slots_.assign(count, 0);
    slots = group_slots_.data();
    for (uint32_t g = 0; g < groups; ++g) {
      uint64_t h = (keys[g].bits * kHashMul) >> shift;
      while (slots[h] != 0) h = (h + 1) & mask;
      slots[h] = g + 1;
    }
  };
  if (hashed) group_slots_.reserve(std::bit_ceil(uint64_t(2 * n)));
  if (hashed) size_slots(std::bit_ceil(uint64_t(2 * std::min<size_t>(n, kFirstGroups))));
  auto group_of = [&](Value key) {
    uint32_t g = groups;
    if (hashed) {
      for (uint64_t h = (key.bits * kHashMul) >> shift;; h = (h + 1) & mask) {
        const uint32_t held = slots[h];
        if (held == 0) {
          slots[h] = g + 1;
          break;
        }
        if (keys[held - 1] == key) {
          g = held - 1;
          break;
        }
      }
    } else {
      for (uint32_t k = 0; k < groups; ++k)
        if (keys[k] == key) {
          g = k;
          break;
        }
    }
    if (g == groups) {
      if (groups == group_key_.size()) {
        room_for(std::min<size_t>(n, 2 * size_t(groups)));
        keys = group_key_.data();
        counts = group_start_.data();
      }
      keys[groups++] = key;
      if (hashed && 2 * uint64_t(groups) > mask + 1) size_slots(2 * (mask + 1));
    }
    ++counts[g];
    return g;
  };
  if (t.whole_range) {
    rows.for_each(start, start + n, [&](size_t p, RowView r) {
      group_of_[p - start] = a.usable(r) && a.admits(r) ? group_of(a.function->column_value(r, a.column)) : kNoGroup;
    });
  } else {
    // The rows of a slice passed this atom's checks when it was cut, and a search changes
    // no row's liveness.
    const uint32_t* slice = positions_.data() + t.begin;
    for (size_t i = 0; i < n; ++i) group_of_[i] = group_of(a.function->column_value(rows[slice[i]], a.column));
  }
  group_key_.resize(groups);
  group_start_.resize(groups);
  uint32_t base = uint32_t(positions_.size());
  if (kept_in_place(t)) {
    // Every row of the slice a group of its own, as nearly always below the first level:
    // the groups are the slice itself, in its order.
    base = t.begin;
  } else {
    uint32_t offset = base;
    for (auto& s : group_start_) {
      const uint32_t count = s;
      s = offset;
      offset += count;
    }
    positions_.resize(offset);
    if (t.whole_range) {
      for (size_t i = 0; i < n; ++i)
        if (const uint32_t g = group_of_[i]; g != kNoGroup) positions_[group_start_[g]++] = uint32_t(start + i);
    } else {
      for (size_t i = 0; i < n; ++i) positions_[group_start_[group_of_[i]]++] = positions_[t.begin + i];
    }
  }
  // The scratch of a split of a whole table would otherwise stay for the rest of the pass,
  // while the rows and e-classes that applying its matches makes grow beside it.
  if (group_of_.capacity() >= kKeptScratch) {
    LargeVector<uint32_t>().swap(group_of_);
    LargeVector<uint32_t>().swap(group_slots_);
  }
  return base;
}

void TrieArena::pairs_below(RowTrie& t, const RowAccess& upper, const RowAccess& last,
                            LargeVector<std::pair<Value, Value>>& out) {
  if (!is_slice(t)) {
    expand(t, upper);
    for (uint32_t i = 0, n = kids_count(t); i < n; ++i) {
      const auto [value, child] = kid(t, upper, i);
      expand(*child, last);
      for (uint32_t j = 0, m = kids_count(*child); j < m; ++j) out.emplace_back(value, kid(*child, last, j).first);
    }
    return;
  }
  // A slice's groups are read where they were placed, without a node for each: nearly
  // all of them are single rows, whose last column is the one value below them.
  const auto& rows = last.function->rows();
  const size_t placed_from = positions_.size();
  const uint32_t base = group_rows(t, upper);
  if (kept_in_place(t)) {
    for (uint32_t g = 0; g < t.count; ++g)
      out.emplace_back(group_key_[g], last.function->column_value(rows[positions_[base + g]], last.column));
    return;
  }
  absl::flat_hash_set<Value, ValueHash> seen;
  for (size_t g = 0; g < group_key_.size(); ++g) {
    const uint32_t begin = g == 0 ? base : group_start_[g - 1], end = group_start_[g];
    const Value key = group_key_[g];
    if (end - begin == 1) {
      out.emplace_back(key, last.function->column_value(rows[positions_[begin]], last.column));
      continue;
    }
    // The group's values below it once each, in order of first appearance.
    const size_t first = out.size();
    seen.clear();
    for (uint32_t i = begin; i < end; ++i) {
      const Value v = last.function->column_value(rows[positions_[i]], last.column);
      const bool again = end - begin <= kScanLimit
                             ? std::any_of(out.begin() + first, out.end(), [v](auto& p) { return p.second == v; })
                             : !seen.insert(v).second;
      if (!again) out.emplace_back(key, v);
    }
  }
  positions_.resize(placed_from);
}

void TrieArena::expand_indexed(RowTrie& t, const RowAccess& a) {
  const uint32_t kids_begin = uint32_t(kids_.size());
  const ColumnIndex& index = *held_[t.begin];
  for (uint32_t k = 0; k < index.size(); ++k)
    if (RowTrie* child = filtered_node(index, k, a)) kids_.emplace_back(index.key(k), child);
  t.begin = kids_begin;
  t.count = uint32_t(kids_.size() - kids_begin);
  t.lookup = RowTrie::kNoLookup;
  t.kind = RowTrie::Kind::Partitioned;
}

RowTrie* TrieArena::child_of(RowTrie& t, const RowAccess& a, Value v) {
  // The rows of a slice passed this atom's checks when it was cut, and a search changes
  // no row's liveness, so a single row is its own child for its value.
  if (t.kind == RowTrie::Kind::One) return kid(t, a, 0).first == v ? &t : nullptr;
  if (t.kind == RowTrie::Kind::Rows && !t.finds_by_index) expand_rows(t, a);
  if (t.kind == RowTrie::Kind::Partitioned) {
    if (t.count <= kScanLimit) {
      for (uint32_t i = 0; i < t.count; ++i)
        if (kids_[t.begin + i].first == v) return kids_[t.begin + i].second;
      return nullptr;
    }
    if (t.lookup == RowTrie::kNoLookup) {
      TrieLookup& fresh = new_lookup(t);
      fresh.reserve(t.count);
      for (uint32_t i = 0; i < t.count; ++i) fresh.emplace(kids_[t.begin + i]);
    }
    const TrieLookup& lookup = lookups_[t.lookup];
    auto it = lookup.find(v);
    return it == lookup.end() ? nullptr : it->second;
  }
  TrieLookup& memo = t.lookup == RowTrie::kNoLookup ? new_lookup(t) : lookups_[t.lookup];
  if (auto it = memo.find(v); it != memo.end()) return it->second;
  RowTrie* child = nullptr;
  const ColumnIndex& index = *held_[t.begin];
  if (auto k = index.find(v)) child = filtered_node(index, *k, a);
  memo.emplace(v, child);
  return child;
}

}  // namespace velmora
