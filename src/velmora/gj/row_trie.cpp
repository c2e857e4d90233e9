#include "velmora/gj/row_trie.hpp"

namespace velmora {

namespace {
// Up to this many children are found by a linear scan; more get a hash lookup.
constexpr uint32_t kScanLimit = 8;
}  // namespace

RowTrie* TrieArena::root(std::shared_ptr<const ColumnIndex> index) {
  RowTrie& t = nodes_.emplace_back();
  if (index) {
    t.kind = RowTrie::Kind::Indexed;
    t.index = index.get();
    held_.push_back(std::move(index));
  } else {
    t.whole_range = true;
  }
  return &t;
}

TrieLookup& TrieArena::new_lookup() { return lookups_.emplace_back(); }

template <class List>
RowTrie* TrieArena::filtered_node(const List& list, const RowAccess& a) {
  const auto& rows = a.function->rows();
  const size_t base = positions_.size();
  for (uint32_t p : list)
    if (p < rows.size() && a.usable(rows[p]) && a.admits(rows[p])) positions_.push_back(p);
  if (positions_.size() == base) return nullptr;
  RowTrie& child = nodes_.emplace_back();
  child.begin = uint32_t(base);
  child.count = uint32_t(positions_.size() - base);
  return &child;
}

void TrieArena::expand_rows(RowTrie& t, const RowAccess& a) {
  const auto& rows = a.function->rows();
  pairs_.clear();
  auto visit = [&](uint32_t p) {
    const RowView r = rows[p];
    if (a.usable(r) && a.admits(r)) pairs_.emplace_back(a.function->column_value(r, a.column), p);
  };
  if (t.whole_range) {
    auto [start, end] = a.function->position_range(a.lo, a.hi);
    for (size_t p = start; p < end; ++p) visit(uint32_t(p));
  } else {
    for (uint32_t i = 0; i < t.count; ++i)
      if (uint32_t p = positions_[t.begin + i]; p < rows.size()) visit(p);
  }
  // Groups in order of first appearance; rows keep their order inside a group.
  group_key_.clear();
  group_start_.clear();
  group_of_.resize(pairs_.size());
  const bool hashed = pairs_.size() > kScanLimit;
  if (hashed) group_index_.clear();
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const Value key = pairs_[i].first;
    uint32_t g = uint32_t(group_key_.size());
    if (hashed) {
      g = group_index_.try_emplace(key, g).first->second;
    } else {
      for (uint32_t k = 0; k < group_key_.size(); ++k)
        if (group_key_[k] == key) {
          g = k;
          break;
        }
    }
    if (g == group_key_.size()) {
      group_key_.push_back(key);
      group_start_.push_back(0);
    }
    ++group_start_[g];
    group_of_[i] = g;
  }
  const uint32_t base = uint32_t(positions_.size());
  uint32_t offset = base;
  for (auto& s : group_start_) {
    const uint32_t n = s;
    s = offset;
    offset += n;
  }
  positions_.resize(offset);
  t.kind = RowTrie::Kind::Partitioned;
  t.kids_begin = uint32_t(kids_.size());
  t.kids_count = uint32_t(group_key_.size());
  for (size_t g = 0; g < group_key_.size(); ++g) {
    RowTrie& child = nodes_.emplace_back();
    child.begin = group_start_[g];
    kids_.emplace_back(group_key_[g], &child);
  }
  for (size_t i = 0; i < pairs_.size(); ++i) {
    RowTrie& child = *kids_[t.kids_begin + group_of_[i]].second;
    positions_[child.begin + child.count++] = pairs_[i].second;
  }
  t.count = 0;
}

void TrieArena::expand(RowTrie& t, const RowAccess& a) {
  if (t.kind == RowTrie::Kind::Rows) {
    expand_rows(t, a);
  } else if (t.kind == RowTrie::Kind::Indexed) {
    t.kids_begin = uint32_t(kids_.size());
    for (auto& [value, list] : t.index->map)
      if (RowTrie* child = filtered_node(list, a)) kids_.emplace_back(value, child);
    t.kids_count = uint32_t(kids_.size() - t.kids_begin);
    t.lookup = nullptr;
    t.index = nullptr;
    t.kind = RowTrie::Kind::Partitioned;
  }
}

RowTrie* TrieArena::child_of(RowTrie& t, const RowAccess& a, Value v) {
  if (t.kind == RowTrie::Kind::Rows) expand_rows(t, a);
  if (t.kind == RowTrie::Kind::Partitioned) {
    if (t.kids_count <= kScanLimit) {
      for (uint32_t i = 0; i < t.kids_count; ++i)
        if (kids_[t.kids_begin + i].first == v) return kids_[t.kids_begin + i].second;
      return nullptr;
    }
    if (!t.lookup) {
      t.lookup = &new_lookup();
      t.lookup->reserve(t.kids_count);
      for (uint32_t i = 0; i < t.kids_count; ++i) t.lookup->emplace(kids_[t.kids_begin + i]);
    }
    auto it = t.lookup->find(v);
    return it == t.lookup->end() ? nullptr : it->second;
  }
  if (!t.lookup) t.lookup = &new_lookup();
  if (auto it = t.lookup->find(v); it != t.lookup->end()) return it->second;
  RowTrie* child = nullptr;
  if (auto hit = t.index->map.find(v); hit != t.index->map.end()) child = filtered_node(hit->second, a);
  t.lookup->emplace(v, child);
  return child;
}

}  // namespace velmora
