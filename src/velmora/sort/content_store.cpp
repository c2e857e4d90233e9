/*
 * Keeps each distinct content once, guarded by one mutex, and hands out its position as its value.
 */
#include "velmora/sort/content_store.hpp"

namespace velmora {

size_t ContentStore::Hash::operator()(const Content* c) const {
  uint64_t h = hash_word(0, c->size());
  for (Value v : *c) h = hash_word(h, v.bits);
  return h;
}

Value ContentStore::store(Content c) {
  std::lock_guard lock(mu_);
  if (auto it = index_.find(&c); it != index_.end()) return Value{it->second};
  items_.push_back(std::move(c));
  const uint64_t pos = items_.size() - 1;
  // The key must point at the stored element, as `c` dies on return; push_back on a deque leaves
  // earlier elements where they are.
  index_.emplace(&items_.back(), pos);
  return Value{pos};
}

Content ContentStore::load(Value v) const {
  std::lock_guard lock(mu_);
  if (v.bits >= items_.size()) fatal("container value outside its sort's store");
  return items_[v.bits];
}

size_t ContentStore::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

}  // namespace velmora
