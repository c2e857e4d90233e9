/*
 * Turns Python arguments into C++ values and a few results back, throwing C++ exceptions where the
 * C API reports failure by a sentinel and a pending error. The scalar converters work on a bare
 * object, and their CallArgs forms forward to them with the parameter's own name for the message.
 * The sequence and iterable readers share one length cap, poll the budget for each item and return
 * owned references, so the items stay alive while the caller converts them.
 */
#include "bindings/convert.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "errors/size_limit_error.hpp"

namespace quorvane::py {

namespace {
void refuse_past_cap(Py_ssize_t n) {
  if (n > kMaxSequenceItems)
    throw errors::SizeLimitError(fmt::format("argument of {} items, more than {}", n, kMaxSequenceItems));
}

// Re-raises a pending TypeError as the argument error naming `name`; other errors pass unchanged.
[[noreturn]] void rethrow_as_argument_error(std::string_view name) {
  if (PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyObject *type, *value, *tb;
    // PyErr_Fetch clears the error indicator and hands over three references, so PyObject_Str
    // below runs with no error pending and the Refs release them on every path out.
    PyErr_Fetch(&type, &value, &tb);
    Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
    Ref text = Ref::steal(v ? PyObject_Str(v.get()) : nullptr);
    const char* s = text ? PyUnicode_AsUTF8AndSize(text.get(), nullptr) : nullptr;
    // A failing __str__, or text that UTF-8 cannot encode, leaves a second error pending, which
    // has to go before the argument error is raised.
    if (!s) PyErr_Clear();
    argument_error(name, s ? s : "invalid value");
  }
  throw_error_set();
}

// Any object with __index__ becomes an int; anything else is the conversion's TypeError.
Ref index_of(PyObject* o, std::string_view name) {
  Ref i = Ref::steal(PyNumber_Index(o));
  if (!i) rethrow_as_argument_error(name);
  return i;
}
}  // namespace

// NumPy's boolean scalar (numpy.bool_, named numpy.bool since NumPy 2) is a bool
// here; integers such as 0 and 1 are not.
bool to_bool(PyObject* o, std::string_view name) {
  // True and False are singletons, so identity gives the value.
  if (PyBool_Check(o)) return o == Py_True;
  const std::string type = type_name(o);
  if (type == "bool" || type == "bool_") {
    Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__module__"));
    if (!module) PyErr_Clear();
    if (module && PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0) {
      const int truth = PyObject_IsTrue(o);
      if (truth < 0) throw_error_set();
      return truth == 1;
    }
  }
  argument_error(name, "'" + type + "' object cannot be converted to 'PyBool'");
}

double to_f64(PyObject* o, std::string_view name) {
  double v = PyFloat_AsDouble(o);
  // -1.0 is also a legitimate value, so only a pending error tells a failure from the number -1.
  if (v == -1.0 && PyErr_Occurred()) rethrow_as_argument_error(name);
  return v;
}

int64_t to_i64(PyObject* o, std::string_view name) {
  Ref i = index_of(o, name);
  long long v = PyLong_AsLongLong(i.get());
  // An int outside the signed 64-bit range, such as 2**63, ends here with its OverflowError.
  if (v == -1 && PyErr_Occurred()) throw_error_set();
  return v;
}

uint64_t to_u64(PyObject* o, std::string_view name) {
  if (PyLong_CheckExact(o)) {  // its own index: no new reference to take
    unsigned long long v = PyLong_AsUnsignedLongLong(o);
    // A negative int ends here as well, with OverflowError rather than wrapping around.
    if (v == (unsigned long long)-1 && PyErr_Occurred()) throw_error_set();
    return v;
  }
  Ref i = index_of(o, name);
  unsigned long long v = PyLong_AsUnsignedLongLong(i.get());
  if (v == (unsigned long long)-1 && PyErr_Occurred()) throw_error_set();
  return v;
}

std::string to_string(PyObject* o, std::string_view name) {
  if (!PyUnicode_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PyString'");
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (!s) throw_error_set();
  // The explicit length keeps embedded NUL characters, which would otherwise cut the text short.
  return std::string(s, size_t(n));
}

bool to_bool(const CallArgs& a, size_t i) { return to_bool(a[i], a.param(i).name); }
double to_f64(const CallArgs& a, size_t i) { return to_f64(a[i], a.param(i).name); }
int64_t to_i64(const CallArgs& a, size_t i) { return to_i64(a[i], a.param(i).name); }
uint64_t to_u64(const CallArgs& a, size_t i) { return to_u64(a[i], a.param(i).name); }
std::string to_string(const CallArgs& a, size_t i) { return to_string(a[i], a.param(i).name); }

Py_ssize_t sequence_arg_length(PyObject* seq, std::string_view name) {
  // A str passes PySequence_Check, so it has to be refused first; otherwise "abc" would be read as
  // three items.
  if (PyUnicode_Check(seq)) argument_error(name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(seq))
    argument_error(name, "'" + type_name(seq) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(seq);
  if (n < 0) throw_error_set();
  refuse_past_cap(n);
  return n;
}

std::vector<Ref> sequence_arg_items(PyObject* seq, std::string_view name) {
  const Py_ssize_t n = sequence_arg_length(seq, name);
  std::vector<Ref> items;
  items.reserve(size_t(n));
  // The length is fixed before the loop: a list that shrinks meanwhile fails with IndexError, and
  // items appended meanwhile are left out.
  for (Py_ssize_t i = 0; i < n; ++i) {
    budget_poll();
    items.push_back(Ref::check(PySequence_GetItem(seq, i)));
  }
  return items;
}

std::vector<Ref> iterable_items(PyObject* iterable) {
  Ref it = Ref::check(PyObject_GetIter(iterable));
  // A sized iterable (range, list) tells its length before the first item.
  Py_ssize_t hint = PyObject_HasAttrString(iterable, "__len__") ? PyObject_Size(iterable) : 0;
  // A failing __len__ only loses the hint; the cap is still enforced item by item.
  if (hint < 0) {
    PyErr_Clear();
    hint = 0;
  }
  refuse_past_cap(hint);
  std::vector<Ref> items;
  items.reserve(reserve_hint(hint));
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    // Tested before the push, so 2^25 items are accepted and the next one is refused.
    refuse_past_cap(Py_ssize_t(items.size()) + 1);
    budget_poll();
    items.push_back(std::move(item));
  }
  // PyIter_Next returns null both at the end and on an error; the pending error tells them apart.
  if (PyErr_Occurred()) throw_error_set();
  return items;
}

std::string str_of(PyObject* o) {
  Ref s = Ref::check(PyObject_Str(o));
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (!utf8) throw_error_set();
  return std::string(utf8, size_t(n));
}

Ref from_u64(uint64_t v) { return Ref::check(PyLong_FromUnsignedLongLong(v)); }
Ref from_i64(int64_t v) { return Ref::check(PyLong_FromLongLong(v)); }

}  // namespace quorvane::py
