#pragma once
// A violated internal invariant ("ExprPool: ExprId out of range", "division by
// zero" in a constructor whose caller promised a non-zero denominator, ...).
// It is an exception, never abort(): the binding layer turns it into a Python
// exception so a programming error cannot take the interpreter down.
#include <stdexcept>
#include <string>

namespace quorvane {

class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] inline void fatal(const std::string& what) { throw InternalError(what); }

}  // namespace quorvane
