#pragma once
// The CPython C API as the binding layer uses it: the stable-ABI subset, an
// owning reference type, and the C++ exception that says "a Python error is set".
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "budget/budget.hpp"

namespace quorvane::py {

// Thrown after a Python exception has been set; the call boundary returns NULL.
struct ErrorAlreadySet {};

[[noreturn]] inline void throw_error_set() { throw ErrorAlreadySet{}; }

// An owned (strong) reference.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* o) { return Ref(o); }
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }
  // Steals a new reference from a C API call; a NULL means the call failed.
  static Ref check(PyObject* o) {
    if (!o) throw_error_set();
    return Ref(o);
  }
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* o) : p_(o) {}
  PyObject* p_ = nullptr;
};

[[noreturn]] inline void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw_error_set();
}

// The name of an object's type, for messages ("float", "str", ...).
std::string type_name(PyObject* o);
// str() of an object's type: "<class 'float'>".
std::string type_repr(PyObject* o);

// What to reserve for a sequence whose __len__ reported n: the length is the
// object's claim, not a promise, so it is never trusted for allocation.
inline size_t reserve_hint(Py_ssize_t n) { return n <= 0 ? 0 : std::min<size_t>(size_t(n), size_t(1) << 16); }

inline Ref str(std::string_view s) {
  return Ref::check(PyUnicode_FromStringAndSize(s.data(), Py_ssize_t(s.size())));
}
inline Ref none() { return Ref::borrow(Py_None); }
inline Ref boolean(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

// Called with the lock held: whether this thread is the one the interpreter
// runs signal handlers in, with the SIGINT handler that notes the signal for
// the budget polls installed in front of the interpreter's (sigint_watch.cpp).
bool watch_sigint_here();

// Releases the interpreter lock for the scope; no Python API may be touched inside.
// Without the lock the thread must not ask the interpreter for signals: the
// interrupt check is off until the lock is held again, and the polls watch the
// SIGINT the chained handler notes instead.
class ReleaseGil {
 public:
  ReleaseGil()
      : check_(set_interrupt_check(nullptr)), watch_(watch_interrupts(watch_sigint_here())), state_(PyEval_SaveThread()) {}
  ~ReleaseGil() {
    PyEval_RestoreThread(state_);
    watch_interrupts(watch_);
    set_interrupt_check(check_);
  }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  InterruptCheck check_;
  bool watch_;
  PyThreadState* state_;
};

}  // namespace quorvane::py
