#pragma once
// Running a call on a stack of its own, on the calling thread.
#include <cstddef>
#include <functional>

namespace velmora {

// Runs `body` on a freshly mapped stack of at least `bytes` bytes (pages are committed
// only when touched, and a guard page below the stack turns an overflow into a fault
// rather than silent corruption). The call stays on the calling thread, so its
// thread-local state (the host's budget and cancel flag) remains in force. An
// exception leaving `body` is rethrown to the caller; std::bad_alloc when the stack
// cannot be mapped.
void run_on_own_stack(size_t bytes, const std::function<void()>& body);

}  // namespace velmora
