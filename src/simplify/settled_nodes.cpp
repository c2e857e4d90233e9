/*
 * Grows a byte table without ever shrinking it, carrying old entries over and zeroing new ones.
 */
#include "simplify/settled_nodes.hpp"

#include <cstring>
#include <new>

namespace quorvane {

void SharedSettledNodes::reserve_for(size_t len) {
  // Leaves headroom: a len of 1000 asks for 8096 bytes.
  const size_t wanted = std::min<size_t>(4 * len + 4096, size_t(UINT32_MAX));
  if (wanted <= capacity_) return;
  std::unique_ptr<uint8_t[], Free> fresh(static_cast<uint8_t*>(std::calloc(wanted, 1)));
  if (!fresh) throw std::bad_alloc();
  if (capacity_ != 0) std::memcpy(fresh.get(), bits_.get(), capacity_);
  bits_ = std::move(fresh);
  capacity_ = wanted;
}

}  // namespace quorvane
