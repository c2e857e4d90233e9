#pragma once
// Argument converters. A value of the wrong kind raises "argument '{name}': …";
// a number out of range raises the conversion's own OverflowError unchanged.
#include <cstdint>
#include <string>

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

// The length of a sequence argument that is not a str, or the argument error naming `name`.
Py_ssize_t sequence_arg_length(PyObject* seq, std::string_view name);

// str(o) as UTF-8; an exception from __str__ propagates unchanged.
std::string str_of(PyObject* o);

Ref from_u64(uint64_t v);
Ref from_i64(int64_t v);

}  // namespace quorvane::py
