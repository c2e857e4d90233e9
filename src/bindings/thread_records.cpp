/*
 * Empties the records of expansion-limit hits and of the undecided entry.
 */
#include "bindings/thread_records.hpp"

#include "kernel/step_log.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane::py {

void clear_thread_records() {
  expand_limit_hits().clear();
  clear_undecided_entry();
}

}  // namespace quorvane::py
