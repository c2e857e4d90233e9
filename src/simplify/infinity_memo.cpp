/*
 * Keeps a per-thread pointer to a memo the scope does not own; a lookup answers only for the
 * memo's own pool.
 */
#include "simplify/infinity_memo.hpp"

namespace quorvane {

namespace {
thread_local InfinityMemo* t_memo = nullptr;
}  // namespace

InfinityMemoScope::InfinityMemoScope(InfinityMemo* memo) : previous_(t_memo) { t_memo = memo; }
InfinityMemoScope::~InfinityMemoScope() { t_memo = previous_; }

InfinityMemo* infinity_memo_for(const ExprPool& pool) {
  return t_memo && &t_memo->pool() == &pool ? t_memo : nullptr;
}

}  // namespace quorvane
