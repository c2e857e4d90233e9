#include "bindings/thread_records.hpp"

#include "kernel/step_log.hpp"

namespace quorvane::py {

void clear_thread_records() { expand_limit_hits().clear(); }

}  // namespace quorvane::py
