#pragma once
// Declarative argument handling: a function's parameters come from its text
// signature ("evaluate(expr, bindings, *, mode=\"auto\", precision_bits=None)"),
// so the docstring and the parser can never disagree.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/py.hpp"

namespace quorvane::py {

struct Param {
  std::string name;
  bool keyword_only = false;
  bool optional = false;  // has a default; the implementation applies it
  // The interned name: keywords written in Python source arrive as this very
  // object, so most keywords match by identity. Kept for the process's life.
  PyObject* interned = nullptr;
};

inline constexpr size_t kMaxCallParams = 16;

struct Signature {
  std::string function;
  std::vector<Param> params;
  size_t positional_max = 0;  // parameters before "*"

  // The layout of the last vectorcall that parsed cleanly: a call site passes
  // the same tuple of keyword names on every call, so a call with that tuple
  // and as many positional values fills the same slots and needs no checks.
  // The tuple is held, so its address cannot come back as another tuple.
  // Read and written only with the interpreter lock held.
  mutable PyObject* last_kwnames = nullptr;
  mutable Py_ssize_t last_nargs = -1;
  mutable std::array<uint8_t, kMaxCallParams> last_slots{};

  // Parses "name(a, b=1, *, c=None)". Malformed text is an internal error.
  static Signature parse(std::string_view text);
};

// The arguments of one call, one slot per parameter (NULL when not given).
class CallArgs {
 public:
  static constexpr size_t kMaxParams = kMaxCallParams;

  // Parsing refuses a call whose arguments belong to two ExprPools, or to
  // another pool than `receiver` (a method's self).
  CallArgs(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           PyObject* receiver = nullptr);
  // A tuple-and-dict call (tp_new, tp_call), parsed like a vectorcall.
  CallArgs(const Signature& sig, PyObject* args, PyObject* kwargs);

  PyObject* operator[](size_t i) const { return slots_[i]; }
  // The slot, or NULL when absent or None.
  PyObject* optional(size_t i) const { return slots_[i] == Py_None ? nullptr : slots_[i]; }
  const Param& param(size_t i) const { return sig_.params[i]; }
  const Signature& signature() const { return sig_; }

 private:
  // `remember`: the names tuple belongs to a call site (a vectorcall), not to this call.
  void parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, bool remember);

  const Signature& sig_;
  std::array<PyObject*, kMaxParams> slots_{};
};

// Raises TypeError "argument '{name}': {message}" for a value of the wrong kind.
[[noreturn]] void argument_error(std::string_view name, std::string_view message);

}  // namespace quorvane::py
