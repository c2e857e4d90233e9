#pragma once
// Insertion-ordered, append-only store of container contents: a content's index in the
// store is the container value, so equal contents are one value.
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "velmora/util/common.hpp"

namespace velmora {

// A container content as a flat word list: a vector's elements, a set's members in
// ascending order, or a map's entries in ascending key order as key, value, key, value...
using Content = std::vector<Value>;

class ContentStore {
 public:
  // Index of an equal entry, appending `c` when there is none.
  Value store(Content c);
  Content load(Value v) const;
  size_t size() const;

 private:
  struct Hash {
    size_t operator()(const Content* c) const;
  };
  struct Eq {
    bool operator()(const Content* a, const Content* b) const { return *a == *b; }
  };
  mutable std::mutex mu_;
  std::deque<Content> items_;  // stable addresses for the index's keys
  std::unordered_map<const Content*, uint64_t, Hash, Eq> index_;
};

}  // namespace velmora
