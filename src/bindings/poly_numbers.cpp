#include "bindings/poly_numbers.hpp"

namespace quorvane::py {

Ref integer_to_pyint(const mpz_class& n) {
  if (n.fits_slong_p()) return Ref::check(PyLong_FromLong(n.get_si()));
  const std::string hex = n.get_str(16);
  return Ref::check(PyLong_FromString(hex.c_str(), nullptr, 16));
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
