/*
 * Turns a signature text into a parameter table, then sorts the arguments of each call into one
 * slot per parameter, in declared order. Both CallArgs constructors go through CallArgs::parse,
 * which raises TypeError for a call that does not fit, and then through require_one_pool. A
 * vectorcall with keywords leaves its layout in the Signature, so a repeated call from the same
 * place skips the matching. Slots hold borrowed references.
 */
#include "bindings/args.hpp"

#include <fmt/format.h>

#include "base/internal_error.hpp"
#include "bindings/call_pool.hpp"

namespace quorvane::py {

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits at top-level commas (defaults may hold quoted text or brackets).
std::vector<std::string_view> split_params(std::string_view s) {
  std::vector<std::string_view> out;
  int nesting = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Commas and brackets inside quotes do not count, so a default of "a,b" stays in one piece. In
    // "a, b=(1, 2), c" the inner comma is met at nesting 1, which gives three parameters.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[' || c == '{') ++nesting;
    if (c == ')' || c == ']' || c == '}') --nesting;
    if (c == ',' && nesting == 0) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last parameter has no comma after it. The emptiness test makes "f()" yield no parameters
  // at all.
  if (!trim(s.substr(start)).empty()) out.push_back(trim(s.substr(start)));
  return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // One name gives 'a', two give 'a' and 'b', three give 'a', 'b', and 'c'.
    if (i) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'" + names[i] + "'";
  }
  return out;
}
}  // namespace

Signature Signature::parse(std::string_view text) {
  size_t open = text.find('(');
  // An empty text has no "(", so the first test ends the condition before back() is called on it.
  if (open == std::string_view::npos || text.back() != ')') fatal("malformed signature: " + std::string(text));
  Signature sig;
  sig.function = std::string(text.substr(0, open));
  bool keyword_only = false;
  // The length leaves out the name and both parentheses: for "f(a)" open is 1 and the size 4, so
  // one character remains.
  for (std::string_view p : split_params(text.substr(open + 1, text.size() - open - 2))) {
    if (p == "*") {
      keyword_only = true;
      continue;
    }
    size_t eq = p.find('=');
    // Without "=" the position is npos and substr takes the whole piece. The text of a default is
    // dropped; only its presence is recorded.
    const std::string name(trim(p.substr(0, eq)));
    PyObject* interned = PyUnicode_InternFromString(name.c_str());
    if (!interned) throw_error_set();
    sig.params.push_back({name, keyword_only, eq != std::string_view::npos, interned});
    // Stops moving once "*" is seen: "f(a, b=1, *, c=None)" has three parameters and
    // positional_max 2.
    if (!keyword_only) sig.positional_max = sig.params.size();
  }
  // parse indexes fixed arrays of this many slots without another bounds check, so a longer
  // signature must stop here.
  if (sig.params.size() > CallArgs::kMaxParams) fatal("too many parameters: " + sig.function);
  return sig;
}

CallArgs::CallArgs(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject* receiver)
    : sig_(sig) {
  parse(args, nargs, kwnames, true);
  require_one_pool(receiver ? pool_object_of(receiver) : nullptr, std::span(slots_.data(), sig.params.size()),
                   sig.function);
}

CallArgs::CallArgs(const Signature& sig, PyObject* args, PyObject* kwargs) : sig_(sig) {
  // Lay the tuple and the dict out as a vectorcall: positional values, then
  // keyword values in the order of a tuple of their names. The slots borrow
  // from args and kwargs, which outlive the call.
  std::vector<PyObject*> values;
  const Py_ssize_t nargs = PyTuple_Size(args);
  for (Py_ssize_t i = 0; i < nargs; ++i) values.push_back(PyTuple_GetItem(args, i));
  Ref kwnames;
  if (kwargs && PyDict_Size(kwargs) > 0) {
    kwnames = Ref::check(PyTuple_New(PyDict_Size(kwargs)));
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      // PyTuple_SetItem takes over a reference while PyDict_Next only lends the key, hence the
      // extra one.
      if (PyTuple_SetItem(kwnames.get(), k++, Py_NewRef(key)) < 0) throw_error_set();
      values.push_back(value);
    }
  }
  // The names tuple is built anew for each call, so remembering it would only displace a layout
  // that can be used again.
  parse(values.data(), nargs, kwnames.get(), false);
  require_one_pool(nullptr, std::span(slots_.data(), sig.params.size()), sig.function);
}

void CallArgs::parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, bool remember) {
  const Signature& sig = sig_;
  const size_t n = size_t(nargs);
  // A layout is remembered only after every required slot was filled, so any slot left null here
  // belongs to an optional parameter.
  if (kwnames && kwnames == sig.last_kwnames && nargs == sig.last_nargs) {
    for (size_t i = 0; i < n; ++i) slots_[i] = args[i];
    const Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) slots_[sig.last_slots[size_t(k)]] = args[n + size_t(k)];
    return;
  }
  if (n > sig.positional_max) {
    // Only parameters that can be passed by position are counted: f(a, b=1) called with three
    // values reports "from 1 to 2 positional arguments but 3 were given".
    size_t required = 0;
    for (size_t i = 0; i < sig.positional_max; ++i) required += !sig.params[i].optional;
    std::string takes = required == sig.positional_max
                            ? fmt::format("{} positional argument{}", required, required == 1 ? "" : "s")
                            : fmt::format("from {} to {} positional arguments", required, sig.positional_max);
    raise(PyExc_TypeError, fmt::format("{}() takes {} but {} {} given", sig.function, takes, n,
                                       n == 1 ? "was" : "were"));
  }
  for (size_t i = 0; i < n; ++i) slots_[i] = args[i];
  const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  std::array<uint8_t, kMaxCallParams> slot_of_keyword{};
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GetItem(kwnames, k);
    size_t idx = 0;
    while (idx < sig.params.size() && sig.params[idx].interned != key) ++idx;
    // A name built at run time may be a different object with the same text, so a miss by identity
    // is followed by a comparison of the text.
    if (idx == sig.params.size()) {
      const char* kname = key ? PyUnicode_AsUTF8AndSize(key, nullptr) : nullptr;
      if (!kname) throw_error_set();
      idx = 0;
      while (idx < sig.params.size() && sig.params[idx].name != kname) ++idx;
      if (idx == sig.params.size())
        raise(PyExc_TypeError, fmt::format("{}() got an unexpected keyword argument '{}'", sig.function, kname));
    }
    // A filled slot means the value came by position or an earlier keyword, as in f(1, a=2) for
    // f(a).
    if (slots_[idx])
      raise(PyExc_TypeError,
            fmt::format("{}() got multiple values for argument '{}'", sig.function, sig.params[idx].name));
    slots_[idx] = args[n + size_t(k)];
    // Each accepted keyword fills a slot of its own, so k and idx both stay below the parameter
    // count, which is at most 16.
    slot_of_keyword[size_t(k)] = uint8_t(idx);
  }
  bool complete = true;
  for (size_t i = 0; i < sig.params.size(); ++i) complete = complete && (slots_[i] || sig.params[i].optional);
  if (complete) {
    if (remember && nkw > 0) {
      // The new tuple is retained before the old one is released, because both can be the same
      // tuple when only the number of positional values changed.
      Py_INCREF(kwnames);
      Py_XDECREF(std::exchange(sig.last_kwnames, kwnames));
      sig.last_nargs = nargs;
      sig.last_slots = slot_of_keyword;
    }
    return;
  }
  std::vector<std::string> missing_pos, missing_kw;
  for (size_t i = 0; i < sig.params.size(); ++i)
    if (!slots_[i] && !sig.params[i].optional)
      (sig.params[i].keyword_only ? missing_kw : missing_pos).push_back(sig.params[i].name);
  // Missing positional arguments are reported first and alone; keyword-only ones are named only
  // when no positional one is missing.
  for (auto* missing : {&missing_pos, &missing_kw}) {
    if (missing->empty()) continue;
    raise(PyExc_TypeError,
          fmt::format("{}() missing {} required {} argument{}: {}", sig.function, missing->size(),
                      missing == &missing_pos ? "positional" : "keyword-only", missing->size() == 1 ? "" : "s",
                      quoted_list(*missing)));
  }
}

void argument_error(std::string_view name, std::string_view message) {
  raise(PyExc_TypeError, fmt::format("argument '{}': {}", name, message));
}

}  // namespace quorvane::py
