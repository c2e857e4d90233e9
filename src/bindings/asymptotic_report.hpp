#pragma once
// The Python AsymptoticReport: every asymptotic result of the module reports
// its terms, hypotheses, numeric rows and derivation through it.
#include "bindings/py.hpp"
#include "calculus/asymptotic_common.hpp"

namespace quorvane::py {

// A new report of the pool object (kept alive by a strong reference).
Ref new_report(PyObject* pool_object, AsymptoticReport r);

}  // namespace quorvane::py
