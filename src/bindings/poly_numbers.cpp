/*
 * Converts GMP integers and rationals to Python objects. Integers take one of three routes by
 * size, and the two wider ones build the magnitude first and restore the sign last. Rationals are
 * assembled from two converted integers, or rendered as a pair of decimal texts that a second step
 * packs into a tuple.
 */
#include "bindings/poly_numbers.hpp"

#include <cstdint>
#include <vector>

namespace quorvane::py {

Ref integer_to_pyint(const mpz_class& n) {
  if (n.fits_slong_p()) return Ref::check(PyLong_FromLong(n.get_si()));
  Ref magnitude;
  // mpz_sizeinbase ignores the sign and is exact for base 2. With a 64-bit long, 2^63 lands here,
  // and so does -2^63 - 1.
  if (mpz_sizeinbase(n.get_mpz_t(), 2) <= 64) {
    uint64_t word = 0;
    mpz_export(&word, nullptr, -1, sizeof word, 0, 0, n.get_mpz_t());
    magnitude = Ref::check(PyLong_FromUnsignedLongLong(word));
  } else {
    // The magnitude's bytes, least significant first, read by int.from_bytes.
    static PyObject* from_bytes = Ref::check(PyObject_GetAttrString(
        reinterpret_cast<PyObject*>(&PyLong_Type), "from_bytes")).release();
    // Rounds up to whole bytes: 65 bits need (65 + 7) / 8 = 9.
    std::vector<unsigned char> bytes((mpz_sizeinbase(n.get_mpz_t(), 2) + 7) / 8);
    size_t count = 0;
    mpz_export(bytes.data(), &count, -1, 1, 0, 0, n.get_mpz_t());
    Ref data = Ref::check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), Py_ssize_t(count)));
    magnitude = Ref::check(PyObject_CallFunction(from_bytes, "Os", data.get(), "little"));
  }
  // mpz_export drops the sign, so negative values are negated here.
  return sgn(n) < 0 ? Ref::check(PyNumber_Negative(magnitude.get())) : magnitude;
}

Ref rational_to_pyfraction(const mpq_class& q) {
  // The class is looked up once and its reference kept for later calls.
  static PyObject* fraction_class = [] {
    Ref module = Ref::check(PyImport_ImportModule("fractions"));
    return Ref::check(PyObject_GetAttrString(module.get(), "Fraction")).release();
  }();
  Ref num = integer_to_pyint(q.get_num()), den = integer_to_pyint(q.get_den());
  return Ref::check(PyObject_CallFunctionObjArgs(fraction_class, num.get(), den.get(), nullptr));
}

Ref rational_to_pynumber(const mpq_class& q) {
  return q.get_den() == 1 ? integer_to_pyint(q.get_num()) : rational_to_pyfraction(q);
}

std::pair<std::string, std::string> rational_to_decimal_strings(const mpq_class& q) {
  return {q.get_num().get_str(10), q.get_den().get_str(10)};
}

Ref decimal_pair_to_pytuple(const std::pair<std::string, std::string>& texts) {
  Ref a = str(texts.first);
  Ref b = str(texts.second);
  return Ref::check(PyTuple_Pack(2, a.get(), b.get()));
}

}  // namespace quorvane::py
