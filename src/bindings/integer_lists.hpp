#pragma once
// Lists of integers inside a sequence argument (the coefficient lists of a
// recurrence): each entry read exactly through __index__, a refused entry
// named by its whole index path ("coeffs[0][1]"), never by its list alone.
#include <gmpxx.h>

#include <string>
#include <string_view>
#include <vector>

#include "bindings/py.hpp"

namespace quorvane::py {

// What follows "{path}[{j}] " in the TypeError of a refused entry; a float may
// have its own text (a rounded coefficient is another recurrence).
struct EntryRefusal {
  std::string_view not_an_int;
  std::string_view a_float = {};
};

// The entries of the iterable `items`, which stands at `path` in the call.
std::vector<mpz_class> integer_list_arg(PyObject* items, const std::string& path, const EntryRefusal& refusal);

}  // namespace quorvane::py
