/*
 * Converts Python numbers to GMP values and back to decimal text without rounding. Integers funnel
 * into mpz_from_pylong, which needs a real int, so callers first apply PyNumber_Index or check the
 * type. Other objects are read through their str() by parse_decimal_text. Failures leave as
 * ErrorAlreadySet with a Python exception set, except in the parser, which returns nullopt.
 */
#include "bindings/py_numbers.hpp"

#include "bindings/convert.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace quorvane::py {

namespace {

// Compares plain ASCII characters, so the result does not depend on the locale and bytes of
// multi-byte UTF-8 characters never match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// "- 1_000 " gives -1000 and "1 2" gives 12, while "", "--1", "_1" and "1.5" give nullopt.
std::optional<mpz_class> parse_decimal_text(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  while (i < s.size() && is_space(s[i])) ++i;
  if (i == s.size() || !is_digit(s[i])) return std::nullopt;
  // Separators are dropped while copying, so GMP sees digits alone.
  std::string digits;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i]))
      digits += s[i];
    else if (!is_space(s[i]) && s[i] != '_')
      return std::nullopt;
  }
  mpz_class v;
  if (v.set_str(digits, 10) != 0) return std::nullopt;
  if (negative) v = -v;
  return v;
}

mpz_class mpz_from_pylong(PyObject* pylong) {
  int overflow = 0;
  long long small = PyLong_AsLongLongAndOverflow(pylong, &overflow);
  // -1 is both a valid value and the error marker, so the error state decides. An int that is too
  // large also returns -1 but sets overflow and no exception.
  if (small == -1 && PyErr_Occurred()) throw_error_set();
  if (!overflow) return BigInt::from_i64(small).inner;
  Ref hex = Ref::check(PyNumber_ToBase(pylong, 16));
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(hex.get(), &n);
  if (!s) throw_error_set();
  std::string_view text(s, size_t(n));
  const bool negative = !text.empty() && text[0] == '-';
  // "-0x1f" loses three characters and leaves "1f", which is 31 and is negated below.
  text.remove_prefix(negative ? 3 : 2);  // "-0x" or "0x"
  mpz_class v;
  if (v.set_str(std::string(text), 16) != 0) raise(PyExc_SystemError, "unexpected hex text of an int");
  if (negative) v = -v;
  return v;
}

// The index path comes first, so True becomes 1.
BigInt big_integer_from_py(PyObject* obj) {
  if (PyLong_Check(obj) || PyIndex_Check(obj)) {
    Ref index = Ref::check(PyNumber_Index(obj));
    return BigInt(mpz_from_pylong(index.get()));
  }
  // Text is read from strings and from numbers (3.5 is an invalid literal);
  // anything else is no integer at all, and its str() is not even asked for.
  if (!PyUnicode_Check(obj) && !PyNumber_Check(obj))
    raise(PyExc_TypeError, fmt::format("'{}' object cannot be interpreted as an integer", type_name(obj)));
  Ref text = Ref::check(PyObject_Str(obj));
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(text.get(), &n);
  if (!s) throw_error_set();
  std::string_view view(s, size_t(n));
  auto v = parse_decimal_text(view);
  if (!v) raise(PyExc_OverflowError, fmt::format("integer literal out of range or invalid: {}", view));
  return BigInt(std::move(*v));
}

// A bool is an int in Python and would become "1"; excluding it keeps "True".
std::string integer_text_from_py(PyObject* obj) {
  if (PyLong_Check(obj) && !PyBool_Check(obj)) return mpz_from_pylong(obj).get_str(10);
  return str_of(obj);
}

bool is_fraction(PyObject* o) {
  // Imported once and kept for the life of the process. If the import throws, the static stays
  // uninitialised and the next call tries again.
  static PyObject* fraction_type = [] {
    Ref module = Ref::check(PyImport_ImportModule("fractions"));
    return Ref::check(PyObject_GetAttrString(module.get(), "Fraction")).release();
  }();
  int r = PyObject_IsInstance(o, fraction_type);
  if (r < 0) throw_error_set();
  return r == 1;
}

mpq_class mpq_from_fraction(PyObject* fraction) {
  Ref num = Ref::check(PyObject_GetAttrString(fraction, "numerator"));
  Ref den = Ref::check(PyObject_GetAttrString(fraction, "denominator"));
  Ref num_int = Ref::check(PyNumber_Index(num.get()));
  Ref den_int = Ref::check(PyNumber_Index(den.get()));
  mpq_class q(mpz_from_pylong(num_int.get()), mpz_from_pylong(den_int.get()));
  // Must precede canonicalize(), which divides by the common factor and cannot take a zero
  // denominator. Afterwards 6/-4 is stored as -3/2.
  if (q.get_den() == 0) raise(PyExc_ZeroDivisionError, "Fraction with a zero denominator");
  q.canonicalize();
  return q;
}

// Takes 64 bits so that an oversized value is refused before it is narrowed.
uint32_t check_precision_bits(uint64_t prec) {
  if (prec < 1 || prec > kMaxPrecisionBits)
    raise(PyExc_ValueError, fmt::format("precision must be between 1 and {} bits (got {})", kMaxPrecisionBits, prec));
  return uint32_t(prec);
}

}  // namespace quorvane::py
