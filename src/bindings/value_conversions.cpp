/*
 * Turns Python values into exact rationals, complex doubles and expression ids, and hands core
 * errors on to Python. The exact conversion tries an integer, then a fraction, then numerator and
 * denominator attributes, clearing the Python error of a failed try before going on and raising
 * when none fits. The complex conversion answers nullopt for a value of the wrong form and leaves
 * no error pending, so its caller can try something else.
 */
#include "bindings/value_conversions.hpp"

#include "bindings/derived_result.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_operators.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/py_numbers.hpp"

namespace quorvane::py {

namespace {

// The attribute as an exact integer: an int directly, anything else through
// its decimal text. None when the attribute or its text cannot be had.
std::optional<mpz_class> integer_attribute(PyObject* o, const char* name, bool& text_unparsable) {
  // A missing attribute is an expected answer here, so its exception is cleared; left pending it
  // would disturb the next C API call.
  Ref attr = Ref::steal(PyObject_GetAttrString(o, name));
  if (!attr) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (PyLong_Check(attr.get())) return mpz_from_pylong(attr.get());
  Ref text = Ref::steal(PyObject_Str(attr.get()));
  if (!text) {
    PyErr_Clear();
    return std::nullopt;
  }
  // Calls int(text): "3" parses, while "2.5" and "3.0" do not.
  Ref parsed = Ref::steal(
      PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyLong_Type), text.get(), nullptr));
  if (!parsed) {
    PyErr_Clear();
    // The flag, not the returned 0, carries the failure. The value is engaged so that the caller
    // can tell bad text from a missing attribute.
    text_unparsable = true;
    return mpz_class(0);
  }
  return mpz_from_pylong(parsed.get());
}

}  // namespace

// Gives a name such as builtins.float for messages, and a placeholder instead of an error when the
// name cannot be read.
std::string py_type_name(PyObject* o) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__qualname__"));
  // The char pointers point into buffers owned by module and name, so both must live until the
  // result string is built.
  const char* m = module && PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8AndSize(module.get(), nullptr) : nullptr;
  const char* n = name && PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
  if (!m || !n) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(m) + "." + n;
}

mpq_class extract_exact_binding(PyObject* value) {
  // A bool is an int in Python, so True gives 1. An __index__ that fails is not final: its error
  // is cleared and the later forms are tried.
  if (PyLong_Check(value) || PyIndex_Check(value)) {
    Ref index = Ref::steal(PyNumber_Index(value));
    if (index) return mpq_class(mpz_from_pylong(index.get()));
    PyErr_Clear();
  }
  if (is_fraction(value)) return mpq_from_fraction(value);
  bool unparsable = false;
  // Both attributes are read before either is checked.
  std::optional<mpz_class> num = integer_attribute(value, "numerator", unparsable);
  std::optional<mpz_class> den = integer_attribute(value, "denominator", unparsable);
  if (!num || !den)
    raise(PyExc_TypeError, "exact bindings must be int or fractions.Fraction, got " + py_type_name(value));
  // This must come before the zero test: an unparsable denominator is returned as 0 and would
  // otherwise be reported as a zero denominator.
  if (unparsable) raise(PyExc_TypeError, "exact bindings must be int or fractions.Fraction");
  if (*den == 0) raise(PyExc_ValueError, "exact binding denominator must be non-zero");
  mpq_class q(*num, *den);
  // Brings 6/-4 to -3/2; the zero test above has to come first, as canonicalize cannot handle a
  // zero denominator.
  q.canonicalize();
  return q;
}

std::optional<ComplexF64> parse_complex_binding(PyObject* value) {
  if (PyComplex_Check(value)) {
    const double re = PyComplex_RealAsDouble(value), im = PyComplex_ImagAsDouble(value);
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return ComplexF64{re, im};
  }
  if (!PyTuple_Check(value) || PyTuple_Size(value) != 2) return std::nullopt;
  const double re = PyFloat_AsDouble(PyTuple_GetItem(value, 0));
  // -1.0 is both the error signal and a legal value, so only a pending exception proves failure:
  // (-1.0, 0.0) is accepted.
  if (re == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  const double im = PyFloat_AsDouble(PyTuple_GetItem(value, 1));
  if (im == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return ComplexF64{re, im};
}

// Tries a derived result first and takes its value, which must be of the same pool; then an
// operand that arithmetic accepts; last, a big integer, which is added to the pool as a node.
ExprId expr_like_in(PyObject* pool_object, PyObject* o) {
  if (auto view = derived_result_view(o)) {
    require_same_pool(pool_object, view->pool_object);
    return view->core->value;
  }
  if (auto id = coerce_arith_operand(pool_object, o)) return *id;
  return kernel_pool(pool_object).integer(big_integer_from_py(o));
}

void raise_diff_error(const DiffError& e) { raise_coded(e.coded()); }

// Returns a code for the other kinds of error; a depth limit is raised at once instead, with its
// own detail.
std::string eval_error_code(const EvalError& e) {
  if (const auto* d = std::get_if<EvalError::DepthLimit>(&e.kind)) raise_depth_limit(d->detail);
  return e.code();
}

}  // namespace quorvane::py
