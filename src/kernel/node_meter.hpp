#pragma once
// A measure of the work an engine does in expressions that does not depend on
// what the pool held before: the nodes the calling thread has asked any pool
// for, found or stored. A ceiling on the pool's growth instead lets a call do
// more after an earlier one stored the nodes it needs, so the same question
// could be answered in one process and refused in a fresh one.
#include <cstdint>

namespace quorvane {

// Nodes this thread has asked for since it started (sums, products, powers,
// calls and every node interned whole; the small integers the pool keeps at
// hand are not counted).
uint64_t nodes_requested();

}  // namespace quorvane
