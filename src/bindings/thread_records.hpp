#pragma once
// Per-thread notes that a core routine leaves for the binding that called it
// (the powers bounded expansion declined, and the refusal reasons that error
// converters read). Every binding call starts by clearing them, so a note left
// by an earlier call on the thread that failed before reading it can never be
// reported as the reason or step of a later one.
namespace quorvane::py {

void clear_thread_records();

}  // namespace quorvane::py
