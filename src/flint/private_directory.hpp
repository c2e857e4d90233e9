#pragma once
// A place to run library calls that write scratch files into the working
// directory (FLINT 2.9's quadratic sieve keeps its relations in
// "<random>siqs.dat" there: a read-only directory ends the process, and two
// sieves at once may share the file). The working directory belongs to the
// whole process, so such calls run, one at a time, on one long-lived helper
// thread whose working directory is its own, each in a fresh private
// temporary directory that is removed afterwards.
#include <functional>

namespace quorvane {

// Runs `job` there and waits for it. False, with `job` not run, when no
// private directory can be had. The job runs on another thread: it creates
// and clears every FLINT value it uses, and reads no budget of the caller's.
bool run_in_private_directory(const std::function<void()>& job);

}  // namespace quorvane
