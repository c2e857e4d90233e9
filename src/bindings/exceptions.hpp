#pragma once
// The module's 41 exception classes (created once per process, on first use)
// and the conversion of coded core errors into raised instances.
#include <exception>

#include "bindings/py.hpp"
#include "errors/coded_error.hpp"

namespace quorvane::py {

// The class object, created (with its bases) on first access; borrowed reference.
PyObject* exception_class(errors::ExceptionClass cls);

// Sets the Python exception for a coded error: message "[code] text" plus the
// remediation line, with `code`, `remediation` and `span` set on the instance.
void set_coded_error(const errors::CodedError& e);
[[noreturn]] void raise_coded(const errors::CodedError& e);

// Translates a C++ exception escaping a binding into the matching Python
// exception. Must be called from inside a catch block.
void set_error_from_current_exception();

// While a binding runs with the interpreter lock held, long core loops also
// stop for a pending signal (Ctrl-C), through the budget's interrupt check.
class InterruptCheckScope {
 public:
  InterruptCheckScope();
  ~InterruptCheckScope();
  InterruptCheckScope(const InterruptCheckScope&) = delete;
  InterruptCheckScope& operator=(const InterruptCheckScope&) = delete;

 private:
  bool (*previous_)();
};

// Runs a binding body: C++ exceptions become Python exceptions, never unwinding
// into the interpreter.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    InterruptCheckScope signals;
    PyObject* result = body();
    // A signal handler raised during the work, and the work ended with what it
    // had (a simplifier stopped as cancelled): the handler's error wins.
    if (result && PyErr_Occurred()) {
      Py_DECREF(result);
      return nullptr;
    }
    return result;
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

}  // namespace quorvane::py
