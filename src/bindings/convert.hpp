#pragma once
// Argument converters. A value of the wrong kind raises "argument '{name}': …";
// a number out of range raises the conversion's own OverflowError unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "bindings/args.hpp"

namespace quorvane::py {

bool to_bool(const CallArgs& a, size_t i);
double to_f64(const CallArgs& a, size_t i);
int64_t to_i64(const CallArgs& a, size_t i);
uint64_t to_u64(const CallArgs& a, size_t i);
std::string to_string(const CallArgs& a, size_t i);

// The same conversions on a bare object, naming `name` in the error.
bool to_bool(PyObject* o, std::string_view name);
double to_f64(PyObject* o, std::string_view name);
int64_t to_i64(PyObject* o, std::string_view name);
uint64_t to_u64(PyObject* o, std::string_view name);
std::string to_string(PyObject* o, std::string_view name);

// Most items a sequence or iterable argument may hold. Each item becomes at
// least a Python object and a converted value; a longer argument is refused
// with the size error (E-POLY-011) before its items are read. The cap sits
// above the engines' own length caps (dense polynomials stop at 2^24), so an
// engine that has its own refusal for a long argument still gives it.
inline constexpr Py_ssize_t kMaxSequenceItems = Py_ssize_t(1) << 25;

// The length of a sequence argument that is not a str, or the argument error
// naming `name`; past kMaxSequenceItems the size error.
Py_ssize_t sequence_arg_length(PyObject* seq, std::string_view name);

// The items of a sequence argument (length as sequence_arg_length), read with
// the budget polled between them, so a budget or Ctrl-C stops a long list.
std::vector<Ref> sequence_arg_items(PyObject* seq, std::string_view name);

// The items of any iterable, the same way: refused at once when its len() is
// past the cap, else as soon as it yields one item too many.
std::vector<Ref> iterable_items(PyObject* iterable);

// str(o) as UTF-8; an exception from __str__ propagates unchanged.
std::string str_of(PyObject* o);

Ref from_u64(uint64_t v);
Ref from_i64(int64_t v);

}  // namespace quorvane::py
